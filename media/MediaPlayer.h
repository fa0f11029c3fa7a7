// The player: the engine of the media pane's player window. It owns one instance of every media
// back end, keeps them by name, chooses for each library item the back end its content type
// prefers, keeps the volume and the mute state across items, and turns the back ends'
// notifications into tool-bar updates. The window that hosts it (IMediaPlayerHost) shows the
// chosen back end's video window and carries out the tool-bar updates.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "media/MediaCtrl.h"

// The window side of the player.
class IMediaPlayerHost {
public:
    virtual ~IMediaPlayerHost() = default;
    // Tool bar.
    virtual void SetToolBarState(int state) = 0;
    virtual void SetToolBarDuration(int64_t duration) = 0;
    virtual void SetToolBarTime(int64_t position) = 0;
    virtual void SetToolBarVolume(int volume) = 0;
    virtual void SetToolBarItem(CLibraryItem* item) = 0;
    // Shows or hides a back end's video window (a shown one is redrawn).
    virtual void ShowBackEnd(CMediaCtrl* backEnd, bool show) = 0;
    // Shows an error to the user (a message box with the error icon).
    virtual void ShowError(const std::string& text) = 0;
    // The playing item's media facts (picture size, duration) changed while it played: what shows
    // the item shows them.
    virtual void ShowItemFacts(CLibraryItem* item) {}
};

// Child ids of the tool bar's sliders, which report their moves to the player.
inline constexpr int MEDIA_SEEK_SLIDER_ID = 2027;   // range 0-1000
inline constexpr int MEDIA_VOLUME_SLIDER_ID = 2028; // range 0-100

class CMediaPlayer : public IMediaEventSink {
public:
    explicit CMediaPlayer(IMediaPlayerHost& host);
    ~CMediaPlayer() override;
    CMediaPlayer(const CMediaPlayer&) = delete;
    CMediaPlayer& operator=(const CMediaPlayer&) = delete;

    // Enters a back end under its name (it reports to this player). The first one entered under
    // MEDIA_BACKEND_WINDOWS_MEDIA becomes current.
    void AddBackEnd(std::unique_ptr<CMediaCtrl> backEnd);
    // Creates the back ends of every name (CreateMediaBackEnd): the default one must exist (false
    // otherwise, reported at level 3); the others that cannot be made are reported at level 2 and
    // left out.
    bool CreateBackEnds();
    CMediaCtrl* GetBackEnd(const std::string& name) const;
    const std::map<std::string, std::unique_ptr<CMediaCtrl>>& GetBackEnds() const { return m_backEnds; }
    // The back end a content type's viewer name selects: the named one, else the default.
    CMediaCtrl* ChooseBackEnd(const std::string& viewerName) const;

    // Plays an item: its back end is chosen, reset, shown and opened; when the duration is known at
    // once the item starts at position 0 with the player's volume, else the back end's ready
    // notification starts it. Failures to open are shown to the user ("Error opening media file
    // [<file>]: <reason>.") and leave the chosen back end current.
    void PlayItem(CLibraryItem* item);
    // Closes the current back end; the tool bar shows its state and 00:00.
    void Close();
    // Pause when playing, else Play; the tool bar's play button. The tool bar then shows the back
    // end's state. A failure is reported (RunPlaybackStep) and the tool bar shows the state the back
    // end is left in.
    void PlayPause();
    // Pause and Stop (the media view's): the tool bar then shows the back end's state; failures are
    // reported as PlayPause's are.
    void Pause();
    void Stop();
    // Mute when the mute flag is clear, else back to the volume; the flag itself is not changed.
    void ToggleMute();
    void SetFullScreen(bool on);
    // The tool bar's mute button: flips the mute flag, then mutes or restores the volume.
    void OnMuteCommand();
    // A slider moved (id MEDIA_SEEK_SLIDER_ID or MEDIA_VOLUME_SLIDER_ID) to `position`. A seek also
    // moves the time display to the new position (the position ticks stop while paused).
    void OnSliderNotify(int id, uint32_t position);

    CMediaCtrl* GetCurrent() const { return m_current; }
    CLibraryItem* GetItem() const { return m_item; }
    int64_t GetDuration() const { return m_duration; }
    int GetVolume() const { return m_volume; }
    bool IsMuted() const { return m_muted; }

    // IMediaEventSink: the back ends' notifications. The host is told of the item's new facts at
    // every size and duration notification. The tool bar follows the back end: its state at
    // every state change and ready notification; at the end of the item the back end is stopped and
    // the tool bar shows the stopped state (thumb and time back at the start, where a play begins).
    // A back-end failure on the way is reported (RunPlaybackStep), never thrown back into the back
    // end's callback.
    void OnMediaEvent(unsigned code, intptr_t parameter, bool sent) override;

private:
    void StartIfKnown();
    void HandleMediaEvent(unsigned code, intptr_t parameter);
    // The tool bar shows the current back end's state.
    void ShowState();
    // RunPlaybackStep for the playing item.
    bool Step(const char* context, const std::function<void()>& work);

    IMediaPlayerHost& m_host;
    CMediaCtrl* m_current = nullptr;
    int64_t m_duration = 0;
    int m_volume = 100;
    bool m_muted = false;
    std::map<std::string, std::unique_ptr<CMediaCtrl>> m_backEnds;
    CLibraryItem* m_item = nullptr;
};

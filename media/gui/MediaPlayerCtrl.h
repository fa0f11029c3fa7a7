// The window that plays library items in the media pane: the player (media/MediaPlayer.h) with one
// video window per back end above the media tool bar (48 pixels along the bottom edge). The chosen
// back end's window is shown; its native window is where GStreamer draws the picture.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include <wx/window.h>

#include "media/MediaPlayer.h"

class CMediaToolBar;

class CMediaPlayerCtrl : public wxWindow, public IMediaPlayerHost {
public:
    CMediaPlayerCtrl();
    ~CMediaPlayerCtrl() override;

    // Creates the tool bar and the back ends: false when the tool bar or the default back end
    // cannot be made (reported at level 4 or 3); the others are left out (reported at level 2).
    bool Create(wxWindow* parent, wxWindowID id);

    void PlayItem(CLibraryItem* item) { m_player->PlayItem(item); }
    void Close() { m_player->Close(); }
    void PlayPause() { m_player->PlayPause(); }
    void Pause() { m_player->Pause(); }
    void Stop() { m_player->Stop(); }
    void ToggleMute() { m_player->ToggleMute(); }
    void SetFullScreen(bool on) { m_player->SetFullScreen(on); }

    CMediaPlayer& GetPlayer() { return *m_player; }
    CMediaToolBar* GetToolBar() const { return m_toolBar; }
    // The video window of a back end (null for none).
    wxWindow* GetVideoWindow(CMediaCtrl* backEnd) const;
    // Where the toolbar's next, previous and comments commands go.
    void SetMainCommandHandler(std::function<void(int command)> handler);
    // Who is told that the playing item's media facts changed.
    void SetItemFactsHandler(std::function<void(CLibraryItem* item)> handler) { m_itemFacts = std::move(handler); }

    // IMediaPlayerHost
    void SetToolBarState(int state) override;
    void SetToolBarDuration(int64_t duration) override;
    void SetToolBarTime(int64_t position) override;
    void SetToolBarVolume(int volume) override;
    void SetToolBarItem(CLibraryItem* item) override;
    void ShowBackEnd(CMediaCtrl* backEnd, bool show) override;
    void ShowError(const std::string& text) override;
    void ShowItemFacts(CLibraryItem* item) override;

private:
    void OnSize(wxSizeEvent& event);
    void Layout(const wxSize& size);

    std::unique_ptr<CMediaPlayer> m_player;
    CMediaToolBar* m_toolBar = nullptr;
    std::map<CMediaCtrl*, wxWindow*> m_videoWindows;
    std::function<void(CLibraryItem* item)> m_itemFacts;
};

/*
 * Drives one current back end at a time and keeps the host's tool bar in step with it. PlayItem
 * selects and opens the back end; playback then starts at once in StartIfKnown when the length is
 * known, or later in HandleMediaEvent when the ready notification arrives. Most commands run
 * through Step, which logs an exception and returns false, and are followed by ShowState, so the
 * tool bar shows what the back end really did. The volume and the last known duration live here,
 * because back ends change from item to item and seeking needs the duration.
 */
#include "media/MediaPlayer.h"

#include "channels/ContentType.h"
#include "core/ErrorReport.h"
#include "media/MediaBackEnds.h"
#include "platform/AsciiText.h"
#include "transfers/LibraryItem.h"

CMediaPlayer::CMediaPlayer(IMediaPlayerHost& host) : m_host(host) {}

CMediaPlayer::~CMediaPlayer()
{
    // The map destroys the back ends after this body has run. Without a sink, a notification sent
    // while one shuts down cannot reach a player that is already being destroyed.
    for (auto& [name, backEnd] : m_backEnds)
        backEnd->SetEventSink(nullptr);
}

void CMediaPlayer::AddBackEnd(std::unique_ptr<CMediaCtrl> backEnd)
{
    if (!backEnd)
        return;
    const std::string name = backEnd->GetName();
    backEnd->SetEventSink(this);
    // The name and the raw pointer are taken before the move, which leaves `backEnd` null.
    CMediaCtrl* added = backEnd.get();
    m_backEnds[name] = std::move(backEnd);
    if (!m_current && name == MEDIA_BACKEND_WINDOWS_MEDIA)
        m_current = added;
}

bool CMediaPlayer::CreateBackEnds()
{
    struct SBackEnd {
        const char* name;
        const char* failure;
        int level;
    };
    // The default back end comes first and is the one entry above level 2, so when it cannot be
    // made the loop ends before any other is tried.
    static const SBackEnd kBackEnds[] = {
        {MEDIA_BACKEND_WINDOWS_MEDIA,
         "Unable to create DirectShow control. Ensure Microsoft Windows Media Player 9 or greater is installed.", 3},
        {MEDIA_BACKEND_QUICKTIME, "Unable to create QuickTime control. Ensure Apple QuickTime 6 or greater is installed.", 2},
        {MEDIA_BACKEND_FLASH, "Unable to create Flash control. Ensure Macromedia Shockwave Flash is installed.", 2},
        {MEDIA_BACKEND_REALPLAYER, "Unable to create RealPlayer control. Ensure RealPlayer is installed.", 2},
    };
    for (const SBackEnd& entry : kBackEnds) {
        std::unique_ptr<CMediaCtrl> backEnd;
        // An exception during creation leaves `backEnd` null and is then handled like a null
        // result.
        try {
            backEnd = CreateMediaBackEnd(entry.name);
        } catch (...) {
        }
        if (!backEnd) {
            ReportError("CMediaPlayerCtrl::OnCreate", entry.failure, entry.level);
            if (entry.level > 2)
                return false;
            continue;
        }
        AddBackEnd(std::move(backEnd));
    }
    return true;
}

CMediaCtrl* CMediaPlayer::GetBackEnd(const std::string& name) const
{
    auto found = m_backEnds.find(name);
    return found != m_backEnds.end() ? found->second.get() : nullptr;
}

// An empty or unregistered name leads to the default; the result is null when the default is
// missing as well.
CMediaCtrl* CMediaPlayer::ChooseBackEnd(const std::string& viewerName) const
{
    CMediaCtrl* chosen = viewerName.empty() ? nullptr : GetBackEnd(viewerName);
    return chosen ? chosen : GetBackEnd(MEDIA_BACKEND_WINDOWS_MEDIA);
}

void CMediaPlayer::PlayItem(CLibraryItem* item)
{
    if (!item)
        return;
    m_item = item;
    item->SetViewedDuration(0);
    m_host.SetToolBarItem(item);
    // With the old length cleared, a seek made before the new one is known goes to 0 instead of a
    // place worked out from the previous item.
    m_duration = 0;
    m_host.SetToolBarState(MS_NONE);
    m_host.SetToolBarTime(0);
    m_host.SetToolBarVolume(m_volume);

    const CContentType* type = item->GetContentType();
    CMediaCtrl* chosen = ChooseBackEnd(type ? type->GetPreferredViewer() : std::string());
    try {
        // Thrown inside the try so that the handler below shows it with the file name, like a
        // failure to open.
        if (!chosen)
            throw CMediaPlayerException("No media player is available");
        // No back end is current yet if none was added under the default name; there is then
        // nothing to stop or hide.
        if (!m_current)
            m_current = chosen;
        if (m_current != chosen) {
            // The previous back end is stopped, closed and hidden before the switch, while
            // `m_current` still points to it.
            m_current->Stop();
            m_current->Close();
            m_host.ShowBackEnd(m_current, false);
            m_current = chosen;
        }
        m_current->Reset();
        // The video window is shown before Open, so it is in place when the media opens.
        m_host.ShowBackEnd(m_current, true);
        if (m_current->Open(item))
            StartIfKnown();
    } catch (const CMediaPlayerException& e) {
        m_host.ShowError(EndSentence("Error opening media file [" + item->GetFileName() + "]: " + e.GetMessage()));
    } catch (...) {
        m_host.ShowError("Error opening media file [" + item->GetFileName() + "].");
    }
}

// Runs inside PlayItem's try without Step, so an exception here is shown to the user as a failure
// to open rather than just logged.
void CMediaPlayer::StartIfKnown()
{
    m_duration = m_current->GetDuration();
    if (m_duration <= 0)
        return; // a stream: its duration and ready notifications complete the start
    m_host.SetToolBarDuration(m_duration);
    m_current->SetPosition(0);
    // Each back end holds its own volume, so the player's is applied before the sound starts.
    m_current->SetVolume(m_volume);
    m_current->Play();
    m_host.SetToolBarState(m_current->GetState());
}

void CMediaPlayer::Close()
{
    if (!m_current)
        return;
    // `m_item` is kept after closing, so later log entries still name that file.
    Step("CMediaPlayerCtrl::Close", [&] { m_current->Close(); });
    ShowState();
    m_host.SetToolBarTime(0);
}

bool CMediaPlayer::Step(const char* context, const std::function<void()>& work)
{
    // The item serves here to name the file in the log entry.
    return RunPlaybackStep(context, m_item, work);
}

void CMediaPlayer::ShowState()
{
    // Asking for the state can fail too; going through Step lets callers use this right after a
    // failed command.
    if (m_current)
        Step("CMediaPlayerCtrl::SetState", [&] { m_host.SetToolBarState(m_current->GetState()); });
}

void CMediaPlayer::PlayPause()
{
    if (!m_current)
        return;
    Step("CMediaPlayerCtrl::PlayPause", [&] {
        // The back end is asked for its state at each press. Any state other than playing, paused
        // and stopped alike, leads to Play.
        if (m_current->GetState() == MS_PLAYING)
            m_current->Pause();
        else
            m_current->Play();
    });
    ShowState();
}

void CMediaPlayer::Pause()
{
    if (!m_current)
        return;
    Step("CMediaPlayerCtrl::Pause", [&] { m_current->Pause(); });
    ShowState();
}

void CMediaPlayer::Stop()
{
    if (!m_current)
        return;
    Step("CMediaPlayerCtrl::Stop", [&] { m_current->Stop(); });
    ShowState();
}

void CMediaPlayer::ToggleMute()
{
    if (!m_current)
        return;
    // Reads the flag without flipping it, and calls the back end directly, so an exception reaches
    // the caller.
    if (m_muted)
        m_current->SetVolume(m_volume);
    else
        m_current->Mute();
}

void CMediaPlayer::OnMuteCommand()
{
    // Flipped before the check for a back end, so the choice is recorded even when none is
    // current.
    m_muted = !m_muted;
    if (!m_current)
        return;
    Step("CMediaPlayerCtrl::OnMute", [&] {
        if (m_muted)
            m_current->Mute();
        else
            m_current->SetVolume(m_volume);
    });
}

void CMediaPlayer::SetFullScreen(bool on)
{
    if (m_current)
        m_current->SetFullScreen(on);
}

void CMediaPlayer::OnSliderNotify(int id, uint32_t position)
{
    if (!m_current)
        return;
    if (id == MEDIA_SEEK_SLIDER_ID) {
        // The slider counts thousandths of the length: position 250 of a 200 000 ms item gives 50
        // 000 ms. While the length is unknown the target is 0.
        const auto target = static_cast<int64_t>(static_cast<double>(m_duration) * position * 0.001);
        // The time display moves once the seek has succeeded; after a failure it keeps the old
        // time.
        if (Step("CMediaPlayerCtrl::OnNotify", [&] { m_current->SetPosition(target); }))
            m_host.SetToolBarTime(target);
    } else if (id == MEDIA_VOLUME_SLIDER_ID) {
        // Stored before the call, so the new volume is kept for the next item even if this back
        // end fails to take it.
        m_volume = static_cast<int>(position);
        Step("CMediaPlayerCtrl::OnNotify", [&] { m_current->SetVolume(m_volume); });
    }
}

void CMediaPlayer::OnMediaEvent(unsigned code, intptr_t parameter, bool)
{
    if (!m_current)
        return;
    // A handler that fails part way may have left the tool bar out of date, so the state is shown
    // again.
    if (!Step("CMediaPlayerCtrl::OnMediaEvent", [&] { HandleMediaEvent(code, parameter); }))
        ShowState();
}

void CMediaPlayer::HandleMediaEvent(unsigned code, intptr_t parameter)
{
    switch (code) {
    case NOTIFY_MEDIA_ENDED:
        // Stopped at its end: the button shows play, and the seek thumb and the time display are
        // back at the start, where the next play begins.
        Step("CMediaPlayerCtrl::OnMediaEvent", [&] { m_current->Stop(); });
        ShowState();
        break;
    case NOTIFY_MEDIA_POSITION:
        // Whole seconds, rounded down: 61 500 ms counts as 61.
        if (m_item)
            m_item->SetViewedDuration(static_cast<int32_t>(m_current->GetPosition() / 1000));
        // The position is cut to 32 signed bits, which holds up to 2 147 483 647 ms, nearly 25
        // days.
        m_host.SetToolBarTime(static_cast<int64_t>(static_cast<int32_t>(parameter)));
        break;
    case NOTIFY_MEDIA_SIZE:
        if (m_item)
            m_host.ShowItemFacts(m_item);
        break;
    case NOTIFY_MEDIA_DURATION:
        // The parameter is the item, not a length, so the length is read from the back end; later
        // seeks are scaled by it.
        m_duration = m_current->GetDuration();
        m_host.SetToolBarDuration(m_duration);
        if (m_item)
            m_host.ShowItemFacts(m_item);
        break;
    case NOTIFY_MEDIA_READY:
        // Completes the start that StartIfKnown left open when the length was unknown.
        if (m_current->GetState() != MS_PLAYING) {
            m_current->Play();
            m_host.SetToolBarState(m_current->GetState());
            m_current->SetVolume(m_volume);
        } else {
            // A stream that started by itself: the controls show it playing.
            m_host.SetToolBarState(MS_PLAYING);
        }
        break;
    case NOTIFY_MEDIA_STATE:
        m_host.SetToolBarState(m_current->GetState());
        break;
    case NOTIFY_MEDIA_ERROR: {
        // The pointer is valid during this call alone, so the text is used here and not kept; null
        // gives a message without a reason.
        const auto* text = reinterpret_cast<const std::string*>(parameter);
        const std::string file = m_item ? m_item->GetFileName() : std::string();
        // The controls are brought up to date before the message appears.
        m_host.SetToolBarState(m_current->GetState());
        m_host.ShowError(EndSentence("Error opening media file [" + file + "]: " + (text ? *text : std::string())));
        break;
    }
    default:
        break;
    }
}

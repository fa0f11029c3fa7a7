// The script object: the host's "Quillet" object with the program's object model, and the events the
// program raises into the start-up script.
//
// Members (numbered as listed):
//   1 IsFirstTimeRunning         boolean: a first run or the first run after an upgrade (read only)
//   2 SelectedFeed               the selected channel's URL ("" when none); writing selects a channel
//   3 SelectedFeedItem           always "" (read only)
//   4 SelectedFeedItemEnclosure  always "" (read only)
//   5 SelectedMediaFileName      the playing media file's path ("" when none; read only)
//   6 CreateActiveX(progID)      nil: this system has no automation servers (logged)
//   7 ShowDialog(url)            the HTML dialog with the page at the URL; returns when it closes
//   8 AddFeed(url), 9 RemoveFeed(url)      do nothing
//  10 RefreshFeed(url)           refreshes the channel without downloading
//  11 RefreshAllFeeds()          refreshes every channel without downloading
//  12 DownloadFeedItems(url)     refreshes the channel and queues its new media
//  13 DownloadAllFeedItems()     the same for every channel
//  14 PlayFeedItemMedia(itemGUID, enclosureURL)  plays the enclosure's media file
// Writing a read-only property changes nothing and is no error.
//
// Events (handler "Quillet_<name>", arguments as texts): see ScriptEventName.
#pragma once

#include <string>
#include <vector>

#include "core/script/ActiveScriptHost.h"

// Script events, by their number in the event interface.
inline constexpr int SCRIPT_EVENT_APP_START = 1;         // no arguments: the start-up script was just run
inline constexpr int SCRIPT_EVENT_APP_EXIT = 2;          // never raised
inline constexpr int SCRIPT_EVENT_APP_INITIALIZED = 3;   // no arguments: start-up is over
inline constexpr int SCRIPT_EVENT_TRANSFER_COMPLETE = 4; // (download URL, file name), once per file
inline constexpr int SCRIPT_EVENT_FEED_ITEM_SELECTED = 5; // never raised
inline constexpr int SCRIPT_EVENT_MEDIA_ITEM_PLAY = 6;   // (channel URL, item GUID, download URL, file path)

// "OnAppStart", "OnAppExit", "OnAppInitialized", "OnTransferComplete", "OnFeedItemSelected",
// "OnMediaItemPlay"; empty for another number.
std::string ScriptEventName(int event);

// What the script object reaches of the running program (the document implements it).
class IScriptApplication {
public:
    virtual ~IScriptApplication() = default;
    virtual bool IsFirstRunOrUpgrade() = 0;
    virtual std::string GetSelectedFeedURL() = 0;
    virtual void SelectFeed(const std::string& url) = 0;
    // The path of the media file that plays; empty when none.
    virtual std::string GetPlayingFileName() = 0;
    // Mode 1 refreshes only; mode 3 also queues the new media.
    virtual void RefreshFeed(const std::string& url, int mode) = 0;
    virtual void RefreshAllFeeds(int mode) = 0;
    virtual void PlayFeedItemMedia(const std::string& itemGUID, const std::string& enclosureURL) = 0;
    // Modal: returns when the dialog closed.
    virtual void ShowDialog(const std::string& url) = 0;
};

class CHost_Proxy : public CActiveScriptHost {
public:
    CHost_Proxy();

    // The program the members work on (not owned); without one the members read empty and do nothing.
    void SetDocument(IScriptApplication* application) { m_application = application; }
    // Raises the event into the script (see CActiveScriptHost::FireEvent).
    bool FireEvent(int event, const std::vector<std::string>& args = {});
    using CActiveScriptHost::FireEvent;

private:
    IScriptApplication* m_application = nullptr;
};

// A channel for the device-sync window tests: served on 127.0.0.1 and named in the channel list that
// the program reads when it starts, so a program started afterwards has subscribed it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "channels/FeedsDoc.h"
#include "core/gui/QLTDoc.h"
#include "platform/Folders.h"
#include "support/GuiPump.h"
#include "support/HttpTestServer.h"
#include "support/TestEnvironment.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"
#include "ui/gui/frame/MainFrame.h"

namespace quillet::test {

// Serves the RSS channel `title` with the <item> elements `items` at "/feed" and subscribes it; its
// address.
inline std::string ServeSubscribedChannel(HttpTestServer& server, const std::string& title, const std::string& items)
{
    server.Serve("/feed", {.body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + title +
                                   "</title><link>http://127.0.0.1/</link><description>d</description>" + items +
                                   "</channel></rss>",
                           .contentType = "text/xml"});
    const std::string url = server.Url("/feed");
    WriteFile(std::filesystem::path(CFolders::GetAppDataFolder()) / OPML_CHANNELS_FILE,
              "<?xml version=\"1.0\"?><opml><head><title>Quillet Feeds</title></head><body>"
              "<outline text=\"" + title + "\" xmlUrl=\"" + url + "\"/></body></opml>");
    return url;
}

// Refreshes the channel with its media downloaded and waits until the items of `guids` have their
// files; their library items, in that order, or none when they did not all come in time.
inline std::vector<CLibraryItem*> DownloadChannelMedia(CQLTDoc* doc, const std::string& url,
                                                       const std::vector<std::string>& guids)
{
    doc->RefreshFeed(url, 3);
    std::vector<CLibraryItem*> items;
    const bool complete = PumpUntil([&] {
        items.clear();
        for (const std::string& guid : guids)
            doc->GetFeedItemLibraryItems(url, guid, items);
        return items.size() == guids.size() && std::all_of(items.begin(), items.end(), [](CLibraryItem* item) {
                   return item->GetDownload() && item->GetDownload()->GetStateValue() == DS_COMPLETE;
               });
    }, ScaledMs(120000));
    return complete ? items : std::vector<CLibraryItem*>{};
}

// The user opens View > Synchronization (unless the stored layout of an earlier run shows it); true
// when the pane shows.
inline bool ShowSyncPane(CMainFrame* frame)
{
    if (!frame->GetPaneManager().GetPane("pane2046").IsShown()) {
        wxCommandEvent show(wxEVT_MENU, ID_VIEW_SYNC);
        frame->ProcessWindowEvent(show);
    }
    return frame->GetPaneManager().GetPane("pane2046").IsShown();
}

} // namespace quillet::test

/*
 * Turns channel items and library files into tag records, appended to whatever the caller's list
 * already holds. Both functions fill a record in the same order: channel, item, then the media
 * file's URL, length and type, which DownloadTexts supplies.
 */
#include "ui/lists/TagItemSources.h"

#include <algorithm>

#include "channels/Feed.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"

namespace {

// The download's URL, length and content type; empty and 0 without a download.
void DownloadTexts(const CLibraryItem& file, std::string& url, int64_t& length, std::string& type)
{
    // The URL comes from the library item itself; only the length and type need the download.
    url = file.GetDownloadURL();
    length = 0;
    type.clear();
    if (CDownload* download = file.GetDownload()) {
        // An unknown length of -1 becomes 0, while 5000 stays 5000.
        length = std::max<int64_t>(0, download->GetContentLength()); // -1 while unknown
        type = download->GetContentType();
    }
}

} // namespace

void AppendTagItems(CTagItemList& list, const CFeedItem& item, const std::vector<CLibraryItem*>& files)
{
    // Without this case the loop below would add nothing and the item could not be tagged.
    if (files.empty()) {
        list.push_back(std::make_unique<CTagItem>(item.GetStoredFeedURL(), item.FeedTitle, item.ItemGUID, item.Link, item.Title,
                                                  item.Description, "", 0, ""));
        return;
    }
    // Each entry is dereferenced, so `files` may hold no null.
    for (const CLibraryItem* file : files) {
        std::string url, type;
        int64_t length = 0;
        DownloadTexts(*file, url, length, type);
        list.push_back(std::make_unique<CTagItem>(item.GetStoredFeedURL(), item.FeedTitle, item.ItemGUID, item.Link, item.Title,
                                                  item.Description, url, length, type));
    }
}

void AppendTagItem(CTagItemList& list, const CLibraryItem& file)
{
    std::string url, type;
    int64_t length = 0;
    DownloadTexts(file, url, length, type);
    list.push_back(std::make_unique<CTagItem>(file.GetFeedURL(), file.GetFeedTitle(), file.GetItemGUID(),
                                              file.GetItemLink(), file.GetItemTitle(), file.GetDescription(), url,
                                              length, type));
}

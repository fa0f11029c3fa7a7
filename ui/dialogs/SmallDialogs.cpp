#include "ui/dialogs/SmallDialogs.h"

#include <cerrno>
#include <cstring>

#include "core/FileUtils.h"
#include "core/HTMLDoc.h"
#include "platform/Exception.h"
#include "platform/Folders.h"
#include "platform/HttpClient.h"
#include "transfers/LibraryItem.h"
#include "ui/DropFileNames.h"
#include "ui/options/OptionPages.h"

int CleanupChoice::MaxAgeDays() const { return olderThan ? BoxIntegerOrZero(days) : 0; }

std::string MakeCopyFileName(const std::string& feedTitle, const std::string& itemTitle, const std::string& filePath)
{
    return MakeReadableFileName(feedTitle, itemTitle, filePath, false);
}

std::string MakeCopyFileName(const CLibraryItem& item)
{
    return MakeCopyFileName(item.GetFeedTitle(), item.GetItemTitle(), item.GetFileName());
}

int CopyFilesToFolder(const std::string& folder, const std::vector<CopyFileRow>& rows,
                      const std::function<void(const std::string&)>& report)
{
    if (!folder.empty() && !rows.empty()) {
        // A folder that is not there yet is made, with its missing parents.
        try {
            CFolders::EnsureFolder(folder);
        } catch (const CFileException& e) {
            if (report)
                report(e.GetMessage());
            return 0;
        }
    }
    int copied = 0;
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (const CopyFileRow& row : rows) {
        const std::string target = base + row.name;
        // Without a folder, or a row without a usable name, there is no target of its own: it is
        // reported, never copied elsewhere.
        std::string reason;
        if (!folder.empty() && !row.name.empty()) {
            if (CopyFileNoReplace(row.source, target)) {
                ++copied;
                continue;
            }
            reason = std::strerror(errno);
        }
        if (report)
            report("Unable to copy file [" + row.source + "] to [" + target + "]" +
                   (reason.empty() ? std::string(".") : ": " + reason + "."));
    }
    return copied;
}

SBlogThisDraft MakeBlogThisDraft(const std::string& itemTitle, const std::string& itemLink)
{
    // A channel's log-in reaches its items' addresses: none of it goes into a post.
    SBlogThisDraft draft;
    draft.title = StripUserInfoInText(itemTitle);
    if (itemLink.rfind("http://", 0) != 0 && itemLink.rfind("https://", 0) != 0)
        return draft;
    const std::string link = StripUserInfoInText(itemLink);
    draft.content = "<a href=\"" + EscapeHtml(link) + "\">" + EscapeHtml(draft.title.empty() ? link : draft.title) + "</a>";
    return draft;
}

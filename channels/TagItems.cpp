#include "channels/TagItems.h"

#include "channels/FeedManager.h"
#include "core/HttpHelpers.h"
#include "core/MessageBox.h"
#include "core/QLTException.h"
#include "services/QLTWebService.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

} // namespace

std::vector<std::string> SplitTags(const std::string& text)
{
    std::vector<std::string> tags;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        size_t first = start, last = end;
        while (first < last && IsBlank(text[first]))
            ++first;
        while (last > first && IsBlank(text[last - 1]))
            --last;
        // A blank part (two commas in a row, or only blanks between them) is skipped; the walk goes on.
        if (last > first)
            tags.push_back(text.substr(first, last - first));
        start = end + 1;
    }
    return tags;
}

void TagItems(const std::string& tags, const CTagItemList& items, CFeedManager& manager, const IBPP::Database& db)
{
    if (items.empty()) {
        ShowMessageBox("No items selected to tag.");
        return;
    }
    // One box for the whole command: with the service unreachable every call fails alike.
    CMessageBoxBatch report;
    for (const std::string& tag : SplitTags(tags)) {
        for (const auto& item : items) {
            const std::string title = item->FeedTitle + ": " + item->Title;
            try {
                CQLTWebService::TagItem(tag.c_str(), item->FeedURL.c_str(), item->ItemGUID.c_str(), item->Link.c_str(),
                                        title.c_str(), item->Description.c_str(), item->EnclosureURL.c_str(),
                                        item->EnclosureNumber, item->EnclosureText.c_str());
            } catch (const CException& e) {
                // The user cancelled the wait for the service: no more tagging, nothing to say.
                if (auto* request = dynamic_cast<const CInternetException*>(&e); request && IsCancelledRequest(*request))
                    return;
                // The client's reasons end in a full stop already.
                std::string reason = e.GetMessage();
                if (reason.empty() || reason.back() != '.')
                    reason += '.';
                ShowMessageBox("Unable to add tags \"" + tags + "\": " + reason, MB_OK | MB_ICONINFORMATION);
            }
        }
        manager.RefreshTag(db, CQLTWebService::GetTagURL(tag), 1);
    }
}

// Storing loaded searches and tags: the Search row of a saved search and the Tag rows of a tag page,
// each with its result channel, in one transaction.
#include "channels/FeedManager.h"
#include "channels/FeedStore.h"
#include "channels/FeedUpdateInfo.h"
#include "core/Sha1Digest.h"

namespace {

// Runs `store` and turns what escapes it into "<text>." (with the library's message after a
// database error); a CQLTDatabaseException that `keep` accepts passes unchanged.
template <class F, class Keep>
void Translate(const std::string& text, F&& store, Keep&& keep)
{
    try {
        store();
    } catch (const IBPP::Exception& e) {
        throw CQLTDatabaseException(text, e);
    } catch (const CQLTDatabaseException& e) {
        if (keep(e))
            throw;
        throw CQLTDatabaseException(text + ".");
    } catch (...) {
        throw CQLTDatabaseException(text + ".");
    }
}

// The tag identity of an item: its guid, else its link, else its enclosure's URL (children matched
// by their lower-cased local name, as the RSS reader matches them, so that a prefixed guid names the
// item it stored; a later match replaces an earlier one).
std::string TagItemGUID(const CXMLNode& item)
{
    std::string guid, link, enclosure;
    for (CXMLNode child : item.GetChildren()) {
        if (!child.IsElement())
            continue;
        std::string name = child.GetLocalName();
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "guid")
            guid = child.GetText();
        else if (name == "link")
            link = child.GetText();
    }
    if (!guid.empty())
        return guid;
    if (!link.empty())
        return link;
    if (CXMLNode node = item.SelectSingleNode("enclosure"); node && node.HasAttribute("url"))
        return node.GetAttribute("url");
    return {};
}

} // namespace

void CFeedManager::UpdateSearchFeed(const IBPP::Database& db, CFeedUpdateInfo* info)
{
    const std::string url = info->GetFeedURL();
    Translate("Error updating search [" + url + "]", [&] {
        if (!dynamic_cast<CSearchFeed*>(info->Feed))
            throw CQLTDatabaseException("Not a search.");
        StoreOnWorkingCopy(db, info, [&](CFeedStore& store, CFeedUpdateInfo& local) {
            auto& search = static_cast<CSearchFeed&>(*local.Feed);
            IBPP::Statement st = NewStatement(store.Database(), store.Transaction());
            st->Prepare("DELETE FROM Search WHERE SearchURL = ?");
            st->Set(1, url);
            st->Execute();
            st->Prepare("INSERT INTO Search (SearchURL, Query, Flags) VALUES(?, ?, ?)");
            st->Set(1, search.FeedURL);
            st->Set(2, search.Query);
            st->Set(3, static_cast<int32_t>(search.Flags));
            st->Execute();
            if (search.Flags & FEED_LOCAL_SEARCH)
                return; // its results come from the full-text index when it is shown
            if (!local.Document.HasRoot())
                throw CQLTDatabaseException("Invalid XML document for search [" + url + "].");
            ParseRSS(store, &local); // read as RSS 2.0 whatever the root's name
        });
    }, [](const CQLTDatabaseException&) { return false; });
}

void CFeedManager::UpdateTagFeed(const IBPP::Database& db, CFeedUpdateInfo* info)
{
    const std::string url = info->GetFeedURL();
    const std::string invalid = "Invalid XML document for tag [" + url + "].";
    Translate("Error updating tag [" + url + "]", [&] {
        if (!info->Document.HasRoot())
            throw CQLTDatabaseException(invalid);
        auto* tag = dynamic_cast<CTagFeed*>(info->Feed);
        if (!tag || !info->Document.GetRoot().SelectSingleNode("/rss/channel"))
            throw CQLTDatabaseException("Not a tag page.");
        StoreOnWorkingCopy(db, info, [&](CFeedStore& store, CFeedUpdateInfo& local) {
            const CFeed& feed = *local.Feed;
            const std::string label = static_cast<CTagFeed&>(*local.Feed).GetTagLabel();
            IBPP::Statement st = NewStatement(store.Database(), store.Transaction());
            st->Prepare("DELETE FROM Tag WHERE TagURL = ?");
            st->Set(1, feed.FeedURL);
            st->Execute();
            st->Prepare("INSERT INTO Tag (TagURL, TagLabel, ItemID) VALUES(?, ?, ?)");
            for (CXMLNode item : local.Document.GetRoot().SelectNodes("/rss/channel/item")) {
                st->Set(1, feed.FeedURL);
                st->Set(2, label);
                st->Set(3, MakeItemID(feed.FeedURL, TagItemGUID(item)));
                st->Execute();
            }
            ParseRSS(store, &local);
        });
    }, [&](const CQLTDatabaseException& e) { return e.GetMessage() == invalid; });
}

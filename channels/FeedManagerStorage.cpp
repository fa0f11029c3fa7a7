// The channel manager's storage operations for the user's commands: saving a channel's settings,
// marking channels and items read, viewed or removed, clean-up, single-item reads, the followed-link
// and device lists, and removing searches and tags.
//
// Items are always reached by their key (the channel they are stored under and the GUID): a GUID such
// as "1" is used by many channels, and a change to one item must not reach the others. A local search
// or a tag lists items of other channels; each still names its own (CFeedItem::GetStoredFeedURL).
#include <algorithm>
#include <set>

#include "channels/FeedManager.h"
#include "channels/FeedPassword.h"
#include "core/ErrorReport.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"

namespace {

// The reporting style of the removal operations: logged and offered as an error report, never thrown.
template <class F>
void ReportStorage(const char* context, const std::string& otherText, F&& work)
{
    // The caller gets a normal return on failure too, so it cannot tell from the call whether the
    // work succeeded. A thrown `uint32_t` is reported by its number, and `otherText` serves what
    // none of the typed handlers match.
    try {
        work();
    } catch (const CException& e) {
        ReportException(context, e, 3);
    } catch (const std::exception& e) {
        ReportStdException(context, e, 3);
    } catch (uint32_t code) {
        ReportErrorCode(context, code, 3);
    } catch (...) {
        ReportError(context, otherText, 3);
    }
}

// Runs a read whose failures are swallowed: the result is what was read before the failure.
template <class F>
void QuietRead(F&& work)
{
    // Only database errors stop here; any other exception reaches the caller. Results must
    // therefore have a usable default before the read starts, as the zero counts and the empty
    // link string below do.
    try {
        work();
    } catch (const IBPP::Exception&) {
    }
}

// A prepared statement on the transaction, its parameters bound in order.
template <class... Args>
IBPP::Statement Run(const IBPP::Database& db, const IBPP::Transaction& tr, const std::string& sql, const Args&... args)
{
    // The statement comes back already executed, so a caller of a SELECT goes straight to Fetch.
    // The number of arguments has to equal the number of placeholders in `sql`.
    IBPP::Statement st = NewStatement(db, tr);
    st->Prepare(sql);
    // The comma fold runs left to right and IBPP counts parameters from 1: for the arguments `url,
    // prevRefresh`, the first is bound as 1 and the second as 2.
    int n = 0;
    (st->Set(++n, args), ...);
    st->Execute();
    return st;
}

// Runs `work` in a write transaction of its own and commits; a transient conflict reruns it.
template <class F>
void InWriteTransaction(const IBPP::Database& db, F&& work)
{
    // Each attempt gets a new transaction and calls `work` from its start, so anything `work`
    // collects outside the lambda must be reset there or tolerate being applied twice. An
    // exception from `work` skips the commit, and its changes are not kept.
    RunTransaction([&] {
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        work(tr);
        tr->Commit();
    });
}

// The flag columns are read and written as signed integers. The cast keeps the bit pattern:
// 0x80000000 is stored as -2147483648 and becomes 0x80000000 again when the reader casts it back.
int32_t AsInt(uint32_t flags)
{
    return static_cast<int32_t>(flags);
}

// Items removed from the lists (their ITEM_REMOVED committed) leave the full-text index as well, so
// that local searches neither count nor list them.
void RemoveFromIndex(const std::vector<std::string>& itemIDs)
{
    // Call it after the write transaction has returned, not inside it: an attempt that is rolled
    // back or rerun would otherwise have dropped items from the index that are still listed. An
    // empty list or a missing database manager makes it do nothing.
    CQLTApp* app = GetQLTApp();
    if (CQLTDatabase* database = app && !itemIDs.empty() ? app->GetDatabaseManager() : nullptr)
        database->RemoveItemsFromIndex(itemIDs);
}

// The channel's HTTP validators go, when the database has them.
void ClearValidators(const IBPP::Database& db, const IBPP::Transaction& tr, const std::string& url)
{
    // The update joins the caller's transaction, so the validators disappear together with the
    // caller's other changes or not at all.
    CQLTApp* app = GetQLTApp();
    CQLTDatabase* manager = app ? app->GetDatabaseManager() : nullptr;
    if (manager && manager->HasFeedValidators())
        Run(db, tr, "UPDATE Feed SET ETag = NULL, LastModified = NULL WHERE FeedURL = ?", url);
}

} // namespace

// Reads the items that came with the latest refresh and writes nothing. StoreRefreshedFeed moves
// the old LastRefreshTime into PrevRefreshTime, so items with a later time than that arrived
// since. Results are appended to `items`, which is not cleared, and those read before a failure
// stay in it.
void CFeedManager::UpdateFeed(const IBPP::Database& db, const std::string& url,
                              std::vector<std::unique_ptr<CFeedItem>>& items)
{
    ReportStorage("CFeedManager::UpdateFeed", "Exception updating feed.", [&] {
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        IBPP::Statement prev = Run(db, tr, "SELECT PrevRefreshTime FROM Feed WHERE FeedURL = ?", url);
        // An unknown channel leaves `items` as it was. Skipping the commit loses nothing, since
        // the transaction only reads.
        if (!prev->Fetch())
            return;
        CTime prevRefresh;
        prev->Get(1, prevRefresh);
        // The eight columns are fetched by position below, so a change to the select list has to
        // be matched in the Get calls.
        IBPP::Statement st = Run(db, tr,
                                 "SELECT Feed.Title as FeedTitle, ItemGUID, Item.Link AS ItemLink, Item.LastViewedTime AS "
                                 "ItemLastViewedTime, Item.Title AS ItemTitle, Item.Category AS ItemCategory, Item.PubDate "
                                 "AS ItemPubDate, Item.Flags AS ItemFlags FROM Feed, Item WHERE Item.FeedURL = "
                                 "Feed.FeedURL AND Feed.FeedURL = ? AND Item.LastRefreshTime > ?",
                                 url, prevRefresh);
        while (st->Fetch()) {
            auto item = std::make_unique<CFeedItem>();
            // The query does not return the channel's URL, so it is filled in from the argument;
            // the item needs it to form its key.
            item->FeedURL = url;
            st->Get(1, item->FeedTitle);
            st->Get(2, item->ItemGUID);
            st->Get(3, item->Link);
            st->Get(4, item->LastViewedTime);
            st->Get(5, item->Title);
            st->Get(6, item->Category);
            st->Get(7, item->PubDate);
            int32_t flags = 0;
            st->Get(8, flags);
            item->Flags = static_cast<uint32_t>(flags);
            items.push_back(std::move(item));
        }
        tr->Commit();
    });
}

// Writes the settings from the object but takes the refresh time from the stored row, so that
// saving an older copy of the channel does not turn back the time of a refresh that ran meanwhile.
// The sync time and PrevRefreshTime are left out of both statements.
void CFeedManager::SaveFeed(const IBPP::Database& db, CFeed* feed)
{
    GuardStorage("Error updating feed [" + feed->FeedURL + "].", [&] {
        InWriteTransaction(db, [&](const IBPP::Transaction& tr) {
            // The update and the insert name the same 23 columns in the same order, which lets one
            // list of Set calls serve either. A column added to one must be added to the other at
            // the same position.
            CQLTUpsert up(db, tr, "UFDCURSOR", "SELECT LastRefreshTime FROM Feed WHERE FeedURL = ? FOR UPDATE WITH LOCK",
                          "UPDATE Feed SET FeedURL = ?, FeedLink = ?, LastRefreshTime = ?, LastViewedTime = ?, "
                          "Category = ?, Title = ?, Description = ?, Language = ?, Copyright = ?, ManagingEditor = ?, "
                          "WebMaster = ?, PubDate = ?, LastBuildDate = ?, FeedGenerator = ?, Rating = ?, Docs = ?, "
                          "ImageURL = ?, FeedUserID = ?, FeedPassword = ?, RefreshInterval = ?, TTL = ?, Flags = ?, "
                          "ErrorMessage = ? WHERE CURRENT OF UFDCURSOR",
                          "INSERT INTO Feed (FeedURL, FeedLink, LastRefreshTime, LastViewedTime, Category, Title, "
                          "Description, Language, Copyright, ManagingEditor, WebMaster, PubDate, LastBuildDate, "
                          "FeedGenerator, Rating, Docs, ImageURL, FeedUserID, FeedPassword, RefreshInterval, TTL, "
                          "Flags, ErrorMessage) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                          "?, ?)");
            up.Select().Set(1, feed->FeedURL);
            // Stays at its default for a channel that has no row yet.
            CTime lastRefresh;
            if (up.Find())
                up.Select().Get(1, lastRefresh);
            IBPP::IStatement& w = up.Write();
            w.Set(1, feed->FeedURL);
            w.Set(2, feed->FeedLink);
            w.Set(3, lastRefresh);
            w.Set(4, feed->LastViewedTime);
            w.Set(5, feed->Category);
            w.Set(6, feed->Title);
            w.Set(7, feed->Description);
            w.Set(8, feed->Language);
            w.Set(9, feed->Copyright);
            w.Set(10, feed->ManagingEditor);
            w.Set(11, feed->WebMaster);
            w.Set(12, feed->PubDate);
            w.Set(13, feed->LastBuildDate);
            w.Set(14, feed->FeedGenerator);
            w.Set(15, feed->Rating);
            w.Set(16, feed->Docs);
            w.Set(17, feed->ImageURL);
            w.Set(18, feed->FeedUserID);
            // The column holds the protected form, which StoreRefreshedFeed turns back with
            // UnprotectFeedPassword, so the plain text must not be bound here.
            w.Set(19, ProtectFeedPassword(feed->FeedURL, feed->FeedPassword));
            w.Set(20, feed->RefreshInterval);
            w.Set(21, feed->TTL);
            w.Set(22, AsInt(feed->Flags));
            w.Set(23, feed->ErrorMessage);
            up.Execute();
        });
    });
}

// Marks items as removed rather than deleting their rows, and returns the URLs of the channels
// affected, each once, in the order first met. The counts of loaded channels are not refreshed
// here. With `removeRead` false and `maxAgeDays` at 0 or below, no item qualifies.
std::vector<std::string> CFeedManager::CleanupItems(const IBPP::Database& db, bool removeRead, int maxAgeDays)
{
    std::vector<std::string> urls;
    std::vector<std::string> removed; // their keys
    GuardStorage("Error cleaning up feed items.", [&] {
        // Taken once, outside the transaction, so that a rerun judges the items by the same
        // moment.
        const int64_t now = CTime::GetCurrentTime().GetTime();
        InWriteTransaction(db, [&](const IBPP::Transaction& tr) {
            urls.clear(); // a transaction run again starts over
            removed.clear();
            std::set<std::string> seen;
            IBPP::Statement st = Run(db, tr, "SELECT ItemID, PubDate, Flags, FeedURL FROM Item");
            // By the item key: another channel's item with the same GUID is not touched.
            IBPP::Statement update = NewStatement(db, tr);
            update->Prepare("UPDATE Item SET Flags = ? WHERE ItemID = ?");
            while (st->Fetch()) {
                std::string itemID, feedURL;
                CTime pubDate;
                int32_t flags = 0;
                st->Get(1, itemID);
                st->Get(2, pubDate);
                st->Get(3, flags);
                st->Get(4, feedURL);
                // The division drops the part day and the comparison is strict. With a limit of
                // 30, an item aged 30 days and 23 hours gives 2674800 / 86400 = 30 and stays; at
                // 31 full days it gives 31 and goes. A date in the future gives no positive age
                // and is not old.
                const bool old = maxAgeDays > 0 && (now - pubDate.GetTime()) / 86400 > maxAgeDays;
                // Items already removed are passed over, so they are not written again and do not
                // put their channel into the result.
                if (!((removeRead && (flags & ITEM_READ)) || old) || (flags & ITEM_REMOVED))
                    continue;
                update->Set(1, AsInt(static_cast<uint32_t>(flags) | ITEM_REMOVED));
                update->Set(2, itemID);
                update->Execute();
                removed.push_back(itemID);
                // `insert` reports true only the first time a URL is seen, which keeps the
                // returned list free of duplicates without losing its order.
                if (seen.insert(feedURL).second)
                    urls.push_back(feedURL);
            }
        });
        // Runs once, for the attempt that committed. The flags are stored by now, so a failure
        // here does not take them back.
        RemoveFromIndex(removed);
    });
    return urls;
}

// Appends to `devices` without clearing it, so the caller passes an empty vector to get just this
// channel's list.
void CFeedManager::GetFeedDevices(const IBPP::Database& db, const std::string& url, std::vector<std::string>& devices)
{
    GuardStorage("Error reading sync devices for feed [" + url + "].", [&] {
        // A snapshot transaction that does not wait: a lock conflict is an immediate error instead
        // of a delay for the caller.
        IBPP::Transaction tr = IBPP::TransactionFactory(db, IBPP::amRead, IBPP::ilConcurrency, IBPP::lrNoWait);
        tr->Start();
        IBPP::Statement st = Run(db, tr, "SELECT DeviceID FROM FeedSync WHERE FeedURL = ?", url);
        while (st->Fetch()) {
            std::string id;
            st->Get(1, id);
            devices.push_back(std::move(id));
        }
        tr->Commit();
    });
}

// Replaces the whole list: with A and B stored, passing B and C leaves B and C. Delete and inserts
// share one transaction, so other connections see the old list or the new one, not the gap
// between. An empty vector leaves the channel without devices.
void CFeedManager::SetFeedDevices(const IBPP::Database& db, const std::string& url,
                                  const std::vector<std::string>& devices)
{
    GuardStorage("Error updating sync devices for feed [" + url + "].", [&] {
        InWriteTransaction(db, [&](const IBPP::Transaction& tr) {
            Run(db, tr, "DELETE FROM FeedSync WHERE FeedURL = ?", url);
            IBPP::Statement insert = NewStatement(db, tr);
            insert->Prepare("INSERT INTO FeedSync (FeedURL, DeviceID) VALUES(?, ?)");
            for (const std::string& id : devices) {
                insert->Set(1, url);
                insert->Set(2, id);
                insert->Execute();
            }
        });
    });
}

// Adds to the stored time instead of replacing it: 40 stored and 15 passed gives 55. An item
// without a row is ignored, and errors of every kind are dropped, so the caller does not learn
// that the time was not kept.
void CFeedManager::SetItemViewedDuration(const IBPP::Database& db, const std::string& feedURL,
                                         const std::string& guid, int32_t seconds)
{
    try {
        InWriteTransaction(db, [&](const IBPP::Transaction& tr) {
            IBPP::Statement st = NewStatement(db, tr);
            // The row stays locked from the fetch to the end of the transaction. Without the lock,
            // two additions at once could both start from the same stored value and one would be
            // lost.
            st->Prepare("SELECT ViewedDuration FROM Item WHERE ItemID = ? FOR UPDATE WITH LOCK");
            st->Set(1, MakeItemID(feedURL, guid));
            st->CursorExecute("FIDUPD");
            if (st->Fetch()) {
                int32_t stored = 0;
                st->Get(1, stored);
                IBPP::Statement update = NewStatement(db, tr);
                update->Prepare("UPDATE Item SET ViewedDuration = ? WHERE CURRENT OF FIDUPD");
                update->Set(1, stored + seconds);
                update->Execute();
            }
            st->Close();
        });
    } catch (...) {
    }
}

// Adds the pair of item GUID and link once; following the same link again leaves the existing row
// and its Flags alone. Errors are dropped.
void CFeedManager::AddFollowedLink(const IBPP::Database& db, const std::string& guid, const std::string& link)
{
    try {
        InWriteTransaction(db, [&](const IBPP::Transaction& tr) {
            // The update text is empty because an existing row needs no change, so Write may be
            // reached only after Find has found nothing.
            CQLTUpsert up(db, tr, "FLUPD",
                          "SELECT ItemGUID FROM FollowedLink WHERE ItemGUID = ? AND LinkURL = ? FOR UPDATE WITH LOCK",
                          "", "INSERT INTO FollowedLink (ItemGUID, LinkURL, Flags) VALUES(?, ?, ?)");
            up.Select().Set(1, guid);
            up.Select().Set(2, link);
            if (!up.Find()) {
                IBPP::IStatement& w = up.Write();
                w.Set(1, guid);
                w.Set(2, link);
                w.Set(3, int32_t(0));
                up.Execute();
            }
        });
    } catch (...) {
    }
}

// Fills `item` from the stored row. When no row matches the key, or the item's channel has no row
// to join, `item` is left untouched. After a failure it keeps the fields read up to then.
void CFeedManager::GetItemByGUID(const IBPP::Database& db, const std::string& feedURL, const std::string& guid,
                                 CFeedItem& item)
{
    QuietRead([&] {
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        IBPP::Statement st =
            Run(db, tr,
                "SELECT Feed.FeedURL, Feed.Title AS FeedTitle, Item.Link AS ItemLink, Item.Title AS ItemTitle, "
                "Item.Description, Item.Content, Item.Flags FROM Feed, Item WHERE Feed.FeedURL = Item.FeedURL AND "
                "Item.ItemID = ?",
                MakeItemID(feedURL, guid));
        if (!st->Fetch())
            return;
        item.ItemGUID = guid;
        st->Get(1, item.FeedURL);
        st->Get(2, item.FeedTitle);
        st->Get(3, item.Link);
        st->Get(4, item.Title);
        IBPP::Blob blob = IBPP::BlobFactory(db, tr);
        // Get returns true for NULL, so the negation means there is text to read. A NULL column
        // leaves the member as the caller passed it.
        if (!st->Get(5, blob))
            ReadBlobString(blob, item.Description);
        blob = IBPP::BlobFactory(db, tr);
        if (!st->Get(6, blob))
            ReadBlobString(blob, item.Content);
        int32_t flags = 0;
        st->Get(7, flags);
        item.Flags = static_cast<uint32_t>(flags);
        tr->Commit();
    });
}

// Counts the items stored under the search's own URL, leaving out removed ones. The join asks for
// the Search row as well, so a search that is not saved counts 0, as does a failed read.
// UpdateSearchFeed stores no results for a local search, so none are added here by it.
int CFeedManager::GetSearchItemCount(const IBPP::Database& db, const std::string& url)
{
    int32_t count = 0;
    QuietRead([&] {
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        IBPP::Statement st = Run(db, tr,
                                 "SELECT COUNT(*) FROM Item, Search WHERE Item.FeedURL = Search.SearchURL AND "
                                 "Search.SearchURL = ? AND BIN_AND(Item.Flags, ?) = 0",
                                 url, static_cast<int32_t>(ITEM_REMOVED));
        if (st->Fetch())
            st->Get(1, count);
    });
    return count;
}

// Starts from the Tag rows, whose ItemID UpdateTagFeed builds with MakeItemID from the tag's URL
// and the item's identity. A tag row whose item was not stored falls out through the join. A
// failed read gives 0.
int CFeedManager::GetTagItemCount(const IBPP::Database& db, const std::string& url)
{
    int32_t count = 0;
    QuietRead([&] {
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        // The items a tag lists: stored, not removed, in a channel that has its row.
        IBPP::Statement st = Run(db, tr,
                                 "SELECT COUNT(*) FROM Tag, Item, Feed WHERE Tag.TagURL = ? AND Item.ItemID = Tag.ItemID "
                                 "AND Item.FeedURL = Feed.FeedURL AND BIN_AND(Item.Flags, ?) = 0",
                                 url, static_cast<int32_t>(ITEM_REMOVED));
        if (st->Fetch())
            st->Get(1, count);
    });
    return count;
}

// Returns a single address for the item, or an empty string when the item is not stored or the
// read fails.
std::string CFeedManager::GetItemLinks(const IBPP::Database& db, const std::string& feedURL, const std::string& guid)
{
    std::string result;
    QuietRead([&] {
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        IBPP::Statement st = Run(db, tr, "SELECT FeedURL, Comments, Link, Flags FROM Item WHERE ItemID = ?",
                                 MakeItemID(feedURL, guid));
        if (!st->Fetch())
            return;
        std::string url, comments, link;
        int32_t flags = 0;
        st->Get(1, url);
        st->Get(2, comments);
        st->Get(3, link);
        st->Get(4, flags);
        // The first that applies wins: the comments page, the GUID if it is flagged as a
        // permalink, the item's link, and last the channel's URL. An item without comments but
        // with the permalink flag thus yields its GUID even if it also has a link.
        result = !comments.empty() ? comments : (flags & ITEM_GUID_PERMALINK) ? guid : !link.empty() ? link : url;
        tr->Commit();
    });
    return result;
}

// Sets or clears bits on the loaded channel, stores them and refreshes its counts, returning the
// resulting flags. A channel that is not in memory gives 0, and its row is not touched.
uint32_t CFeedManager::SetFeedViewed(const IBPP::Database& db, const std::string& url, uint32_t bits, bool set)
{
    // RemoveFeed already holds this lock when it calls here, so the mutex has to allow the same
    // thread to lock it again.
    std::lock_guard lock(GetLock());
    CFeed* feed = FindFeed(url);
    if (!feed)
        return 0;
    // The change is made on the object first, and its complete Flags value then replaces the
    // stored one. Bits that stand only in the row are overwritten, so they must be on the object
    // before this call.
    feed->Flags = set ? (feed->Flags | bits) : (feed->Flags & ~bits);
    GuardStorage("Error updating feed [" + url + "] to database.", [&] {
        InWriteTransaction(db, [&](const IBPP::Transaction& tr) {
            IBPP::Statement st = NewStatement(db, tr);
            st->Prepare("SELECT LastViewedTime FROM Feed WHERE FeedURL = ? FOR UPDATE WITH LOCK");
            st->Set(1, url);
            st->CursorExecute("UFFCURSOR");
            if (st->Fetch()) {
                CTime viewed;
                st->Get(1, viewed);
                // The time moves only when setting, and the test looks at the resulting flags, not
                // at `bits`. Clearing bits writes the stored time back unchanged and copies it to
                // the object.
                if (set && (feed->Flags & FEED_VIEWED))
                    viewed = CTime::GetCurrentTime();
                feed->LastViewedTime = viewed;
                IBPP::Statement update = NewStatement(db, tr);
                update->Prepare("UPDATE Feed SET LastViewedTime = ?, Flags = ? WHERE CURRENT OF UFFCURSOR");
                update->Set(1, viewed);
                update->Set(2, AsInt(feed->Flags));
                update->Execute();
            }
            st->Close();
            // Counted inside the transaction, so the figures are based on the same state as the
            // flags being stored. It runs even if the channel had no row.
            CountItems(db, tr, feed);
        });
    });
    return feed->Flags;
}

// Changes every item stored under the channel's URL. The channel need not be loaded: without an
// object the rows are still updated and only the recount is left out. Item objects already in
// memory keep their old flags.
void CFeedManager::SetFeedItemFlags(const IBPP::Database& db, const std::string& url, uint32_t bits, bool set)
{
    std::lock_guard lock(GetLock());
    CFeed* feed = FindFeed(url);
    GuardStorage("Error updating feed item flags [" + url + "].", [&] {
        InWriteTransaction(db, [&](const IBPP::Transaction& tr) {
            IBPP::Statement st = NewStatement(db, tr);
            st->Prepare("SELECT Flags FROM Item WHERE FeedURL = ? FOR UPDATE WITH LOCK");
            st->Set(1, url);
            // The cursor must be open under this name before the update is prepared, because
            // Firebird resolves WHERE CURRENT OF at that point.
            st->CursorExecute("UFIFCURSOR");
            IBPP::Statement update = NewStatement(db, tr);
            update->Prepare("UPDATE Item SET Flags = ? WHERE CURRENT OF UFIFCURSOR");
            while (st->Fetch()) {
                int32_t stored = 0;
                st->Get(1, stored);
                uint32_t flags = static_cast<uint32_t>(stored);
                // CURRENT OF means the row fetched last, so one prepared update serves the whole
                // loop. With 5 stored and `bits` 4, clearing writes 1; setting writes 5 again.
                update->Set(1, AsInt(set ? (flags | bits) : (flags & ~bits)));
                update->Execute();
            }
            if (feed)
                CountItems(db, tr, feed);
        });
    });
}

// Changes one item and, when it ends up read, records the viewing. If the item has no row, its
// object keeps its flags.
void CFeedManager::SetItemViewed(const IBPP::Database& db, CFeedItem* item, uint32_t bits, bool set)
{
    std::lock_guard lock(GetLock());
    GuardStorage("Error updating feed item flags [" + item->ItemGUID + "].", [&] {
        InWriteTransaction(db, [&](const IBPP::Transaction& tr) {
            LoadFeed(db, tr, item->GetStoredFeedURL(), FEED_KIND_CHANNEL);
            IBPP::Statement st = NewStatement(db, tr);
            st->Prepare("SELECT LastViewedTime, ViewedCount, Flags FROM Item WHERE ItemID = ? FOR UPDATE WITH LOCK");
            st->Set(1, item->GetItemID());
            st->CursorExecute("UFIFCURSOR");
            if (st->Fetch()) {
                CTime viewed;
                int32_t count = 0, stored = 0;
                st->Get(1, viewed);
                st->Get(2, count);
                st->Get(3, stored);
                // Starting from the stored flags keeps bits that were changed elsewhere since the
                // object was read. It also makes a rerun begin afresh from the row, so the count
                // is not raised twice.
                item->Flags = static_cast<uint32_t>(stored);
                if (set) {
                    item->Flags |= bits;
                    // Tests the resulting flags, so setting another bit on an item that is already
                    // read counts as a viewing too: a stored count of 2 becomes 3.
                    if (item->Flags & ITEM_READ) {
                        viewed = CTime::GetCurrentTime();
                        ++count;
                    }
                } else {
                    item->Flags &= ~bits;
                }
                IBPP::Statement update = NewStatement(db, tr);
                update->Prepare(
                    "UPDATE Item SET LastViewedTime = ?, ViewedCount = ?, Flags = ? WHERE CURRENT OF UFIFCURSOR");
                update->Set(1, viewed);
                update->Set(2, count);
                update->Set(3, AsInt(item->Flags));
                update->Execute();
            }
            st->Close();
        });
        // Follows the commit, and only for setting: clearing ITEM_REMOVED does not put the item
        // back into the index.
        if (set && (bits & ITEM_REMOVED))
            RemoveFromIndex({item->GetItemID()});
    });
}

// Changes many items in one transaction and returns the channels they are stored under, each once.
// Unlike SetItemViewed it leaves the viewing time and count alone. The pointers in `items` must
// not be null.
std::vector<CFeed*> CFeedManager::SetItemsFlags(const IBPP::Database& db, const std::vector<CFeedItem*>& items,
                                                uint32_t bits, bool set)
{
    std::lock_guard lock(GetLock());
    std::vector<CFeed*> channels;
    GuardStorage("Error updating feed item flags.", [&] {
        InWriteTransaction(db, [&](const IBPP::Transaction& tr) {
            IBPP::Statement update = NewStatement(db, tr);
            // The database combines the bits itself, so no row has to be read first and bits
            // outside the mask survive.
            update->Prepare(set ? "UPDATE Item SET Flags = BIN_OR(Flags, ?) WHERE ItemID = ?"
                                : "UPDATE Item SET Flags = BIN_AND(Flags, ?) WHERE ItemID = ?");
            for (CFeedItem* item : items) {
                // Clearing binds the complement, as BIN_AND keeps what the mask contains: 5 stored
                // with `bits` 4 becomes 5 & ~4 = 1.
                update->Set(1, AsInt(set ? bits : ~bits));
                update->Set(2, item->GetItemID());
                update->Execute();
                item->Flags = set ? (item->Flags | bits) : (item->Flags & ~bits);
                CFeed* channel = LoadFeed(db, tr, item->GetStoredFeedURL(), FEED_KIND_CHANNEL);
                // The search also covers a rerun, in which `channels` still holds what the earlier
                // attempt found. An item whose channel cannot be loaded is changed all the same,
                // but nothing is recounted for it.
                if (channel && std::find(channels.begin(), channels.end(), channel) == channels.end())
                    channels.push_back(channel);
            }
            // Comes after the loop, so that each channel is counted once, with all its items
            // already changed.
            for (CFeed* channel : channels)
                CountItems(db, tr, channel);
        });
    });
    return channels;
}

// Marks the channel as removed and unsubscribed; its row and its items stay stored. The first
// transaction works on the row alone and so covers channels that are not loaded. The second part
// brings the object in line and runs even if the first was reported as failed.
void CFeedManager::RemoveFeed(const IBPP::Database& db, const std::string& url)
{
    ReportStorage("CFeedManager::RemoveFeed", "Exception selecting feed.", [&] {
        InWriteTransaction(db, [&](const IBPP::Transaction& tr) {
            IBPP::Statement st = NewStatement(db, tr);
            st->Prepare("SELECT Flags FROM Feed WHERE FeedURL = ? FOR UPDATE WITH LOCK");
            st->Set(1, url);
            st->CursorExecute("FCURSOR");
            while (st->Fetch()) {
                int32_t flags = 0;
                st->Get(1, flags);
                IBPP::Statement update = NewStatement(db, tr);
                update->Prepare("UPDATE Feed SET Flags = ? WHERE CURRENT OF FCURSOR");
                // Only these two bits change; the user's other flags on the row are kept.
                update->Set(1, AsInt((static_cast<uint32_t>(flags) & ~FEED_SUBSCRIBED) | FEED_REMOVED));
                update->Execute();
            }
            // Subscribed again, the channel is fetched whole.
            ClearValidators(db, tr, url);
        });
    });
    // The channel in memory is marked removed too, so that storing its flags keeps the row removed.
    std::lock_guard lock(GetLock());
    if (CFeed* feed = FindFeed(url))
        feed->Flags |= FEED_REMOVED;
    // Clears the subscription on the object and stores its flags, now including FEED_REMOVED, and
    // recounts. For a channel that is not loaded it does nothing.
    SetFeedViewed(db, url, FEED_SUBSCRIBED, false);
}

// Deletes only the saved search. Items stored under its URL stay, but GetSearchItemCount gives 0
// from then on because its join no longer finds the row.
void CFeedManager::RemoveSearch(const IBPP::Database& db, CSearchFeed* search)
{
    ReportStorage("CFeedManager::RemoveSearch", "Exception removing search.", [&] {
        InWriteTransaction(db, [&](const IBPP::Transaction& tr) {
            Run(db, tr, "DELETE FROM Search WHERE SearchURL = ?", search->FeedURL);
        });
    });
}

// Deletes the tag's list, not the items it names; GetTagItemCount then gives 0. For a URL without
// Tag rows the delete matches nothing and is no error.
void CFeedManager::RemoveAllTagItems(const IBPP::Database& db, const std::string& url)
{
    ReportStorage("CFeedManager::RemoveAllTagItems", "Exception removing tag.", [&] {
        InWriteTransaction(db, [&](const IBPP::Transaction& tr) {
            Run(db, tr, "DELETE FROM Tag WHERE TagURL = ?", url);
        });
    });
}

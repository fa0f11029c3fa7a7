// Storing what the parsers read: the channel's Feed row, its Item rows and their Enclosure rows, each
// an upsert by the row's key inside the parse's transaction; and the whole store of one load.
#include <optional>

#include "channels/FeedManager.h"
#include "channels/FeedPassword.h"
#include "channels/FeedStore.h"
#include "channels/FeedUpdateInfo.h"
#include "core/QLTApp.h"
#include "core/StageTimes.h"
#include "platform/AsciiText.h"

namespace {

// Lets the engine's transient conflicts through unchanged, so that the whole store can be rerun.
void PassTransientConflict(const IBPP::Exception& e)
{
    if (auto* sql = dynamic_cast<const IBPP::SQLException*>(&e); sql && IsTransientConflict(*sql))
        throw *sql;
}

// Everything a parse may change of a channel, copied from the parse's working copy.
void CopyParsedFields(CFeed& to, const CFeed& from)
{
    to.FeedLink = from.FeedLink;
    to.PrevRefreshTime = from.PrevRefreshTime;
    to.LastRefreshTime = from.LastRefreshTime;
    to.Category = from.Category;
    to.Title = from.Title;
    to.Description = from.Description;
    to.Language = from.Language;
    to.Copyright = from.Copyright;
    to.ManagingEditor = from.ManagingEditor;
    to.WebMaster = from.WebMaster;
    to.PubDate = from.PubDate;
    to.LastBuildDate = from.LastBuildDate;
    to.FeedGenerator = from.FeedGenerator;
    to.Rating = from.Rating;
    to.Docs = from.Docs;
    to.TTL = from.TTL;
    to.FeedUserID = from.FeedUserID;
    to.FeedPassword = from.FeedPassword;
    to.RefreshInterval = from.RefreshInterval;
    to.ErrorMessage = from.ErrorMessage;
    to.ImageURL = from.ImageURL;
    to.Flags = from.Flags;
    to.ItemCount = from.ItemCount;
    to.EnclosureCount = from.EnclosureCount;
    to.UnreadItemCount = from.UnreadItemCount;
    to.UnreadEnclosureCount = from.UnreadEnclosureCount;
}

} // namespace

void CFeedManager::StoreFeedDocument(CFeedUpdateInfo* info, const CFeedDocumentRead* read,
                                     CIndexQueue* newItems)
{
    CFeed* target = info->Feed;
    CQLTDatabase* manager = GetQLTApp() ? GetQLTApp()->GetDatabaseManager() : nullptr;
    if (!target || !manager)
        throw CQLTDatabaseException("Error updating feed [" + info->GetFeedURL() + "].");

    // The parse fills a working copy; the map's object, which other threads read, changes only after
    // the commit and under the lock (holding the lock while the rows are locked could deadlock with
    // the flag operations, which hold it while they wait for the same rows).
    std::unique_ptr<CFeed> work;
    std::optional<CQLTDatabaseException> failure;
    bool counted = false;
    IBPP::Database db = manager->GetDatabase();
    RunTransaction([&] {
        {
            std::lock_guard lock(GetLock());
            work = std::make_unique<CFeed>(*target);
            work->PrevRefreshTime = target->PrevRefreshTime;
            work->LastViewedTime = target->LastViewedTime;
        }
        CFeedUpdateInfo local(work.get(), info->Document, info->ErrorText, info->LoadMode);
        local.NotModified = info->NotModified;
        failure.reset();
        counted = false;

        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        CFeedStore store(db, tr, manager->GetStatementCache(db));
        try {
            ParseFeedDocument(store, &local, read);
            counted = local.Counted;
            // The validators of an answer stored whole as a channel go with its row; a failed or
            // broken document leaves none, so the next fetch is whole. A 304 keeps those it sent.
            const FeedValidators kept = counted ? info->Validators : FeedValidators{};
            if (!local.NotModified && kept != info->SentValidators)
                StoreValidators(store, info->GetFeedURL(), kept);
        } catch (const IBPP::Exception& e) {
            PassTransientConflict(e);
            failure.emplace("Error updating feed [" + info->GetFeedURL() + "]", e);
        } catch (const CQLTDatabaseException& e) {
            failure = e;
        } catch (const CException& e) {
            failure.emplace(e.GetMessage());
        } catch (const std::exception& e) {
            failure.emplace(e.what());
        } catch (...) {
            failure.emplace("Unknown error.");
        }
        {
            CStageTimes::Scope timed("store commit");
            tr->Commit(); // also after a failure: the rows written before it stay
        }
        if (newItems)
            *newItems = store.TakeNewItems();
        else
            store.IndexNewItems(manager);
    });

    {
        std::lock_guard lock(GetLock());
        CopyParsedFields(*target, *work);
    }
    info->Counted = counted && !failure;
    if (failure)
        throw *failure;
}

void CFeedManager::PrepareStore()
{
    CQLTDatabase* manager = GetQLTApp() ? GetQLTApp()->GetDatabaseManager() : nullptr;
    if (!manager)
        return;
    try {
        IBPP::Database db = manager->GetDatabase();
        CQLTStatementCache* cache = manager->GetStatementCache(db);
        if (!cache || CFeedStore::HasStatements(*cache))
            return;
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        CFeedStore store(db, tr, cache);
        store.PrepareStatements();
    } catch (...) {
        // Left to the store, which reports what fails.
    }
}

void CFeedManager::StoreOnWorkingCopy(const IBPP::Database& db, CFeedUpdateInfo* info,
                                      const std::function<void(CFeedStore&, CFeedUpdateInfo&)>& work)
{
    CFeed* target = info->Feed;
    std::unique_ptr<CFeed> copy;
    RunTransaction([&] {
        {
            std::lock_guard lock(GetLock());
            copy = target->Clone();
            copy->PrevRefreshTime = target->PrevRefreshTime;
            copy->LastViewedTime = target->LastViewedTime;
        }
        CFeedUpdateInfo local(copy.get(), info->Document, info->ErrorText, info->LoadMode);
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        CFeedStore store(db, tr);
        work(store, local); // a failure leaves the transaction uncommitted: nothing is kept
        tr->Commit();
        store.IndexNewItems();
    });
    std::lock_guard lock(GetLock());
    CopyParsedFields(*target, *copy);
}

namespace {

bool DatabaseHasValidators()
{
    CQLTApp* app = GetQLTApp();
    CQLTDatabase* manager = app ? app->GetDatabaseManager() : nullptr;
    return manager && manager->HasFeedValidators();
}

} // namespace

FeedValidators CFeedManager::ReadValidators(const IBPP::Database& db, const std::string& url)
{
    FeedValidators validators;
    if (!DatabaseHasValidators())
        return validators;
    try {
        IBPP::Transaction tr = IBPP::TransactionFactory(db, IBPP::amRead, IBPP::ilReadCommitted, IBPP::lrNoWait);
        tr->Start();
        {
            // On the thread's own attachment the statement is prepared once for all its loads.
            CQLTTransactionStatements statements(db, tr, true);
            IBPP::IStatement& st = statements.Get("SELECT ETag, LastModified FROM Feed WHERE FeedURL = ?");
            st.Set(1, url);
            st.Execute();
            if (st.Fetch()) {
                st.Get(1, validators.ETag);
                st.Get(2, validators.LastModified);
            }
            st.Close();
        }
        tr->Commit();
    } catch (...) {
        return {};
    }
    return validators;
}

void CFeedManager::StoreValidators(CFeedStore& store, const std::string& url, const FeedValidators& validators)
{
    if (!DatabaseHasValidators())
        return;
    IBPP::IStatement& st = store.Statement("UPDATE Feed SET ETag = ?, LastModified = ? WHERE FeedURL = ?");
    if (validators.ETag.empty())
        st.SetNull(1);
    else
        st.Set(1, validators.ETag);
    if (validators.LastModified.empty())
        st.SetNull(2);
    else
        st.Set(2, validators.LastModified);
    st.Set(3, url);
    st.Execute();
}

void CFeedManager::StoreNotModified(CFeedStore& store, CFeedUpdateInfo* info)
{
    CFeed* feed = info->Feed;
    feed->Flags = (feed->Flags | FEED_SUBSCRIBED) & ~FEED_ERROR;
    feed->ErrorMessage.clear();
    StoreRefreshedFeed(store, info->GetFeedURL(), feed);
    CountItems(store, feed);
    info->Counted = true;
}

void CFeedManager::StoreRefreshedFeed(CFeedStore& store, const std::string& url, CFeed* feed)
{
    // The row is locked until the transaction ends, and then updated by its key.
    IBPP::IStatement* select = &store.FeedSelect();
    select->Set(1, url);
    select->Execute();

    const CTime now = store.Time([this] { return Now(); });
    const bool failed = (feed->Flags & FEED_ERROR) != 0;
    CTime lastSync;
    std::string storedPassword; // the column text, written back as it was
    bool update = false;
    if (select->Fetch()) {
        CTime lastRefresh;
        select->Get(2, lastRefresh);
        select->Get(5, feed->FeedUserID);
        if (!select->Get(6, storedPassword))
            feed->FeedPassword = UnprotectFeedPassword(storedPassword);
        select->Get(7, feed->RefreshInterval);
        int32_t flags = 0;
        select->Get(8, flags);
        select->Get(9, lastSync);
        // The time the user last viewed the channel is the stored one: it may have been stamped
        // while this refresh ran.
        select->Get(10, feed->LastViewedTime);
        // The stored flags hold; FEED_ERROR is the outcome of this refresh alone.
        feed->Flags = (static_cast<uint32_t>(flags) & ~FEED_ERROR) | (failed ? FEED_ERROR : 0);
        feed->PrevRefreshTime = lastRefresh;
        feed->LastRefreshTime = now;
        update = true;
    } else {
        feed->PrevRefreshTime = now;
        feed->LastRefreshTime = now;
        storedPassword = feed->FeedPassword.empty() ? std::string() : ProtectFeedPassword(url, feed->FeedPassword);
    }
    if (feed->TTL != 0 && feed->RefreshInterval == 0)
        feed->RefreshInterval = feed->TTL;

    select->Close();
    IBPP::IStatement* write = update ? &store.FeedUpdate() : &store.FeedInsert();
    write->Set(1, url);
    write->Set(2, feed->FeedLink);
    write->Set(3, feed->PrevRefreshTime);
    write->Set(4, feed->LastRefreshTime);
    write->Set(5, feed->LastViewedTime);
    write->Set(6, feed->Category);
    write->Set(7, feed->Title);
    write->Set(8, feed->Description);
    write->Set(9, feed->Language);
    write->Set(10, feed->Copyright);
    write->Set(11, feed->ManagingEditor);
    write->Set(12, feed->WebMaster);
    write->Set(13, feed->PubDate);
    write->Set(14, feed->LastBuildDate);
    write->Set(15, feed->FeedGenerator);
    write->Set(16, feed->Rating);
    write->Set(17, feed->Docs);
    write->Set(18, feed->ImageURL);
    write->Set(19, feed->TTL);
    write->Set(20, feed->FeedUserID);
    write->Set(21, storedPassword);
    write->Set(22, feed->RefreshInterval);
    write->Set(23, static_cast<int32_t>(feed->Flags));
    write->Set(24, feed->ErrorMessage);
    write->Set(25, lastSync);
    if (update)
        write->Set(26, url);
    write->Execute();
    if (!update)
        store.NoteNewChannel(url);
}

void CFeedManager::StoreItem(CFeedStore& store, CFeed* feed, const std::string& guid, const std::string& link,
                             const std::string& category, const std::string& title, const std::string& author,
                             const std::string& comments, const std::string& description,
                             const std::string& content, CTime pubDate, uint32_t flags, const std::string& key)
{
    const std::string text = "Error updating RSS feed [" + feed->FeedURL + "]";
    try {
        const std::string itemID = key.empty() ? MakeItemID(feed->FeedURL, guid) : key;
        auto blob = [&](const std::string& value) {
            IBPP::Blob b = store.NewBlob();
            WriteBlobString(b, value);
            return b;
        };
        std::optional<IBPP::SQLException> refused; // the insert's duplicate key
        // A stored item keeps its first sighting, publication date, viewing state, votes and flag bits;
        // the document replaces its texts.
        auto update = [&] {
            IBPP::IStatement& w = store.ItemUpdate();
            w.Set(1, feed->FeedURL);
            w.Set(2, guid);
            w.Set(3, link);
            w.Set(4, category);
            w.Set(5, title);
            w.Set(6, author);
            w.Set(7, comments);
            w.Set(8, static_cast<int32_t>(flags));
            w.Set(9, blob(description));
            w.Set(10, blob(content));
            w.Set(11, itemID);
            w.Execute();
            return w.AffectedRows() > 0;
        };
        auto insert = [&] {
            IBPP::IStatement& w = store.ItemInsert();
            w.Set(1, itemID);
            w.Set(2, feed->FeedURL);
            w.Set(3, guid);
            w.Set(4, link);
            w.Set(5, store.Time([this] { return Now(); })); // first seen in this store
            w.Set(6, category);
            w.Set(7, title);
            w.Set(8, author);
            w.Set(9, comments);
            w.Set(10, pubDate);
            w.Set(11, CTime());
            w.Set(12, int32_t(0));
            w.Set(13, int32_t(0));
            w.Set(14, int32_t(0));
            w.Set(15, static_cast<int32_t>(flags));
            w.Set(16, blob(description));
            w.Set(17, blob(content));
            w.Set(18, CTime());
            try {
                w.Execute();
                return true;
            } catch (const IBPP::SQLException& e) {
                if (!IsDuplicateKey(e)) // a row that appeared meanwhile is updated instead
                    throw;
                refused.emplace(e);
                return false;
            }
        };

        // Keys the channel did not hold are inserted at once, the others updated - unless the stored
        // row already holds all of it, which then is not written again.
        const bool known = store.MayHaveItem(feed->FeedURL, itemID);
        if (known && store.ItemUnchanged(itemID, {guid, link, category, title, author, comments, description,
                                                  content, flags}))
            return;
        bool inserted = false;
        if (!(known && update())) {
            inserted = insert();
            if (!inserted && !update())
                throw *refused; // the row that refused the insert is gone again: the store is rerun whole
        }
        store.NoteItem(feed->FeedURL, itemID, guid, flags, known || inserted);
        // A new item reaches the full-text index once its transaction has committed.
        if (inserted)
            store.QueueForIndex(itemID, title, description, content);
    } catch (const IBPP::Exception& e) {
        PassTransientConflict(e);
        throw CQLTDatabaseException(text, e);
    } catch (const CException& e) {
        throw CQLTDatabaseException(EndSentence(text + ": " + e.GetMessage()));
    } catch (...) {
        throw CQLTDatabaseException(text + ".");
    }
}

void CFeedManager::StoreEnclosure(CFeedStore& store, const std::string& feedURL, const std::string& guid,
                                  const std::string& url, const std::string& contentType, int64_t contentLength,
                                  int64_t duration, int32_t bitRate, uint32_t flags, const std::string& key)
{
    const std::string enclosureID = key.empty() ? MakeEnclosureID(guid, url) : key;
    std::optional<IBPP::SQLException> refused; // the insert's duplicate key
    // The key is shared by every channel that lists the same item GUID and URL; the last store moves
    // the row to its own channel. Stored flag bits and the sync time stay.
    auto update = [&] {
        IBPP::IStatement& w = store.EnclosureUpdate();
        w.Set(1, feedURL);
        w.Set(2, guid);
        w.Set(3, url);
        w.Set(4, contentType);
        w.Set(5, contentLength);
        w.Set(6, duration);
        w.Set(7, bitRate);
        w.Set(8, static_cast<int32_t>(flags));
        w.Set(9, enclosureID);
        w.Execute();
        return w.AffectedRows() > 0;
    };
    auto insert = [&] {
        IBPP::IStatement& w = store.EnclosureInsert();
        w.Set(1, enclosureID);
        w.Set(2, feedURL);
        w.Set(3, guid);
        w.Set(4, url);
        w.Set(5, contentType);
        w.Set(6, contentLength);
        w.Set(7, duration);
        w.Set(8, bitRate);
        w.Set(9, static_cast<int32_t>(flags));
        w.Set(10, CTime());
        try {
            w.Execute();
            return true;
        } catch (const IBPP::SQLException& e) {
            if (!IsDuplicateKey(e))
                throw;
            refused.emplace(e);
            return false;
        }
    };
    const bool known = store.MayHaveEnclosure(feedURL, enclosureID);
    if (known && store.EnclosureUnchanged(enclosureID, {guid, url, contentType, contentLength, duration, bitRate, flags}))
        return;
    if (!(known && update()) && !insert() && !update())
        throw *refused; // the row that refused the insert is gone again: the store is rerun whole
    store.NoteEnclosure(feedURL, enclosureID, guid);
}

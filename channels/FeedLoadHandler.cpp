// The channel-loaded operation: store, download policy, device sync, notification.
#include "channels/FeedLoadHandler.h"

#include <malloc.h>

#include <optional>

#include "channels/FeedManager.h"
#include "channels/FeedUpdateInfo.h"
#include "core/ErrorReport.h"
#include "core/IndexQueue.h"
#include "core/MainWindow.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/StageTimes.h"
#include "platform/AsciiText.h"

namespace {

// Runs `work`, handing what escapes it to the worker reporters with "<text>." or "<text>: <what>.".
// True when the work ended normally.
template <class F>
bool RunReported(const std::string& text, F&& work)
{
    try {
        work();
        return true;
    } catch (const CException& e) {
        ReportWorkerException(text + ".", e, 2);
    } catch (const IBPP::Exception& e) {
        ReportWorkerError(EndSentence(text + ": " + e.what()), 2);
    } catch (...) {
        ReportWorkerError(text + ".", 2);
    }
    return false;
}

// Holds one of the store slots for its scope.
class StoreSlot {
public:
    explicit StoreSlot(std::counting_semaphore<CFeedLoadHandler::kConcurrentStores>& slots) : m_slots(slots)
    {
        m_slots.acquire();
    }
    ~StoreSlot() { m_slots.release(); }
    StoreSlot(const StoreSlot&) = delete;
    StoreSlot& operator=(const StoreSlot&) = delete;

private:
    std::counting_semaphore<CFeedLoadHandler::kConcurrentStores>& m_slots;
};

// The calling thread's database attachment, or false when it cannot be had: the failure is reported
// with `text` through the reporters of the user-interface thread's operations, at level 2.
bool TakeThreadDatabase(const std::string& text, IBPP::Database& db)
{
    try {
        db = GetThreadDatabase();
        return true;
    } catch (const CException& e) {
        ReportException(text, e, 2);
    } catch (...) {
        ReportLastError(text, 2);
    }
    return false;
}

} // namespace

void CFeedLoadHandler::OnFeedLoaded(std::unique_ptr<CFeedUpdateInfo> info)
{
    if (!info)
        return;
    const std::string url = info->GetFeedURL();
    const std::string text = "Exception updating feed [" + url + "]";

    // The store: a failed parse is rethrown after its commit, so the policy and device sync still run
    // over what was stored; a failure to open or commit the transaction skips them. The document (of a
    // big channel, its first items) is read before a store slot is taken, and the committed new items
    // are indexed after it is given back; the download policy takes a slot again, so that the slots
    // are held mostly while rows are written.
    bool stored = true;
    CIndexQueue newItems;
    CQLTDatabase* database = GetQLTApp() ? GetQLTApp()->GetDatabaseManager() : nullptr;
    try {
        std::optional<CStageTimes::Scope> timed(std::in_place, "read document");
        std::shared_ptr<const CFeedDocumentRead> read = CFeedManager::ReadFeedDocument(*info);
        timed.emplace("prepare store");
        CFeedManager::PrepareStore(); // a worker's first load connects and prepares before it takes a slot
        timed.emplace("wait for store slot");
        StoreSlot slot(m_storeSlots);
        timed.emplace("store");
        m_manager.StoreFeedDocument(info.get(), read.get(), &newItems);
    } catch (const CQLTDatabaseException& e) {
        ReportWorkerException(text + ".", e, 2);
    } catch (...) {
        stored = false;
        RunReported(text, [] { throw; }); // reports the exception being handled
    }
    // The items are stored: the document's bytes go (and their share of the loads' byte budget); the
    // main window gets the channel's own part of the tree.
    const size_t documentSize = info->Document.GetStreamedSize();
    info->Document.DropStreamed();
    // Before the notification: a search after a load reported done finds every item it stored (a
    // search commits the index's pending documents first; the end of the refresh commits them too).
    if (database) {
        CStageTimes::Scope timed("index add");
        newItems.AddToIndex(*database);
    }
    // What reading and storing a big document freed goes back to the system: left in this worker's
    // own allocator arena, it would be added to the next big load's peak, which runs on another worker.
    constexpr size_t kBigDocument = 4u << 20;
    if (documentSize >= kBigDocument)
        malloc_trim(0);

    if (stored) {
        RunReported(text, [&] {
            {
                std::optional<CStageTimes::Scope> timed(std::in_place, "wait for store slot");
                StoreSlot slot(m_storeSlots);
                timed.emplace("download policy");
                UpdateLibraryItems(url, info->LoadMode);
            }
            CStageTimes::Scope timed("device sync");
            SyncFeedDevices(url);
        });
    }

    // Always one notification per load: the main window counts the running loads by it. Once it is
    // reported done, a refresh of the channel is a new load.
    info->EndPendingLoad();
    if (PostToMainWindow(WM_QLT_TASK_EVENT, NOTIFY_FEED_UPDATED, reinterpret_cast<LPARAM>(info.get())))
        info.release(); // the main window deletes it
}

FeedValidators CFeedLoadHandler::GetStoredValidators(const std::string& feedURL)
{
    return m_manager.ReadValidators(GetThreadDatabase(), feedURL);
}

void CFeedLoadHandler::OnSearchLoaded(std::unique_ptr<CFeedUpdateInfo> info)
{
    if (!info)
        return;
    const std::string url = info->GetFeedURL();
    const std::string text = "Exception updating search [" + url + "]";
    IBPP::Database db;
    if (TakeThreadDatabase("Exception updating search feed [" + url + "].", db) &&
        RunReported(text, [&] { m_manager.UpdateSearchFeed(db, info.get()); }))
        RunReported(text, [&] { UpdateLibraryItems(url, info->LoadMode); });

    // The main window gets a copy of the search; the record ends here.
    std::unique_ptr<CSearchFeed> copy;
    {
        std::lock_guard lock(m_manager.GetLock());
        if (auto* search = dynamic_cast<CSearchFeed*>(info->Feed))
            copy = std::make_unique<CSearchFeed>(*search);
        else
            copy = std::make_unique<CSearchFeed>(url, std::string(), 0);
    }
    if (PostToMainWindow(WM_QLT_TASK_EVENT, NOTIFY_SEARCH_FEED_UPDATED, reinterpret_cast<LPARAM>(copy.get())))
        copy.release(); // the main window deletes it
}

void CFeedLoadHandler::OnTagLoaded(std::unique_ptr<CFeedUpdateInfo> info)
{
    if (!info)
        return;
    const std::string url = info->GetFeedURL();
    const std::string text = "Exception updating tag [" + url + "]";
    IBPP::Database db;
    if (TakeThreadDatabase(text + ".", db))
        RunReported(text, [&] {
            m_manager.UpdateTagFeed(db, info.get());
            UpdateLibraryItems(url, info->LoadMode);
            SyncFeedDevices(url);
        });
    if (PostToMainWindow(WM_QLT_TASK_EVENT, NOTIFY_TAG_FEED_UPDATED, reinterpret_cast<LPARAM>(info.get())))
        info.release(); // the main window deletes it
}

bool CFeedLoadHandler::DownloadFeedEnclosures(const std::string& feedURL)
{
    const std::string context = "Exception download feed enclosures [" + feedURL + "].";
    try {
        UpdateLibraryItems(feedURL, 3);
    } catch (const CException& e) {
        ReportException(context, e, 2);
    } catch (...) {
        ReportLastError(context, 2);
    }
    return true;
}

bool CFeedLoadHandler::DownloadItemsEnclosures(const std::string& listURL,
                                               const std::vector<std::pair<std::string, std::string>>& items)
{
    const std::string context = "Exception download feed enclosures [" + listURL + "].";
    try {
        if (m_policy)
            m_policy->UpdateItemsLibraryItems(GetThreadDatabase(), items, 3);
    } catch (const CException& e) {
        ReportException(context, e, 2);
    } catch (...) {
        ReportLastError(context, 2);
    }
    return true;
}

void CFeedLoadHandler::UpdateLibraryItems(const std::string& feedURL, int loadMode)
{
    if (!m_policy)
        return;
    m_policy->UpdateLibraryItems(GetThreadDatabase(), feedURL, loadMode);
}

void CFeedLoadHandler::SyncFeedDevices(const std::string& feedURL)
{
    if (!m_deviceSync)
        return;
    IBPP::Database db = GetThreadDatabase();
    std::vector<std::string> devices;
    m_manager.GetFeedDevices(db, feedURL, devices);
    for (const std::string& device : devices)
        m_deviceSync->SyncFeed(db, device, feedURL);
}

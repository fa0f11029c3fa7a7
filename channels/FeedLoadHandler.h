// What happens to a finished channel load: the load task hands its record to a handler on the pool
// worker that ran it. The document implements IFeedLoadHandler (tests implement it too); the work
// itself - storing the channel in one transaction, then telling the main window - is
// CFeedLoadHandler's, which needs no window and runs on any worker thread.
#pragma once

#include <memory>
#include <semaphore>
#include <string>
#include <utility>
#include <vector>

#include "channels/FeedUpdateInfo.h"
#include "platform/Ibpp.h"

class CFeedManager;

class IFeedLoadHandler {
public:
    virtual ~IFeedLoadHandler() = default;
    // A channel was fetched (or the fetch failed: the record's error text says why). Called on the
    // worker that ran the load; the record is the handler's from then on. Must not throw.
    virtual void OnFeedLoaded(std::unique_ptr<CFeedUpdateInfo> info) = 0;
    // A saved search produced its result (a local search: no document). Same rules; without an
    // override the record is dropped.
    virtual void OnSearchLoaded(std::unique_ptr<CFeedUpdateInfo> /*info*/) {}
    // A tag page was fetched (or not: the record's error text says why). Same rules; without an
    // override the record is dropped.
    virtual void OnTagLoaded(std::unique_ptr<CFeedUpdateInfo> /*info*/) {}
    // The validators that the channel's last stored whole answer gave (sent with its next fetch, so
    // that an unchanged channel is answered 304); none without an override. Called on the worker
    // before the fetch. Must not throw.
    virtual FeedValidators GetStoredValidators(const std::string& /*feedURL*/) { return {}; }
};

// The enclosure download policy, which lives with the downloads: the document plugs it into the load
// handler at start-up. Called on the thread's own attachment; must not throw.
class IDownloadPolicy {
public:
    virtual ~IDownloadPolicy() = default;
    // What happens to the enclosures stored under the channel URL: recorded, scheduled (mode 2) or
    // queued (mode 3).
    virtual void UpdateLibraryItems(const IBPP::Database& db, const std::string& feedURL, int mode) = 0;
    // The same for the enclosures of the listed items, each (channel URL, item GUID) read under the
    // channel it is stored in, the items in the order given.
    virtual void UpdateItemsLibraryItems(const IBPP::Database& db,
                                         const std::vector<std::pair<std::string, std::string>>& items, int mode) = 0;
};

// Device synchronisation of a channel, which lives with the device-sync manager: the document plugs it
// into the load handler at start-up. Called on the loading thread's attachment once for every device
// bound to the channel; must not throw.
class IFeedDeviceSync {
public:
    virtual ~IFeedDeviceSync() = default;
    virtual void SyncFeed(const IBPP::Database& db, const std::string& deviceID, const std::string& feedURL) = 0;
};

// The channel-loaded operation. Keeps no state of its own; any number of workers may run it at once,
// each on its own database attachment.
class CFeedLoadHandler : public IFeedLoadHandler {
public:
    // Stores and download-policy walks that run at once; the other finished loads wait for a slot
    // (reading their documents, indexing their new items and device sync happen outside it). Writers
    // of one database file spend their time waiting for each other inside the database engine - an
    // index insertion below a tree's root takes a lock of the engine's lock manager, whose mutex is
    // one per file (bench_RowInsertBench) - and each more writer costs processor time in that
    // contention: four at a time store a full refresh of many channels (its enclosures' downloads and
    // library items too) faster than two, three or six, with less processor time than six or eight.
    static constexpr int kConcurrentStores = 4;

    explicit CFeedLoadHandler(CFeedManager& manager) : m_manager(manager) {}

    // Stores the channel, its items and enclosures in one write transaction (committed also when the
    // document fails halfway, so the rows written before the failure stay; the new items then go to
    // the full-text index), applies the download policy and starts device sync for the devices bound
    // to the channel, and in every case posts NOTIFY_FEED_UPDATED with the record to the main window.
    // Failures are handed to the worker reporters ("Exception updating feed [<url>]...") and never
    // leave the call.
    void OnFeedLoaded(std::unique_ptr<CFeedUpdateInfo> info) override;

    // Stores the search (its Search row and, for a web search, the result channel in the same
    // transaction), applies the download policy and in every case posts NOTIFY_SEARCH_FEED_UPDATED
    // with a new copy of the search. Failures are reported ("Exception updating search [<url>]...");
    // a thread that gets no database attachment is reported as "Exception updating search feed
    // [<url>]." (ReportException or ReportLastError, level 2) and stores nothing.
    void OnSearchLoaded(std::unique_ptr<CFeedUpdateInfo> info) override;
    // Stores the tag (its Tag rows and the tag channel), applies the download policy, starts device
    // sync and in every case posts NOTIFY_TAG_FEED_UPDATED with the record. Failures are reported
    // ("Exception updating tag [<url>]..."; without a database attachment through ReportException or
    // ReportLastError, level 2).
    void OnTagLoaded(std::unique_ptr<CFeedUpdateInfo> info) override;
    // The validators stored with the channel's row (CFeedManager::ReadValidators).
    FeedValidators GetStoredValidators(const std::string& feedURL) override;

    // All media of one channel, asked for by the user: the download policy in mode 3. A failure is
    // reported ("Exception download feed enclosures [<url>].", level 2). Always true.
    bool DownloadFeedEnclosures(const std::string& feedURL);
    // All media of the items a search or a tag lists (channel URL and item GUID), each item's stored
    // under its own channel: the download policy in mode 3. Reported as above, with the list's URL.
    bool DownloadItemsEnclosures(const std::string& listURL, const std::vector<std::pair<std::string, std::string>>& items);

    // The download policy the loads apply (null: none; the enclosures are then only stored). Set
    // before loads run; the policy must outlive them.
    void SetDownloadPolicy(IDownloadPolicy* policy) { m_policy = policy; }
    // The device sync the loads start (null: none, and no devices are looked up). Same rules.
    void SetDeviceSync(IFeedDeviceSync* sync) { m_deviceSync = sync; }

protected:
    // Waiting hooks, called after the store with the channel's URL and the load's mode. They throw
    // what they fail with; the failure is reported and the load still ends with its notification.
    // The enclosure download policy (SetDownloadPolicy) on the calling thread's attachment: schedules
    // (mode 2) or queues (mode 3) the enclosures' downloads, records them otherwise.
    virtual void UpdateLibraryItems(const std::string& feedURL, int loadMode);
    // Device sync of the channel: a sync task for every device bound to it (CFeedManager::GetFeedDevices),
    // in the stored order, through the device sync set with SetDeviceSync (without one, the load
    // spends no transaction on looking the devices up).
    virtual void SyncFeedDevices(const std::string& feedURL);

    CFeedManager& m_manager;

private:
    IDownloadPolicy* m_policy = nullptr;
    IFeedDeviceSync* m_deviceSync = nullptr;
    std::counting_semaphore<kConcurrentStores> m_storeSlots{kConcurrentStores};
};

#include "transfers/DownloadManager.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <set>

#include "channels/ContentType.h"
#include "core/ErrorReport.h"
#include "core/HttpHelpers.h"
#include "core/MainWindow.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "platform/AsciiText.h"
#include "transfers/BitTorrentDownload.h"
#include "transfers/HTTPDownload.h"

namespace {

bool IsOnline()
{
    CQLTApp* app = GetQLTApp();
    return app && app->IsOnline();
}

int MaxDownloadsSetting()
{
    CQLTApp* app = GetQLTApp();
    int count = app ? app->GetSettings().GetInt("MaxDownloads", 2) : 2;
    return std::clamp(count, 1, static_cast<int>(CTaskPool::MaxThreads));
}

} // namespace

CDownloadManager::CDownloadManager() = default;

CDownloadManager::~CDownloadManager()
{
    // Without a Shutdown, running transfers still only stop (their parts stay for a later run).
    m_shuttingDown.store(true);
    m_run.store(false);
    m_runSignal.notify_all();
    if (m_transferThread.joinable())
        m_transferThread.join();
    m_taskPool.Stop();
}

std::unique_ptr<CDownload> CDownloadManager::NewDownload(const std::string& url, const std::string& contentType,
                                                         const std::vector<uint8_t>& torrentData)
{
    if (contentType == BITTORRENT_MIME_TYPE) {
        auto download = std::make_unique<CBitTorrentDownload>(this, url);
        if (!torrentData.empty())
            download->SetTorrentData(torrentData);
        return download;
    }
    return std::make_unique<CHTTPDownload>(this, url);
}

void CDownloadManager::Initialize(const IBPP::Database& db, const std::atomic<bool>* stop)
{
    if (m_transferThread.joinable())
        return;
    m_run.store(true);
    m_transferThread = std::thread([this] { ThreadProc(); });
    try {
        CQLTApp* app = GetQLTApp();
        if (app)
            m_session.Start(app->GetSettings());
        m_taskPool.Start(static_cast<unsigned>(MaxDownloadsSetting()));
        LoadDownloads(db, stop);
    } catch (...) {
        m_run.store(false);
        m_runSignal.notify_all();
        m_transferThread.join();
        m_taskPool.Stop();
        throw;
    }
}

void CDownloadManager::ApplyMaxDownloads() { m_taskPool.SetThreadCount(static_cast<unsigned>(MaxDownloadsSetting())); }

void CDownloadManager::ApplyTransferSettings()
{
    ApplyMaxDownloads();
    CQLTApp* app = GetQLTApp();
    if (app && IsInitialized() && !m_shuttingDown.load())
        m_session.ReapplySettings(app->GetSettings());
}

void CDownloadManager::ThreadProc()
{
    while (m_run.load()) {
        Poll();
        std::unique_lock<std::mutex> wait(m_runMutex);
        m_runSignal.wait_for(wait, std::chrono::milliseconds(1000), [this] { return !m_run.load(); });
    }
}

void CDownloadManager::Poll()
{
    try {
        m_session.ProcessAlerts();
    } catch (...) {
    }
    {
        // The URLs whose status could not be read at their last pass. Only the manager's own transfer
        // thread polls, so the set is this manager's.
        thread_local std::set<std::string> failing;
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // The downloads whose state can change by itself, in the order of their URLs; the map keeps
        // them alive while the lock is held.
        std::vector<CDownload*> polled;
        {
            std::lock_guard<std::mutex> guardPolled(m_polledLock);
            polled.assign(m_polled.begin(), m_polled.end());
        }
        std::sort(polled.begin(), polled.end(), [](const CDownload* a, const CDownload* b) { return a->m_url < b->m_url; });
        for (CDownload* download : polled) {
            if (m_shuttingDown.load())
                break; // Shutdown waits for this pass: it ends here
            const std::string_view url = download->m_url;
            // A download whose status cannot be read costs the others nothing: it is reported when
            // it begins to fail (not again each second) and the pass goes on.
            std::exception_ptr failure;
            try {
                download->UpdateStatus();
                if (download->GetStateValue() == DS_DOWNLOADING)
                    download->Notify(NOTIFY_DOWNLOAD_CHANGED);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure) {
                failing.erase(std::string(url));
                // Settled (finished, stopped, failed): not polled until its state changes again.
                std::lock_guard<std::mutex> guardPolled(m_polledLock);
                if (!NeedsPoll(download->GetStateValue()))
                    m_polled.erase(download);
                continue;
            }
            if (!failing.insert(std::string(url)).second)
                continue;
            const std::string context =
                "Exception updating download status [" + StripUrlUserInfo(std::string(url)) + "].";
            RunGuarded(context, 2, "Unknown error.", [&] { std::rethrow_exception(failure); });
        }
    }
    PostToMainWindow(WM_QLT_TASK_EVENT, NOTIFY_SESSION_STATS, reinterpret_cast<LPARAM>(&m_session));
}

void CDownloadManager::SettleNewDownloads(const std::vector<CDownload*>& downloads)
{
    // Under the manager's lock, as in the pass: the listed downloads stay alive while it is held.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (CDownload* download : downloads) {
        if (m_shuttingDown.load())
            return;
        {
            std::lock_guard<std::mutex> guardPolled(m_polledLock);
            if (!m_polled.count(download))
                continue; // settled already, or not listed
        }
        if (download->GetStateValue() != DS_NONE)
            continue;
        try {
            download->UpdateStatus();
        } catch (...) {
            continue;
        }
        std::lock_guard<std::mutex> guardPolled(m_polledLock);
        if (!NeedsPoll(download->GetStateValue()))
            m_polled.erase(download);
    }
}

void CDownloadManager::ProbeContentType(const std::string& url, std::string& type, int64_t& length,
                                        std::string& error)
{
    try {
        std::string headers;
        HTTPQueryInfo(url, headers, HTTP_QUERY_RAW_HEADERS_CRLF);
        type = ToLowerASCII(GetHeaderValue(headers, "Content-Type:"));
        std::string lengthText = GetHeaderValue(headers, "Content-Length:");
        const CContentType* named = FindContentType(url);
        if (IsWebPageType(type) && named && !IsWebPageType(named->MimeType)) {
            // A web page for an address whose name says it is media (a network's log-in page, a
            // host's notice) is not the file: the name's type is expected, and the page's length is
            // not the file's. The transfer refuses such a page when it comes again.
            type = named->MimeType;
            lengthText.clear();
        }
        if (!lengthText.empty())
            length = std::strtoll(lengthText.c_str(), nullptr, 10);
        if (type.empty() && named)
            type = named->MimeType;
    } catch (const CException& e) {
        error = "Exception reading content type from URL [" + StripUrlUserInfo(url) + "].";
        ReportException(error, e, 2);
    } catch (const std::exception& e) {
        error = "Exception reading content type from URL [" + StripUrlUserInfo(url) + "]";
        ReportError("CDownloadManager::GetDownload", error, 2);
    }
}

// What is known of a new download's type and length: the stored enclosure's, else (online, with
// `probe`) the server's answer, else the URL's name. Never under the lock: the window's thread takes it.
CDownloadManager::SNewDownloadType CDownloadManager::NewDownloadType(const IBPP::Database& db,
                                                                      const IBPP::Transaction& tr,
                                                                      const std::string& url,
                                                                      CDownloadRowWrites* writes, bool probe,
                                                                      const StoredEnclosure* stored)
{
    SNewDownloadType known;
    if (stored) {
        known.type = stored->contentType;
        known.length = stored->contentLength;
    } else {
        try {
            // Read in the caller's transaction, which sees every committed enclosure.
            CQLTTransactionStatements statements(db, tr, false, writes != nullptr);
            IBPP::IStatement& st =
                statements.Get("SELECT ContentType, ContentLength, Flags FROM Enclosure WHERE EnclosureURL = ?");
            st.Set(1, url);
            st.Execute();
            if (st.Fetch()) {
                st.Get(1, known.type);
                int64_t length = -1;
                if (!st.Get(2, length))
                    known.length = length;
            }
            st.Close();
        } catch (const IBPP::Exception&) {
            // the stored enclosure is only a hint
        }
    }
    if (!known.type.empty()) {
        if (const CContentType* type = FindContentTypeByMimeType(known.type))
            known.type = type->MimeType;
    }
    if (known.type.empty() && probe && IsOnline())
        ProbeContentType(url, known.type, known.length, known.probeError);
    if (known.type.empty() && !probe) {
        // No network: the name says what it can (a ".torrent" URL makes a BitTorrent download).
        if (const CContentType* type = FindContentType(url))
            known.type = type->MimeType;
    }
    return known;
}

// A new download of the URL, of the type found for it; not listed yet.
std::unique_ptr<CDownload> CDownloadManager::CreateDownload(const std::string& url, const SNewDownloadType& known)
{
    std::unique_ptr<CDownload> made = NewDownload(url, known.type, {});
    made->SetContentType(known.type);
    // Its folder is the one the settings give until it starts writing (CDownload::KeepFolder).
    if (known.type != BITTORRENT_MIME_TYPE)
        made->SetContentLength(known.length > 0 ? known.length : -1);
    if (!known.probeError.empty())
        made->SetError(known.probeError);
    return made;
}

CDownload* CDownloadManager::Find(std::string_view url) const
{
    auto found = m_byURL.find(url);
    return found == m_byURL.end() ? nullptr : found->second;
}

CDownload* CDownloadManager::Adopt(std::unique_ptr<CDownload> download)
{
    CDownload* listed = download.get();
    const std::string_view key = listed->m_url;
    if (CDownload* known = Find(key))
        return known; // the URL has its download already: the new one goes
    m_downloads.emplace(key, std::move(download));
    m_byURL.emplace(key, listed);
    // Listed first, then its state read: a change meanwhile is noted by the download itself.
    listed->m_listed.store(true);
    NotePolledState(listed, listed->GetStateValue());
    return listed;
}

bool CDownloadManager::NeedsPoll(int state)
{
    switch (state) {
    case DS_NOT_ON_DISK:
    case DS_STOPPED:
    case DS_COMPLETE:
    case DS_CANCELLED:
    case DS_DELETED:
    case DS_ERROR:
        return false;
    default:
        return true;
    }
}

void CDownloadManager::NotePolledState(CDownload* download, int state)
{
    if (!NeedsPoll(state))
        return; // the pass lets it go once it finds it so
    std::lock_guard<std::mutex> guard(m_polledLock);
    m_polled.insert(download);
}

CDownload* CDownloadManager::GetDownload(const IBPP::Database& db, const IBPP::Transaction& tr,
                                         const std::string& url, bool create, CDownloadRowWrites* writes, bool probe,
                                         const StoredEnclosure* stored)
{
    CDownload* download = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        download = Find(url);
        if (!download && !create)
            return nullptr;
    }
    if (!download) {
        const SNewDownloadType known = NewDownloadType(db, tr, url, writes, probe, stored);
        std::unique_ptr<CDownload> made = CreateDownload(url, known);
        bool listed = false;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            // Another thread may have made it meanwhile: then that one is the URL's.
            download = Find(url);
            if (!download) {
                download = Adopt(std::move(made));
                listed = true;
            }
        }
        // Its row is written outside the lock, so that the loads of other channels meanwhile find
        // and make their own downloads (the row's upsert meets a concurrent save of it in the row lock).
        if (listed)
            SaveRow(db, tr, download, writes, true);
    }
    // A length still unknown may have been stated by a channel since (a running transfer learns its
    // own); read outside the lock.
    if (download->GetContentLength() < 0 && !download->IsRunning()) {
        GuardStorage("Error attempting to fetch enclosure content length from database.", [&] {
            CQLTTransactionStatements statements(db, tr, false, writes != nullptr);
            IBPP::IStatement& st = statements.Get("SELECT MAX(ContentLength) FROM Enclosure WHERE EnclosureURL = ?");
            st.Set(1, url);
            st.Execute();
            int64_t length = -1;
            if (st.Fetch() && !st.Get(1, length) && length > 0)
                download->SetContentLength(length);
            st.Close();
        });
    }
    return download;
}

CDownload* CDownloadManager::LookupDownload(const IBPP::Database& db, const std::string& url, bool create, bool probe)
{
    const std::string context = "Error updating download [" + StripUrlUserInfo(url) + "] to database.";
    return GuardStorage(context, [&] {
        return RunTransaction([&] {
            IBPP::Transaction tr = NewWriteTransaction(db);
            tr->Start();
            CQLTTransactionStatements owner(db, tr, true);
            CDownloadRowWrites writes;
            CDownload* download = GetDownload(db, tr, url, create, &writes, probe);
            tr->Commit();
            ConfirmRows(writes);
            return download;
        });
    });
}

void CDownloadManager::LookupDownloads(const IBPP::Database& db, const std::vector<std::string>& urls, bool create,
                                       std::vector<CDownload*>& downloads, bool probe)
{
    downloads.assign(urls.size(), nullptr);
    // The downloads there are, in one read: a download found writes nothing (it may only read a length
    // a channel stated since).
    try {
        RunTransaction([&] {
            IBPP::Transaction tr = NewReadTransaction(db);
            tr->Start();
            CQLTTransactionStatements owner(db, tr, true);
            CDownloadRowWrites none; // (the thread's statements serve the reads)
            for (size_t i = 0; i < urls.size(); ++i)
                downloads[i] = GetDownload(db, tr, urls[i], false, &none);
            tr->Commit();
        });
    } catch (const std::exception&) {
        downloads.assign(urls.size(), nullptr);
    }
    // The others each on its own, as LookupDownload does: one that cannot be had costs no other its own.
    for (size_t i = 0; i < urls.size(); ++i) {
        if (downloads[i])
            continue;
        try {
            downloads[i] = LookupDownload(db, urls[i], create, probe);
        } catch (const std::exception&) {
            downloads[i] = nullptr;
        }
    }
}

bool CDownloadManager::ScheduleDownload(CDownload* download)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    try {
        download->UpdateStatus();
    } catch (...) {
        return false;
    }
    int state = download->GetStateValue();
    if (state == DS_COMPLETE || state == DS_SCHEDULED || state == DS_QUEUED || state == DS_CANCELLED)
        return true;
    download->SetState(DS_SCHEDULED);
    download->Notify(NOTIFY_DOWNLOAD_SCHEDULED);
    return true;
}

// The row of a download being queued says so at once, before any worker can start it: should the program
// end before the document stores the queued download, the next start still resumes it. Best effort and
// never waiting for a row another thread holds (the document's store of the queued event follows anyway).
void CDownloadManager::StoreQueuedRow(CDownload* download)
{
    CQLTDatabase* manager = GetQLTApp() ? GetQLTApp()->GetDatabaseManager() : nullptr;
    if (!manager)
        return;
    try {
        IBPP::Database db = manager->GetDatabase();
        IBPP::Transaction tr = IBPP::TransactionFactory(db, IBPP::amWrite, IBPP::ilReadCommitted, IBPP::lrNoWait);
        tr->Start();
        CQLTTransactionStatements owner(db, tr, true);
        CDownloadRowWrites writes;
        SaveDownload(db, tr, download, &writes);
        tr->Commit();
        ConfirmRows(writes);
    } catch (...) {
        // Left to the store that follows the queued event.
    }
}

bool CDownloadManager::QueueDownload(CDownload* download)
{
    // A download made without asking the network learns its type now, outside the lock.
    const int before = download->GetStateValue();
    if (download->GetContentType().empty() && (before == DS_NONE || before == DS_NOT_ON_DISK) &&
        !download->IsRunning() && IsOnline()) {
        std::string type, error;
        int64_t length = -1;
        ProbeContentType(download->GetURL(), type, length, error);
        if (!type.empty())
            download->SetContentType(type);
        if (length > 0 && download->GetContentLength() < 0)
            download->SetContentLength(length);
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    try {
        download->UpdateStatus();
    } catch (...) {
        return false;
    }
    switch (download->GetStateValue()) {
    case DS_NONE:
    case DS_NOT_ON_DISK:
    case DS_SCHEDULED:
    case DS_STOPPED:
    case DS_CANCELLED:
    case DS_ERROR:
        download->SetState(DS_QUEUED);
        StoreQueuedRow(download);
        // Announced before a worker can take it, so that its start and end come after it (a
        // transfer that fails at once would otherwise announce its failure first).
        download->Notify(NOTIFY_DOWNLOAD_QUEUED);
        m_taskPool.AddTask(download);
        break;
    default:
        break;
    }
    return true;
}

void CDownloadManager::CancelDownload(const IBPP::Database&, CDownload* download)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    int state = download->GetStateValue();
    if (state == DS_NOT_ON_DISK || state == DS_COMPLETE)
        return;
    try {
        m_taskPool.CancelTask(download);
    } catch (...) {
        return;
    }
    download->Notify(NOTIFY_DOWNLOAD_CHANGED);
}

void CDownloadManager::DeleteDownload(const IBPP::Database&, CDownload* download)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    int state = download->GetStateValue();
    if (state != DS_NOT_ON_DISK && state != DS_COMPLETE) {
        try {
            m_taskPool.CancelTask(download);
        } catch (...) {
            return;
        }
    }
    download->SetState(DS_DELETED);
    download->Notify(NOTIFY_DOWNLOAD_CHANGED);
}

void CDownloadManager::ResumeDownloads(const IBPP::Database&)
{
    if (!IsOnline())
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto& [url, download] : m_downloads) {
        int state = download->GetStateValue();
        if (state == DS_STOPPED || state == DS_QUEUED) {
            download->SetState(DS_QUEUED);
            download->Notify(NOTIFY_DOWNLOAD_QUEUED); // before a worker can take it
            m_taskPool.AddTask(download.get());
        }
    }
}

void CDownloadManager::GetAllDownloads(std::vector<CDownload*>& downloads)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto& [url, download] : m_downloads)
        downloads.push_back(download.get());
}

void CDownloadManager::StopAllDownloads()
{
    m_taskPool.CancelAll();
    std::vector<CDownload*> all;
    GetAllDownloads(all);
    for (CDownload* download : all)
        download->Notify(NOTIFY_DOWNLOAD_CHANGED);
}

void CDownloadManager::CancelAllDownloads(const IBPP::Database&)
{
    m_taskPool.CancelAllAndDelete();
    std::vector<CDownload*> all;
    GetAllDownloads(all);
    for (CDownload* download : all)
        download->Notify(NOTIFY_DOWNLOAD_CHANGED);
}

void CDownloadManager::StopTransfers()
{
    if (!m_transferThread.joinable())
        return;
    m_shuttingDown.store(true);
    m_taskPool.Stop();
    m_run.store(false);
    m_runSignal.notify_all();
    m_transferThread.join();
    m_transfersStopped = true;
}

void CDownloadManager::Shutdown(const IBPP::Database& db)
{
    StopTransfers();
    if (!m_transfersStopped)
        return;
    m_transfersStopped = false;

    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The downloads whose rows would change.
    std::vector<CDownload*> changed;
    for (auto it = m_downloads.begin(); it != m_downloads.end();) {
        CDownload* download = it->second.get();
        int state = download->GetStateValue();
        if (state != DS_NONE && state != DS_NOT_ON_DISK && state != DS_COMPLETE && state != DS_DELETED &&
            state != DS_ERROR) {
            try {
                download->Cancel(); // suspends: the manager is shutting down
            } catch (...) {
            }
        }
        state = download->GetStateValue();
        if (state != DS_NONE && state != DS_NOT_ON_DISK && state != DS_COMPLETE && state != DS_QUEUED &&
            state != DS_DELETED)
            download->SetState(DS_STOPPED);
        // A download whose change count says its row is current is not compared value by value.
        bool same = IsCurrent(download);
        try {
            if (!same)
                same = IsStored(download, RowValues(download));
        } catch (...) {
            // its save reports what fails
        }
        if (same) {
            m_byURL.erase(it->first);
            it = m_downloads.erase(it); // deleted while it is at hand
        } else {
            changed.push_back(download);
            ++it;
        }
    }
    // In batches, each its own transaction. A row that fails is reported and the batch goes on (the
    // engine undoes the failed statement alone); a batch that cannot commit is stored again row by
    // row, so one failure costs no other download its state.
    auto report = [](auto&& work) {
        try {
            work();
        } catch (const CException& e) {
            ReportException("CDownloadManager::Shutdown", e, 2);
        } catch (const std::exception& e) {
            ReportStdException("CDownloadManager::Shutdown", e, 2);
        }
    };
    constexpr size_t kBatch = 500;
    for (size_t first = 0; first < changed.size(); first += kBatch) {
        const size_t end = std::min(changed.size(), first + kBatch);
        CDownloadRowWrites writes;
        bool committed = false;
        try {
            IBPP::Transaction tr = NewWriteTransaction(db);
            tr->Start();
            CQLTTransactionStatements owner(db, tr, true);
            for (size_t i = first; i < end; ++i)
                report([&] { SaveDownload(db, tr, changed[i], &writes); });
            tr->Commit();
            committed = true;
        } catch (...) {
        }
        if (committed) {
            ConfirmRows(writes);
            continue;
        }
        for (size_t i = first; i < end; ++i)
            report([&] { UpdateDownload(db, changed[i]); });
    }
    {
        std::lock_guard<std::mutex> guardPolled(m_polledLock);
        m_polled.clear();
    }
    m_byURL.clear();
    m_downloads.clear();
    try {
        m_session.Stop();
    } catch (...) {
    }
    m_shuttingDown.store(false);
}

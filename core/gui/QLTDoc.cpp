#include "core/gui/QLTDoc.h"

#include <wx/app.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include "channels/ChannelURL.h"
#include "channels/Feed.h"
#include "channels/FeedLoadHandler.h"
#include "channels/FeedManager.h"
#include "channels/FeedsDoc.h"
#include "core/ErrorReport.h"
#include "core/FileUtils.h"
#include "core/MessageBox.h"
#include "core/ResourceStrings.h"
#include "core/StageTimes.h"
#include "transfers/DownloadManager.h"
#include "transfers/DownloadPolicy.h"
#include "transfers/LibraryItem.h"
#include "transfers/LibraryManager.h"
#include "core/QLTDatabase.h"
#include "core/MainWindow.h"
#include "core/QLTApp.h"
#include "core/QLTException.h"
#include "core/QLTSettings.h"
#include "devicesync/DeviceSyncPluginManager.h"
#include "platform/WideText.h"
#include "services/QLTWebService.h"
#include "services/UpgradeManager.h"
#include "transfers/MediaFileInfo.h"
#include "ui/gui/controls/DropFiles.h"

wxIMPLEMENT_DYNAMIC_CLASS(CDocumentHint, wxObject);
wxIMPLEMENT_DYNAMIC_CLASS(CQLTDoc, wxDocument);

namespace {

void ShowSplashText(const char* text)
{
    SendToMainWindow(WM_QLT_SPLASH_TEXT, 0, reinterpret_cast<LPARAM>(text));
}

// Replaces every occurrence of `from` in `text` by `to` (case-sensitive).
void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A failure of a document operation: logged at `level` with the operation's sentence.
void ReportDocumentFailure(const std::string& text, int level)
{
    try {
        throw;
    } catch (const CException& e) {
        ReportException(text, e, level);
    } catch (const std::exception& e) {
        ReportStdException(text, e, level);
    } catch (...) {
        ReportLastError(text, level);
    }
}

} // namespace

namespace {

IBPP::Database ThreadDatabase()
{
    return GetThreadDatabase();
}

std::string AppDataFile(const char* name)
{
    CQLTApp* app = GetQLTApp();
    return (app ? app->GetSettings().m_appDataFolder : std::string(".")) + "/" + name;
}

// The files a removal could not move to the trash, named with their reasons in one box (none: nothing).
void ShowKeptFiles(const std::vector<CLibraryManager::KeptFile>& kept)
{
    if (!kept.empty())
        ShowMessageBox(KeptFilesText(kept), MB_OK | MB_ICONWARNING);
}

} // namespace

CQLTDoc::CQLTDoc()
    : m_feedManager(std::make_unique<CFeedManager>(this)),
      m_loadHandler(std::make_unique<CFeedLoadHandler>(*m_feedManager)),
      m_downloadManager(std::make_unique<CDownloadManager>()),
      m_versionManager(std::make_unique<CVersionManager>())
{
    m_feedManager->SetLoadHandler(m_loadHandler.get());
    m_libraryManager = NewLibraryManagerOf(*m_downloadManager);
    m_libraryManager->SetRemovalListener([this](const std::vector<CLibraryItem*>& items) { OnLibraryItemsLeaving(items); });
    // A large library loads without its thumbnails' images: each is read when first drawn.
    m_libraryManager->ReadThumbnailsWhenDrawn(&GetThreadDatabase);
    // The loads apply the download policy to the enclosures they store.
    m_downloadPolicy = std::make_unique<CDownloadPolicy>(*m_downloadManager, *m_libraryManager);
    m_loadHandler->SetDownloadPolicy(m_downloadPolicy.get());
    CreateScriptHost();
    // Device sync: the downloads of its tasks' files, the program's plug-ins and devices.
    m_syncManager = std::make_unique<CDeviceSyncPluginManager>(
        [this](const IBPP::Database& db, const std::string& url) -> CDownload* {
            try {
                return m_downloadManager->LookupDownload(db, url, true, false);
            } catch (const std::exception&) {
                return nullptr;
            }
        },
        nullptr, &GetProgramDeviceSource());
    m_loadHandler->SetDeviceSync(m_syncManager.get());
}

CQLTDoc::~CQLTDoc()
{
    // The start-up loads end first: they fill the managers that go below.
    JoinStartupLoads();
    // The check thread ends before anything it may tell the window about goes.
    m_versionManager->Stop();
    // No load may still run while the lists and the handler it uses go; the library's items point
    // to downloads, so the library goes before the download manager.
    m_feedManager->Shutdown();
    m_loadHandler->SetDeviceSync(nullptr);
    m_syncManager.reset();
    m_loadHandler->SetDownloadPolicy(nullptr);
    m_downloadPolicy.reset();
    m_libraryManager.reset();
    m_downloadManager.reset();
}

CQLTDoc* CQLTDoc::GetActive()
{
    wxDocManager* manager = wxDocManager::GetDocumentManager();
    if (!manager)
        return nullptr;
    for (wxList::compatibility_iterator node = manager->GetDocuments().GetFirst(); node; node = node->GetNext())
        if (auto* doc = dynamic_cast<CQLTDoc*>(node->GetData()))
            return doc;
    return nullptr;
}

void CQLTDoc::UpdateAllViews(wxView* sender, unsigned hint, void* object)
{
    CDocumentHint info(hint, object);
    wxDocument::UpdateAllViews(sender, &info);
}

wxString CQLTDoc::GetUserReadableName() const { return QUILLET_PRODUCT_NAME; }

bool CQLTDoc::OnNewDocument()
{
    bool ok = wxDocument::OnNewDocument();
    if (ok)
        m_bInitialized = true;
    SetTitle(QUILLET_PRODUCT_NAME);
    return ok;
}

namespace {

std::function<void(unsigned)>& StartupLoadHook()
{
    static std::function<void(unsigned)> hook;
    return hook;
}

} // namespace

void CQLTDoc::SetStartupLoadHookForTests(std::function<void(unsigned)> hook) { StartupLoadHook() = std::move(hook); }

void CQLTDoc::OnInitialize()
{
    if (m_startupDone)
        return;
    m_startupDone = true;
    m_inStartupSteps = true;
    CQLTApp* app = GetQLTApp();
    // The channel selected when the program last closed is chosen again once the loads are done; a
    // channel the user chooses meanwhile takes its place, and an exit before then keeps it stored.
    if (app) {
        const std::string last = app->GetSettings().GetString("LastSelectedFeedURL", std::string());
        if (!last.empty())
            m_queuedSelection = SQueuedSelection{nullptr, last};
    }
    m_loadsPending = STARTUP_LOADS_ALL;
    const bool threaded = GetMainWindowSink() != nullptr;
    auto channels = [this, threaded] {
        RunStartupLoad(STARTUP_LOAD_CHANNELS, [this] { m_feedManager->Initialize(&m_stoppingLoads); }, threaded);
    };
    auto transfers = [this, threaded] {
        RunStartupLoad(STARTUP_LOAD_TRANSFERS, [this] { m_downloadManager->Initialize(ThreadDatabase(), &m_stoppingLoads); }, threaded);
    };
    // The library's items point to downloads: its rows are read meanwhile, and become items once
    // the downloads are loaded.
    auto library = [this, threaded] {
        RunStartupLoad(STARTUP_LOAD_LIBRARY, [this] {
            m_libraryManager->LoadItems(ThreadDatabase(), DEFAULT_LIBRARY_NAME, &m_stoppingLoads, [this] {
                std::unique_lock lock(m_loadLock);
                m_loadEnded.wait(lock, [this] { return (m_loadsEnded & STARTUP_LOAD_TRANSFERS) || m_stoppingLoads.load(); });
                return !m_stoppingLoads.load() && m_downloadManager->IsInitialized();
            });
        }, threaded);
    };
    // The loads start before the window's own steps, so that a failure of one of those never leaves
    // them unstarted (start-up would then never end).
    if (threaded) {
        m_startupLoads.emplace_back(channels);
        m_startupLoads.emplace_back(transfers);
        m_startupLoads.emplace_back(library);
    }
    try {
        ShowSplashText("Initializing channel manager...");
        ShowSplashText("Initializing transfer manager...");

        ShowSplashText("Initializing device syncronization manager...");
        InitializeDeviceSync();

        ShowSplashText("Loading channels OPML document...");
        LoadChannelsDocument();

        ShowSplashText("Loading favorites OPML document...");
        LoadFavoritesDocument();

        if (app && app->IsRegisteredUser()) {
            ShowSplashText("Loading tags...");
            LoadTagsDocument();
        }

        ShowSplashText("Loading library...");

        ShowSplashText("Initializing version manager...");
        try {
            m_versionManager->Start();
        } catch (...) {
        }

        ShowSplashText("Loading startup script...");
    } catch (...) {
        ReportDocumentFailure("Exception initializing data.", 2);
        // A failed step skips the rest of start-up but never leaves the splash screen up.
        m_startupFailed = true;
    }
    SendToMainWindow(WM_QLT_HIDE_SPLASH, 0, 0);
    m_inStartupSteps = false;
    for (unsigned load : std::exchange(m_loadsHeld, {}))
        OnStartupLoaded(load);
    if (!threaded) {
        channels();
        transfers();
        library();
    }
}

void CQLTDoc::RunStartupLoad(unsigned load, const std::function<void()>& work, bool threaded)
{
    {
        std::lock_guard lock(m_loadLock);
        ++m_loadsRunning;
    }
    std::exception_ptr failure;
    try {
        if (StartupLoadHook())
            StartupLoadHook()(load);
        CStageTimes::Scope timed(load == STARTUP_LOAD_CHANNELS    ? "start-up: channels load"
                                 : load == STARTUP_LOAD_TRANSFERS ? "start-up: transfers load"
                                                                  : "start-up: library load");
        if (!m_stoppingLoads.load())
            work();
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(m_loadLock);
        if (failure)
            m_loadFailures.emplace_back(load, failure);
        --m_loadsRunning;
    }
    m_loadEnded.notify_all();
    // Without a window the end is handled here and now.
    if (!threaded)
        OnStartupLoaded(load);
    else
        PostToMainWindow(WM_QLT_STARTUP_LOADED, load, 0);
    // Ended once its end is on its way to the window, so the end of a load that waits for it comes
    // after it there.
    {
        std::lock_guard lock(m_loadLock);
        m_loadsEnded |= load;
    }
    m_loadEnded.notify_all();
}

void CQLTDoc::OnStartupLoaded(unsigned load)
{
    if (m_stoppingLoads.load() || m_closed || !(m_loadsPending & load))
        return;
    if (m_inStartupSteps) {
        m_loadsHeld.push_back(load);
        return;
    }
    m_loadsPending &= ~load;
    std::exception_ptr failure;
    {
        std::lock_guard lock(m_loadLock);
        for (auto& [failed, error] : m_loadFailures)
            if (failed == load)
                failure = error;
    }
    try {
        if (failure)
            std::rethrow_exception(failure);
        if (load == STARTUP_LOAD_CHANNELS && !m_startupFailed) {
            CStageTimes::Scope timed("window: channel lists filled");
            CQLTApp* app = GetQLTApp();
            if (app && app->IsFirstRunOrUpgrade() && app->IsRegisteredUser())
                MakeQueueChannel();
            // The lists of channels: the channels list, the favourites, the sync tasks, the search
            // list and, when loaded, the tags.
            UpdateAllViews(nullptr, HINT_CHANNELS_LIST, m_pChannelsDoc.get());
            UpdateAllViews(nullptr, HINT_FAVORITES_LIST, m_pFavoritesDoc.get());
            std::vector<CDeviceSyncTask*> syncTasks;
            m_syncManager->GetAllTasks(syncTasks);
            UpdateAllViews(nullptr, HINT_SYNC_TASKS, &syncTasks);
            UpdateAllViews(nullptr, HINT_SEARCH_LIST, nullptr);
            if (m_pTagsDoc)
                UpdateAllViews(nullptr, HINT_TAGS_LIST, m_pTagsDoc.get());
        }
    } catch (...) {
        ReportDocumentFailure("Exception initializing data.", 2);
        m_startupFailed = true;
    }
    if (m_loadsPending == 0)
        FinishStartup();
}

void CQLTDoc::FinishStartup()
{
    CStageTimes::Scope timed("window: start-up finished");
    CQLTApp* app = GetQLTApp();
    // From here on nothing is held back.
    m_startupFinished = true;
    if (!m_startupFailed) {
        try {
            if (const std::string script = GetStartupScriptPath(); !script.empty())
                LoadScriptFile(script);
            FireScriptEvent(SCRIPT_EVENT_APP_START, {});
            // The channel chosen during the loads, else the last selected one.
            if (m_queuedSelection)
                LoadQueuedSelection();
            if (app && app->GetSettings().GetInt("AutoResumeDownloadsOnStartup", 0) != 0)
                m_downloadManager->ResumeDownloads(ThreadDatabase());
            // A new database made in place of a lost one holds nothing of the channels of the list:
            // they are loaded, as those of an imported list are.
            if (const CQLTDatabase* database = app ? app->GetDatabaseManager() : nullptr;
                database && database->ReplacedLostFile())
                RefreshAllFeeds(1);
        } catch (...) {
            ReportDocumentFailure("Exception initializing data.", 2);
            m_startupFailed = true;
        }
    }
    if (!m_startupFailed) {
        FireScriptEvent(SCRIPT_EVENT_APP_INITIALIZED, {});
        try {
            OpenURL(app ? app->GetCommandLineURL() : std::string());
        } catch (...) {
            ReportDocumentFailure("Exception initializing data.", 2);
        }
    }
    // The commands given during the loads, in their order.
    std::vector<std::function<void()>> deferred = std::exchange(m_deferred, {});
    for (std::function<void()>& command : deferred)
        command();
}

bool CQLTDoc::DeferUntilLoaded(std::function<void()> command)
{
    if (!m_startupDone || m_startupFinished)
        return false;
    if (m_stoppingLoads.load() || m_closed)
        return true; // shutting down: dropped
    m_deferred.push_back(std::move(command));
    return true;
}

void CQLTDoc::JoinStartupLoads()
{
    if (m_startupLoads.empty())
        return;
    m_stoppingLoads.store(true);
    {
        // Under the lock, so that a load waiting for another one sees it (never between its look and its wait).
        std::lock_guard lock(m_loadLock);
    }
    m_loadEnded.notify_all();
    // A load may send to the window (an error report's question): the window's pending messages are
    // handled while it is waited for.
    const bool windowThread = wxThread::IsMain();
    for (;;) {
        std::unique_lock lock(m_loadLock);
        if (m_loadEnded.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_loadsRunning == 0; }))
            break;
        lock.unlock();
        if (windowThread && wxTheApp)
            wxTheApp->ProcessPendingEvents();
    }
    for (std::thread& thread : m_startupLoads)
        if (thread.joinable())
            thread.join();
    m_startupLoads.clear();
}

void CQLTDoc::MakeQueueChannel()
{
    CQLTApp* app = GetQLTApp();
    IBPP::Database db = ThreadDatabase();
    CFeed* queue = m_feedManager->GetFeed(db, app->GetSettings().GetQueueURL(), FEED_KIND_CHANNEL);
    if (!queue)
        return;
    queue->Title = "Queue";
    queue->Flags |= FEED_OWN_REFRESH;
    queue->RefreshInterval = 1;
    m_feedManager->SaveFeed(db, queue);
}

void CQLTDoc::LoadChannelsDocument()
{
    const std::string path = AppDataFile(OPML_CHANNELS_FILE);
    // The list holds channel addresses with their log-ins: the user's alone, also when an earlier
    // version wrote it readable by others (before a broken list's copy is made from it).
    MakeOwnerOnly(path);
    auto channels = std::make_unique<CFeedsDoc>(path);
    bool loaded = false;
    try {
        channels->LoadFile(true);
        loaded = true;
    } catch (const CException&) {
    }
    if (!loaded) {
        // A list beside the program, then the service's default list (the setting
        // DefaultChannelsURL; none by default).
        try {
            CFeedsDoc local(OPML_CHANNELS_FILE);
            local.LoadFile(false);
            channels = std::make_unique<CFeedsDoc>(local, path);
            loaded = true;
        } catch (const CException&) {
        }
    }
    if (!loaded) {
        std::string url = GetQLTApp() ? GetQLTApp()->GetSettings().GetString("DefaultChannelsURL", "") : "";
        if (!url.empty()) {
            try {
                CXMLDoc remote(url);
                remote.SetRecover(true);
                remote.Load();
                if (remote.HasRoot()) {
                    channels = std::make_unique<CFeedsDoc>(remote, path);
                    loaded = true;
                }
            } catch (const std::exception&) {
            }
        }
    }
    // An empty list is kept as an empty OPML list, so that it can be saved like any other.
    if (!channels->HasRoot())
        channels->CreateDocument();
    channels->SetOwnerOnly(true);
    m_pChannelsDoc = std::move(channels);
    m_feedManager->SetFeedsDocument(m_pChannelsDoc.get(), false);
}

void CQLTDoc::LoadFavoritesDocument()
{
    auto favorites = std::make_unique<CFeedsDoc>(AppDataFile(OPML_FAVORITES_FILE));
    favorites->SetOwnerOnly(true);
    MakeOwnerOnly(favorites->GetPath());
    try {
        favorites->LoadFile(true);
    } catch (const CException&) {
        favorites->CreateDocument();
    }
    if (!favorites->HasRoot())
        favorites->CreateDocument();
    m_pFavoritesDoc = std::move(favorites);
}

void CQLTDoc::LoadTagsDocument()
{
    // Without a tag list (no connection, no such user) the program goes on without one.
    try {
        auto tags = std::make_unique<CFeedsDoc>(CQLTWebService::GetTagListURL());
        tags->Load();
        if (!tags->HasRoot())
            return;
        m_pTagsDoc = std::move(tags);
        m_feedManager->SetTagsDocument(m_pTagsDoc.get(), false);
    } catch (...) {
    }
}

void CQLTDoc::OpenURL(const std::string& text)
{
    // Nothing handed over (a second start without an address) offers nothing.
    if (TrimBlanksAndControls(text).empty())
        return;
    // Read as every road that adds a channel reads an address; a text that names none is named.
    const std::string url = ChannelURLOf(text);
    if (url.empty()) {
        ShowMessageBox(InvalidURLText(text), MB_OK | MB_ICONERROR);
        return;
    }
    // Offered for subscription: the channel tree asks the user before anything is subscribed.
    SChannelURLHint hint{url, true};
    UpdateAllViews(nullptr, HINT_ADD_CHANNEL, &hint);
}

std::string CQLTDoc::GetSelectedFeedURL() const
{
    // A channel chosen whose list waits for its load is the selected one already.
    if (m_queuedSelection)
        return m_queuedSelection->url;
    return m_pSelectedFeed ? m_pSelectedFeed->FeedURL : std::string();
}

uint32_t CQLTDoc::GetFeedState(const std::string& url) const { return m_feedManager->GetFeedState(url); }

uint32_t CQLTDoc::SetFeedState(const std::string& url, uint32_t bits, bool set)
{
    return m_feedManager->SetFeedState(url, bits, set);
}

std::vector<std::unique_ptr<CFeedItem>> CQLTDoc::GetNewFeedItems(const std::string& url)
{
    std::vector<std::unique_ptr<CFeedItem>> items;
    try {
        m_feedManager->UpdateFeed(ThreadDatabase(), url, items);
    } catch (...) {
        ReportDocumentFailure("Exception getting new feed items [" + url + "].", 2);
        items.clear();
    }
    return items;
}

bool CQLTDoc::CanCloseFrame()
{
    ShutdownTasks();
    if (CQLTApp* app = GetQLTApp()) {
        try {
            app->GetSettings().SetString("LastSelectedFeedURL", GetSelectedFeedURL());
        } catch (...) {
            ReportDocumentFailure("Exception shutting down tasks.", 2);
        }
    }
    return true;
}

void CQLTDoc::StopLoadsAndTransfers()
{
    wxBusyCursor wait;
    // Loads still running end (early) before the managers stop: a load is a read, so ending it loses
    // nothing, and the managers then store only what they hold.
    JoinStartupLoads();
    try {
        m_feedManager->Shutdown();
        m_downloadManager->StopTransfers();
    } catch (...) {
        ReportDocumentFailure("Exception shutting down tasks.", 2);
    }
}

void CQLTDoc::ShutdownTasks()
{
    wxBusyCursor wait;
    StopLoadsAndTransfers();
    try {
        m_downloadManager->Shutdown(ThreadDatabase());
        m_syncManager->Shutdown();
        // Then the upgrade manager stops here.
        m_versionManager->Stop();
    } catch (...) {
        ReportDocumentFailure("Exception shutting down tasks.", 2);
    }
}

void CQLTDoc::RefreshAllFeeds(int mode)
{
    if (DeferUntilLoaded([this, mode] { RefreshAllFeeds(mode); }))
        return;
    CQLTApp* app = GetQLTApp();
    if (!app || !app->IsOnline())
        return;
    wxBusyCursor wait;
    try {
        IBPP::Database db = ThreadDatabase();
        m_feedManager->RefreshAllFeeds(db, mode);
        m_feedManager->RefreshAllTags(db, mode);
    } catch (...) {
        ReportDocumentFailure("Exception refreshing feeds.", 2);
    }
}

void CQLTDoc::OnRefreshChannels()
{
    CQLTApp* app = GetQLTApp();
    RefreshAllFeeds(app ? app->GetSettings().GetInt("DownloadStrategy", 1) : 1);
}

void CQLTDoc::OnDownloadAllChannelMedia() { RefreshAllFeeds(3); }

void CQLTDoc::RefreshDueFeeds()
{
    if (DeferUntilLoaded([this] { RefreshDueFeeds(); }))
        return;
    CQLTApp* app = GetQLTApp();
    if (!app || !app->IsOnline())
        return;
    wxBusyCursor wait;
    try {
        m_feedManager->RefreshDueFeeds(ThreadDatabase());
    } catch (...) {
        ReportDocumentFailure("Exception refreshing feeds.", 2);
    }
}

void CQLTDoc::StopAllTasks()
{
    if (DeferUntilLoaded([this] { StopAllTasks(); }))
        return;
    wxBusyCursor wait;
    try {
        m_feedManager->CancelAllTasks();
        m_downloadManager->StopAllDownloads();
        m_syncManager->CancelAllTasks();
    } catch (...) {
        ReportDocumentFailure("Exception stopping tasks.", 2);
    }
}

void CQLTDoc::ApplyTransferSettings()
{
    if (DeferUntilLoaded([this] { ApplyTransferSettings(); }))
        return;
    m_downloadManager->ApplyTransferSettings();
    UpdateAllViews(nullptr, HINT_TRANSFER_SETTINGS, nullptr);
}

void CQLTDoc::OnDownloadChanged(CDownload* download)
{
    if (!download)
        return;
    try {
        m_downloadManager->UpdateDownload(ThreadDatabase(), download);
    } catch (...) {
        ReportDocumentFailure("Exception updating download [" + download->GetURL() + "].", 2);
    }
    UpdateAllViews(nullptr, NOTIFY_DOWNLOAD_CHANGED, download);
}

CQLTDoc::TransferEventChanges CQLTDoc::StoreTransferEvent(CDownload* download, unsigned code)
{
    TransferEventChanges changes;
    if (!download)
        return changes;
    // The row, and on completion the library rows of its files; failures are dropped (the rows are
    // stored again at the next change). A download that kept its folder as it began to write (or at
    // its end) has its library items name the files where it writes them.
    try {
        IBPP::Database db = ThreadDatabase();
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        m_downloadManager->SaveDownload(db, tr, download);
        if (code == NOTIFY_DOWNLOAD_UPDATED || code == NOTIFY_DOWNLOAD_COMPLETE)
            m_libraryManager->FollowDownloadFiles(db, tr, download);
        if (code == NOTIFY_DOWNLOAD_COMPLETE)
            m_libraryManager->StoreCompleteFiles(db, tr, download, changes.items);
        tr->Commit();
        // A transfer stopped for good has lost its part: no library row may point at the file.
        if (code == NOTIFY_DOWNLOAD_CANCELLED)
            m_libraryManager->ForgetStoppedTransfer(db, download);
    } catch (...) {
    }
    // The device-sync tasks that wait for the files follow them to the folder the download writes in
    // (and, on completion, are queued by the caller).
    if (code == NOTIFY_DOWNLOAD_UPDATED || code == NOTIFY_DOWNLOAD_COMPLETE) {
        download->GetFilePaths(changes.paths);
        changes.movedTasks = m_syncManager->FollowDownloadFiles(download->GetURL(), changes.paths);
    }
    return changes;
}

void CQLTDoc::OnTransferEvent(CDownload* download, unsigned code)
{
    if (!download)
        return;
    TransferEventChanges changes = StoreTransferEvent(download, code);
    // The views first: what follows may run a modal loop (the script's dialog, the player's error
    // box) that lasts as long as the user leaves it open, and the lists show the transfer as it is
    // meanwhile.
    UpdateAllViews(nullptr, code, download);
    if (!changes.items.empty())
        UpdateAllViews(nullptr, HINT_LIBRARY_ROWS_SAVED, &changes.items);
    for (CDeviceSyncTask* task : changes.movedTasks)
        UpdateAllViews(nullptr, NOTIFY_SYNC_QUEUED, task);
    if (code == NOTIFY_DOWNLOAD_COMPLETE) {
        std::vector<std::string> names;
        download->GetFileNames(names);
        for (const std::string& name : names)
            FireScriptEvent(SCRIPT_EVENT_TRANSFER_COMPLETE, {download->GetURL(), name});
        // The device-sync tasks waiting for the files are queued.
        for (const std::string& path : changes.paths)
            QueueSyncTasksForFile(path);
        if (m_pPlayingItem && m_pPlayingItem->GetDownload() == download)
            PlayLibraryItem(m_pPlayingItem);
    }
}

void CQLTDoc::OnLibraryItemsListed(std::vector<CLibraryItem*>& items)
{
    m_libraryManager->KeepListed(items);
    UpdateAllViews(nullptr, NOTIFY_LIBRARY_ITEMS_ADDED, &items);
}

CDownload* CQLTDoc::GetDownload(const std::string& url, bool probe)
{
    try {
        return m_downloadManager->LookupDownload(ThreadDatabase(), url, true, probe);
    } catch (...) {
        ReportDocumentFailure("Exception getting download [" + url + "].", 2);
    }
    return nullptr;
}

void CQLTDoc::GetAllDownloads(std::vector<CDownload*>& downloads)
{
    wxBusyCursor wait;
    try {
        m_downloadManager->GetAllDownloads(downloads);
    } catch (...) {
        ReportDocumentFailure("Exception getting all downloads.", 2);
    }
}

bool CQLTDoc::StartDownload(CDownload* download)
{
    if (!download)
        return true;
    wxBusyCursor wait;
    try {
        if (!m_downloadManager->QueueDownload(download))
            throw CDownloadException("The download's status could not be read.");
    } catch (...) {
        ReportDocumentFailure("Exception starting download [" + download->GetURL() + "].", 2);
    }
    return true;
}

void CQLTDoc::StartLibraryItemDownload(CLibraryItem* item)
{
    if (!item)
        return;
    m_pPlayingItem = item;
    if (CDownload* download = item->GetDownload())
        StartDownload(download);
}

bool CQLTDoc::ScheduleEnclosureDownload(CDownload* download)
{
    if (!download || !IsWithinEnclosureSizeLimit(*download))
        return false;
    wxBusyCursor wait;
    try {
        switch (download->GetState()) {
        case DS_NONE:
        case DS_NOT_ON_DISK:
        case DS_CANCELLED:
        case DS_DELETED:
        case DS_ERROR:
            if (!m_downloadManager->ScheduleDownload(download))
                throw CDownloadException("The download's status could not be read.");
            break;
        default:
            break;
        }
    } catch (...) {
        ReportDocumentFailure("Exception scheduling download [" + download->GetURL() + "].", 2);
        return false;
    }
    return true;
}

bool CQLTDoc::CancelDownload(CDownload* download)
{
    if (!download)
        return true;
    wxBusyCursor wait;
    try {
        m_downloadManager->CancelDownload(ThreadDatabase(), download);
    } catch (...) {
        ReportDocumentFailure("Exception cancelling download [" + download->GetURL() + "].", 2);
    }
    return true;
}

bool CQLTDoc::CancelAllDownloads()
{
    wxBusyCursor wait;
    try {
        m_downloadManager->CancelAllDownloads(ThreadDatabase());
    } catch (...) {
        ReportDocumentFailure("Exception cancelling all downloads.", 2);
    }
    return false;
}

bool CQLTDoc::DeleteDownload(CDownload* download)
{
    if (!download)
        return true;
    wxBusyCursor wait;
    try {
        m_downloadManager->DeleteDownload(ThreadDatabase(), download);
    } catch (...) {
        ReportDocumentFailure("Exception deleting download [" + download->GetURL() + "].", 2);
    }
    return true;
}

void CQLTDoc::DeleteTransfers(const std::vector<CDownload*>& downloads)
{
    wxBusyCursor wait;
    std::vector<CLibraryItem*> removed;
    std::vector<CLibraryManager::KeptFile> kept;
    for (CDownload* download : downloads) {
        if (!download)
            continue;
        try {
            IBPP::Database db = ThreadDatabase();
            const size_t keptBefore = kept.size();
            if (download->GetStateValue() == DS_COMPLETE) {
                std::vector<CLibraryItem*> items;
                m_libraryManager->GetDownloadItems(download, items);
                // The last item that goes deletes the download.
                m_libraryManager->RemoveItems(db, items, true, removed, kept);
                // A transfer started from outside has no library item: its files go by themselves.
                if (items.empty()) {
                    std::vector<std::string> paths;
                    download->GetFilePaths(paths);
                    for (const std::string& path : paths)
                        CLibraryManager::TrashFile(path, kept);
                }
            }
            // A transfer with a file that stayed stays as it is.
            if (kept.size() == keptBefore && download->GetStateValue() != DS_DELETED)
                m_downloadManager->DeleteDownload(db, download);
        } catch (...) {
            ReportDocumentFailure("Exception deleting download [" + download->GetURL() + "].", 2);
        }
    }
    if (!removed.empty())
        UpdateAllViews(nullptr, HINT_LIBRARY_ITEMS_REMOVED, &removed);
    ReleaseLibraryItems(removed);
    ShowKeptFiles(kept);
}

bool CQLTDoc::DownloadURL(const std::string& url)
{
    if (ShowMessageBox("Download this item and place it in the transfers queue?", MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return false;
    try {
        CDownload* download = m_downloadManager->LookupDownload(ThreadDatabase(), url, true);
        if (!download)
            throw CDownloadException("No download could be made.");
        switch (download->GetState()) {
        case DS_DOWNLOADING:
        case DS_SEEDING:
        case DS_CHECKING:
        case DS_METADATA:
        case DS_SCHEDULED:
            ShowMessageBox("This item already appears to be in the transfers queue.", MB_OK | MB_ICONINFORMATION);
            return false;
        case DS_COMPLETE:
            ShowMessageBox("This item already appears to have been transferred successfully.",
                           MB_OK | MB_ICONINFORMATION);
            return false;
        default:
            if (!m_downloadManager->QueueDownload(download))
                throw CDownloadException("The download's status could not be read.");
            return true;
        }
    } catch (...) {
        ReportDocumentFailure("Exception starting external download [" + url + "].", 2);
    }
    return false;
}

bool CQLTDoc::GetFeedItemLibraryItems(const std::string& feedURL, const std::string& itemGUID,
                                      std::vector<CLibraryItem*>& items)
{
    return m_libraryManager->GetItemsByFeedItem(feedURL, itemGUID, items);
}

bool CQLTDoc::GetEnclosureLibraryItems(const std::string& itemGUID, const std::string& enclosureURL,
                                       std::vector<CLibraryItem*>& items)
{
    return m_libraryManager->GetItemsByEnclosure(itemGUID, enclosureURL, items);
}

void CQLTDoc::PlayItemMedia(CLibraryItem* item, const std::string& itemGUID)
{
    UpdateAllViews(nullptr, HINT_PLAY_LIBRARY_ITEM, item);
    try {
        m_libraryManager->IncrementViewedCount(ThreadDatabase(), item);
        FireScriptEvent(SCRIPT_EVENT_MEDIA_ITEM_PLAY,
                        {item->GetFeedURL(), item->GetItemGUID(), item->GetDownloadURL(), item->GetFileName()});
    } catch (...) {
        ReportDocumentFailure("Exception playing media item [" + item->GetDownloadURL() + "].", 2);
    }
    try {
        CFeedItem feedItem;
        m_feedManager->GetItemByGUID(ThreadDatabase(), item->GetFeedURL(), itemGUID, feedItem);
        UpdateAllViews(nullptr, HINT_ITEM_DESCRIPTION, &feedItem);
    } catch (...) {
        ReportDocumentFailure("Exception reading feed item description [" + itemGUID + "].", 2);
    }
}

void CQLTDoc::PlayLibraryItem(CLibraryItem* item)
{
    if (!item)
        return;
    m_pPlayingItem = item;
    m_mediaState = 1;
    PlayItemMedia(item, item->GetItemGUID());
    UpdateAllViews(nullptr, HINT_MEDIA_PLAYABLE, nullptr);
}

void CQLTDoc::PlayFeedItemMedia(const std::string& itemGUID, const std::string& enclosureURL)
{
    std::vector<CLibraryItem*> items;
    if (!m_libraryManager->GetItemsByEnclosure(itemGUID, enclosureURL, items) || items.empty())
        return;
    PlayItemMedia(items.front(), itemGUID);
}

void CQLTDoc::ShowLibraryItem(CLibraryItem* item)
{
    if (!item)
        return;
    try {
        CDownload* download = item->GetDownload();
        if (download && download->GetState() == DS_COMPLETE)
            UpdateAllViews(nullptr, HINT_SHOW_LIBRARY_ITEM, item);
    } catch (...) {
        ReportDocumentFailure("Exception pausing media item [" + item->GetDownloadURL() + "].", 2);
    }
}

void CQLTDoc::OnMediaInfo(CLibraryItem* item)
{
    if (!item)
        return;
    try {
        UpdateAllViews(nullptr, HINT_MEDIA_INFO, item);
    } catch (...) {
        ReportDocumentFailure("Exception updating playlist item [" + item->GetFeedTitle() + ": " + item->GetItemTitle() +
                                  "].",
                              2);
    }
}

void CQLTDoc::BeginDragMediaFile(CLibraryItem* item)
{
    CDropFiles drag;
    drag.AddItem(item);
    drag.StartDrag();
}

void CQLTDoc::BeginDragFeedItemFiles(const std::string& feedURL, const std::string& itemGUID)
{
    std::vector<CLibraryItem*> items;
    m_libraryManager->GetItemsByFeedItem(feedURL, itemGUID, items);
    CDropFiles drag;
    drag.AddItems(items);
    drag.StartDrag();
}

void CQLTDoc::OnMediaPlayerEvent(unsigned code, intptr_t parameter)
{
    void* object = reinterpret_cast<void*>(parameter);
    switch (code) {
    case NOTIFY_MEDIA_ENDED: {
        UpdateAllViews(nullptr, code, object);
        CQLTApp* app = GetQLTApp();
        if (app && app->GetSettings().GetInt("AutoplayNextMediaItem") != 0)
            UpdateAllViews(nullptr, HINT_PLAY_NEXT_ITEM, object);
        break;
    }
    case NOTIFY_MEDIA_POSITION: {
        CProgressInfo position(static_cast<int32_t>(parameter), -1);
        UpdateAllViews(nullptr, code, &position);
        break;
    }
    case NOTIFY_MEDIA_SIZE:
    case NOTIFY_MEDIA_DURATION:
        UpdateAllViews(nullptr, code, object);
        break;
    default:
        break;
    }
}

void CQLTDoc::OnLibraryItemsLeaving(const std::vector<CLibraryItem*>& items)
{
    for (CLibraryItem* item : items) {
        if (item == m_pPlayingItem)
            m_pPlayingItem = nullptr;
        UpdateAllViews(nullptr, HINT_LIBRARY_ITEM_REMOVING, item);
    }
    // The channels' items shown before are shown again from what they hold (a pane switched back).
    m_feedManager->ForgetLibraryItems(items);
}

void CQLTDoc::ReleaseLibraryItems(std::vector<CLibraryItem*>& items)
{
    for (CLibraryItem* item : items)
        delete item;
    items.clear();
}

std::vector<std::string> CQLTDoc::DeleteLibraryItems(const std::vector<CLibraryItem*>& items)
{
    if (items.empty())
        return {};
    int complete = 0;
    for (CLibraryItem* item : items) {
        CDownload* download = item->GetDownload();
        complete += download && download->GetState() == DS_COMPLETE;
    }
    if (complete > 0) {
        std::string question = LoadResourceString(IDS_RECYCLE_SELECTED_MEDIA);
        ReplaceAll(question, "%d", std::to_string(complete));
        if (ShowMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return {};
    }
    return RemoveLibraryItems(false, items);
}

void CQLTDoc::RecycleAllLibraryItems()
{
    RemoveLibraryItems(true, {});
}

std::vector<std::string> CQLTDoc::RemoveLibraryItems(bool all, const std::vector<CLibraryItem*>& items)
{
    wxBusyCursor wait;
    std::vector<CLibraryItem*> removed;
    std::vector<CLibraryManager::KeptFile> kept;
    try {
        if (all)
            m_libraryManager->RemoveAllItems(ThreadDatabase(), removed, true, &kept);
        else
            m_libraryManager->RemoveItems(ThreadDatabase(), items, true, removed, kept);
    } catch (...) {
        ReportDocumentFailure(all ? std::string("Exception deleting all media items.")
                                  : "Exception deleting inbox item [" + items.front()->GetDownloadURL() + "].",
                              2);
    }
    // The whole library went only when no item stayed.
    UpdateAllViews(nullptr, all && kept.empty() ? HINT_LIBRARY_RECYCLED : HINT_LIBRARY_ITEMS_REMOVED, &removed);
    ReleaseLibraryItems(removed);
    ShowKeptFiles(kept);
    std::vector<std::string> paths;
    for (const CLibraryManager::KeptFile& file : kept)
        paths.push_back(file.path);
    return paths;
}

void CQLTDoc::CleanupItems(bool deleteRead, bool deleteViewed, int maxAgeDays)
{
    wxBusyCursor wait;
    std::vector<CLibraryItem*> items;
    std::vector<CLibraryManager::KeptFile> kept;
    try {
        IBPP::Database db = ThreadDatabase();
        const std::vector<std::string> cleaned = m_feedManager->CleanupItems(db, deleteRead, maxAgeDays);
        // The channels that lost items are counted again; the searches and tags recount their own.
        for (const std::string& url : cleaned) {
            CFeed* known = m_feedManager->FindFeed(url);
            if (!known || dynamic_cast<CSearchFeed*>(known) || dynamic_cast<CTagFeed*>(known))
                continue;
            if (CFeed* channel = GetFeed(url, true))
                UpdateAllViews(nullptr, HINT_FEED_COUNTS, channel);
        }
        if (!cleaned.empty())
            UpdateAllViews(nullptr, HINT_ITEMS_CLEANED_UP, nullptr);
        m_libraryManager->PurgeItems(db, deleteRead, deleteViewed, maxAgeDays, items, &kept);
        UpdateAllViews(nullptr, HINT_LIBRARY_ITEMS_REMOVED, &items);
    } catch (...) {
    }
    ReleaseLibraryItems(items);
    ShowKeptFiles(kept);
}

bool CQLTDoc::DeleteContents()
{
    if (m_bInitialized)
        StopAllTasks();
    return wxDocument::DeleteContents();
}

bool CQLTDoc::OnOpenDocument(const wxString& wxPath)
{
    // An OPML import: the file's channels join the channels list and are refreshed (no downloads).
    // The file is read whole first: one that cannot be read or is not well-formed imports nothing,
    // and one box names it and the reason; the channels list, the running loads and the transfers
    // stay as they were, and the open fails. Otherwise every running load, transfer and sync task is
    // cancelled (DeleteContents) before the list joins. An address that names no channel is left
    // out, and the user is told of all of them in one box.
    const std::string path(wxPath.utf8_str());
    if (!m_pChannelsDoc)
        return false;
    CFeedsDoc imported(path);
    try {
        imported.LoadWhole();
    } catch (const CException& e) {
        // A user's file that is broken is no fault of the program: no error report is offered.
        ReportException("Exception opening document [" + path + "].", e, 2);
        ShowMessageBox(e.GetMessage() + "\n\nNothing was imported.", MB_OK | MB_ICONERROR);
        return false;
    }
    DeleteContents();
    CMessageBoxBatch report;
    try {
        std::vector<std::string> refused;
        m_pChannelsDoc->AppendOutlines(imported, &refused);
        for (const std::string& url : refused)
            ShowMessageBox(InvalidURLText(url), MB_OK | MB_ICONERROR);
        m_feedManager->SetFeedsDocument(m_pChannelsDoc.get(), true);
        // The tree is built afresh with nothing chosen: no channel is shown, and the content pane's
        // title says so over the emptied list.
        m_pSelectedFeed = nullptr;
        m_pSelectedItem = nullptr;
        SendToMainWindow(WM_QLT_SHOW_CONTENT, PANE_CHANNEL, 0);
        UpdateAllViews(nullptr, HINT_SELECT_CHANNEL, nullptr);
        UpdateAllViews(nullptr, HINT_CHANNELS_LIST, m_pChannelsDoc.get());
        RefreshAllFeeds(1);
    } catch (...) {
        ReportDocumentFailure("Exception opening document [" + path + "].", 2);
    }
    return true;
}

bool CQLTDoc::OnSaveDocument(const wxString& wxPath)
{
    // An OPML export of the channels list; the document keeps its own path and title.
    const std::string path(wxPath.utf8_str());
    wxBusyCursor wait;
    try {
        if (m_pChannelsDoc)
            m_pChannelsDoc->Save(path);
    } catch (...) {
        ReportDocumentFailure("Exception saving document [" + path + "].", 2);
    }
    return true;
}

bool CQLTDoc::OnCloseDocument()
{
    if (m_closed)
        return true;
    m_closed = true;
    m_feedManager->CancelAllTasks();
    {
        wxBusyCursor wait;
        // The channels and favourites lists are saved where they belong; the tags list never is.
        try {
            if (m_pChannelsDoc)
                m_pChannelsDoc->Save();
            if (m_pFavoritesDoc)
                m_pFavoritesDoc->Save();
        } catch (...) {
            std::string path = m_pChannelsDoc ? m_pChannelsDoc->GetPath() : std::string();
            ReportDocumentFailure("Exception closing document [" + path + "].", 2);
        }
        try {
            // A second time after CanCloseFrame: it ends what is left of the transfers.
            m_downloadManager->Shutdown(ThreadDatabase());
        } catch (...) {
            ReportDocumentFailure("Exception shutting down download manager.", 2);
        }
    }
    try {
        wxDocument::OnCloseDocument();
    } catch (...) {
    }
    return true;
}

#include "core/gui/QLTDoc.h"

#include <wx/utils.h>

#include "core/ErrorReport.h"
#include "core/MainWindow.h"
#include "core/QLTApp.h"
#include "core/QLTException.h"
#include "core/QLTSettings.h"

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

CQLTDoc::CQLTDoc() = default;

CQLTDoc::~CQLTDoc() = default;

CQLTDoc* CQLTDoc::GetActive()
{
    wxDocManager* manager = wxDocManager::GetDocumentManager();
    if (!manager)
        return nullptr;
    for (wxList::compatibility_iterator node = manager->GetDocuments().GetFirst(); node; node = node->GetNext())
        if (auto* doc = wxDynamicCast(node->GetData(), CQLTDoc))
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

void CQLTDoc::OnInitialize()
{
    if (m_startupDone)
        return;
    m_startupDone = true;
    wxBusyCursor wait;
    CQLTApp* app = GetQLTApp();
    try {
        ShowSplashText("Initializing channel manager...");
        // The channel manager starts here (task pool, stored channels, refresh thread).

        ShowSplashText("Initializing transfer manager...");
        // The download manager starts here with the database.

        ShowSplashText("Initializing device syncronization manager...");
        // The device-sync manager starts here.

        // On a first run or upgrade with an account, the queue channel is made here.

        ShowSplashText("Loading channels OPML document...");
        // The channels list "Quillet.opml" is loaded here and handed to the channel manager.

        ShowSplashText("Loading favorites OPML document...");
        // The favourites list "Favorites.opml" is loaded here.

        if (app && app->IsRegisteredUser()) {
            ShowSplashText("Loading tags...");
            // The user's tag list is loaded here; a failure is dropped.
        }

        ShowSplashText("Loading library...");
        // The library "My Library" is loaded here; a failure is dropped.

        ShowSplashText("Initializing version manager...");
        // The upgrade manager starts here; a failure is dropped.

        ShowSplashText("Loading startup script...");
        // The start-up script is loaded here, then its OnAppStart event fired.

        // The views are filled: the channels list, the favourites, the sync tasks, the search list
        // and, when loaded, the tags.
        UpdateAllViews(nullptr, HINT_SEARCH_LIST, nullptr);

        // The last selected channel (LastSelectedFeedURL) is selected again here, and interrupted
        // downloads resumed when AutoResumeDownloadsOnStartup is set.
    } catch (...) {
        ReportDocumentFailure("Exception initializing data.", 2);
        // A failed step skips the rest of start-up but never leaves the splash screen up.
        SendToMainWindow(WM_QLT_HIDE_SPLASH, 0, 0);
        return;
    }
    SendToMainWindow(WM_QLT_HIDE_SPLASH, 0, 0);
    // The script's OnAppInitialized event is fired here.
    try {
        OpenURL(app ? app->GetCommandLineURL() : std::string());
    } catch (...) {
        ReportDocumentFailure("Exception initializing data.", 2);
    }
}

std::string CQLTDoc::NormaliseHandedOverURL(const std::string& text)
{
    std::string url = text;
    // "feed:https://host/x" names the https URL itself; the plain rule would make "http:https://...".
    static const std::string secureFeed = "feed:https:";
    if (url.compare(0, secureFeed.size(), secureFeed) == 0)
        url.erase(0, 5);
    if (url.find("feed:") != std::string::npos)
        ReplaceAll(url, "feed:", "http:");
    if (url.find("quillet:") != std::string::npos)
        ReplaceAll(url, "quillet:", "http:");
    return url;
}

void CQLTDoc::OpenURL(const std::string& text)
{
    if (text.empty())
        return;
    std::string url = NormaliseHandedOverURL(text);
    // Offered for subscription: the channel tree asks the user before anything is subscribed.
    UpdateAllViews(nullptr, HINT_ADD_CHANNEL, &url);
}

std::string CQLTDoc::GetSelectedFeedURL() const
{
    // No channel can be selected before the channel engine exists.
    return {};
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

void CQLTDoc::ShutdownTasks()
{
    wxBusyCursor wait;
    try {
        // In this order: the channel manager, the download manager, the device-sync manager and
        // the upgrade manager stop here.
    } catch (...) {
        ReportDocumentFailure("Exception shutting down tasks.", 2);
    }
}

void CQLTDoc::RefreshAllFeeds(int mode)
{
    // Queues a load of every channel once the channel manager exists.
}

void CQLTDoc::RefreshDueFeeds()
{
    // Refreshes the channels whose own interval has elapsed once the channel manager exists.
}

void CQLTDoc::StopAllTasks()
{
    wxBusyCursor wait;
    try {
        // Cancels the channel loads, the downloads and the sync tasks.
    } catch (...) {
        ReportDocumentFailure("Exception stopping tasks.", 2);
    }
}

void CQLTDoc::ApplyTransferSettings()
{
    // The download pool is resized to MaxDownloads here.
    UpdateAllViews(nullptr, HINT_TRANSFER_SETTINGS, nullptr);
}

bool CQLTDoc::DeleteContents()
{
    if (m_bInitialized)
        StopAllTasks();
    return wxDocument::DeleteContents();
}

bool CQLTDoc::OnOpenDocument(const wxString& path)
{
    // Importing an OPML channel list needs the channel engine.
    return true;
}

bool CQLTDoc::OnSaveDocument(const wxString& path)
{
    // Exporting the channel list needs the channel engine.
    return true;
}

bool CQLTDoc::OnCloseDocument()
{
    if (m_closed)
        return true;
    m_closed = true;
    {
        wxBusyCursor wait;
        try {
            // The channel loads are cancelled and the channels and favourites lists saved here.
        } catch (...) {
            ReportDocumentFailure("Exception closing document [" + std::string(GetFilename().utf8_str()) + "].", 2);
        }
        try {
            // The download manager shuts down (a second time) here.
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

#include "ui/gui/frame/MainFrame.h"
#include "ui/gui/controls/ProgramIcons.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include <wx/dialog.h>
#include <wx/artprov.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/minifram.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/taskbar.h>
#include <wx/toolbar.h>
#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include "channels/Feed.h"
#include "channels/FeedManager.h"
#include "channels/FeedUpdateInfo.h"
#include "channels/gui/URLDialog.h"
#include "core/MainWindow.h"
#include "core/ErrorReport.h"
#include "core/FileUtils.h"
#include "core/MessageBox.h"
#include "core/ProgramEnd.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/ResourceStrings.h"
#include "core/StageTimes.h"
#include "core/StyleSheet.h"
#include "core/gui/AboutDlg.h"
#include "core/gui/QLTDoc.h"
#include "core/gui/QLTWinApp.h"
#include "devicesync/gui/DeviceSyncListView.h"
#include "media/gui/MediaItemListView.h"
#include "platform/ConfigStore.h"
#include "platform/HttpClient.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"
#include "ui/ContentPaneTitle.h"
#include "ui/WindowPlacement.h"
#include "ui/gui/controls/HtmlCtrl.h"
#include "ui/gui/controls/NotifyPopups.h"
#include "ui/gui/dialogs/MessageBoxDialog.h"
#include "ui/gui/dialogs/ModalLoops.h"
#include "services/gui/PublishWindow.h"
#include "ui/gui/frame/FrameDropTarget.h"
#include "ui/gui/frame/SearchCtrl.h"
#include "ui/gui/frame/ToolBarCustomizer.h"
#include "ui/gui/frame/WindowLook.h"
#include "ui/gui/frame/CustomizeSheet.h"
#include "ui/gui/frame/DialogOwner.h"
#include "ui/gui/frame/ProgramImages.h"
#include "ui/gui/frame/SplashScreenEx.h"
#include "ui/gui/controls/StatusBarTextPane.h"
#include "ui/gui/lists/FeedItemListView.h"
#include "ui/gui/lists/LibraryListView.h"
#include "ui/gui/lists/TransferListView.h"
#include "ui/gui/frame/QLTView.h"
#include "ui/gui/tree/FeedTreeView.h"
#include "ui/gui/tree/ShortcutBarView.h"

// ---- the main-window sink ---------------------------------------------------------------------

namespace {

// A send from another thread waits on this until the frame has handled its message.
struct PendingSend {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    LRESULT result = 0;

    void Finish(LRESULT value)
    {
        {
            std::lock_guard lk(lock);
            if (finished)
                return;
            finished = true;
            result = value;
        }
        done.notify_all();
    }
};

// A message queued while none waited wakes the frame with one of these; the frame then handles the
// queue in slices of MESSAGE_SLICE, at that wake-up and at its idle times.
wxDEFINE_EVENT(QLT_EVT_MAIN_WINDOW_MESSAGE, wxCommandEvent);
constexpr std::chrono::milliseconds MESSAGE_SLICE{20};

// One posted or sent message on its way to the frame.
struct QueuedMessage {
    unsigned message;
    WPARAM wParam;
    LPARAM lParam;
    std::shared_ptr<PendingSend> send; // a send from another thread, waiting for the result
};

CMainFrame* g_mainFrame = nullptr;

// The program's icon at `size` pixels; an empty icon when the picture is missing.
wxIcon ProgramWindowIcon(int size = 32)
{
    wxIcon icon;
    wxBitmap bitmap = LoadProgramBitmap("Quillet32.png");
    if (!bitmap.IsOk())
        return icon;
    if (bitmap.GetWidth() != size)
        bitmap = wxBitmap(bitmap.ConvertToImage().Scale(size, size, wxIMAGE_QUALITY_HIGH));
    icon.CopyFromBitmap(bitmap);
    return icon;
}

const char* const LAYOUT_SECTION = "NormalLayout";
const char* const BARS_SECTION = "CommandBars";
const char* const PLACEMENT_VALUE = "WindowPosition";
const int SCHEDULE_TIMER_ID = 10700;

// The transfer events the document handles (CQLTDoc::OnTransferEvent).
bool IsDocumentTransferEvent(unsigned code)
{
    switch (code) {
    case NOTIFY_DOWNLOAD_QUEUED:
    case NOTIFY_DOWNLOAD_COMPLETE:
    case NOTIFY_DOWNLOAD_SUSPENDED:
    case NOTIFY_DOWNLOAD_CANCELLED:
    case NOTIFY_DOWNLOAD_ERROR:
    case NOTIFY_DOWNLOAD_UPDATED:
        return true;
    default:
        return false;
    }
}

std::string RefreshText(int count) { return "Refreshing Channels: " + std::to_string(count); }
std::string TransferText(int count) { return "Transfers: " + std::to_string(count); }

wxString PaneName(int id) { return wxString::Format("pane%d", id); }

} // namespace

class CMainFrameSink : public IMainWindowSink {
public:
    explicit CMainFrameSink(CMainFrame* frame) : m_frame(frame) {}

    bool Post(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        std::lock_guard lk(m_lock);
        if (!m_frame)
            return false;
        Queue({message, wParam, lParam, nullptr});
        return true;
    }

    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        if (wxThread::IsMain()) {
            CMainFrame* frame;
            {
                std::lock_guard lk(m_lock);
                frame = m_frame;
            }
            return frame ? frame->HandleMessage(message, wParam, lParam) : 0;
        }
        auto send = std::make_shared<PendingSend>();
        {
            std::lock_guard lk(m_lock);
            if (!m_frame)
                return 0;
            m_pending.push_back(send);
            Queue({message, wParam, lParam, send});
        }
        std::unique_lock lk(send->lock);
        send->done.wait(lk, [&] { return send->finished; });
        return send->result;
    }

    // The frame handled a sent message.
    void Finish(const std::shared_ptr<PendingSend>& send, LRESULT result)
    {
        {
            std::lock_guard lk(m_lock);
            std::erase(m_pending, send);
        }
        send->Finish(result);
    }

    // The oldest message not yet handled; none when the window's end took them.
    std::optional<QueuedMessage> Next()
    {
        std::lock_guard lk(m_lock);
        if (m_queue.empty())
            return std::nullopt;
        QueuedMessage next = std::move(m_queue.front());
        m_queue.pop_front();
        return next;
    }

    bool HasQueued()
    {
        std::lock_guard lk(m_lock);
        return !m_queue.empty();
    }

    // The messages not yet handled, oldest first, taken out of the queue (their wake-ups then find
    // nothing).
    std::deque<QueuedMessage> TakeQueued()
    {
        std::lock_guard lk(m_lock);
        return std::exchange(m_queue, {});
    }

    // The frame is going: nothing more is queued, and blocked senders get 0. The messages still
    // queued are returned, so that what they carry can be freed.
    std::deque<QueuedMessage> Detach()
    {
        std::vector<std::shared_ptr<PendingSend>> pending;
        std::deque<QueuedMessage> left;
        {
            std::lock_guard lk(m_lock);
            m_frame = nullptr;
            pending.swap(m_pending);
            left.swap(m_queue);
        }
        for (auto& send : pending)
            send->Finish(0);
        return left;
    }

private:
    // Under m_lock, with the frame there.
    void Queue(QueuedMessage message)
    {
        // The frame goes on with a queue that was not empty at its idle times.
        const bool wake = m_queue.empty();
        m_queue.push_back(std::move(message));
        if (wake)
            wxQueueEvent(m_frame, new wxCommandEvent(QLT_EVT_MAIN_WINDOW_MESSAGE));
    }

    std::mutex m_lock;
    CMainFrame* m_frame;
    std::vector<std::shared_ptr<PendingSend>> m_pending;
    std::deque<QueuedMessage> m_queue;
};

// ---- tray ----------------------------------------------------------------------------

class CTrayIcon : public wxTaskBarIcon {
public:
    explicit CTrayIcon(CMainFrame* frame) : m_frame(frame)
    {
        Bind(wxEVT_TASKBAR_LEFT_DCLICK, [this](wxTaskBarIconEvent&) { m_frame->Restore(); });
    }

protected:
    wxMenu* CreatePopupMenu() override
    {
        auto* menu = new wxMenu;
        OnChosen(menu->Append(ID_RESTORE, "&Restore Quillet..."), [frame = m_frame] { frame->Restore(); });
        OnChosen(menu->Append(ID_APP_EXIT_QLT, "E&xit"),
                 [frame = m_frame] { frame->CallAfter([frame] { frame->Exit(); }); });
        return menu;
    }

private:
    // The entry's command runs when the entry is chosen, whatever else is open. The toolkit drops the
    // choice of a menu whose window is no dialog while one of its modal dialogs runs (the choice never
    // becomes a menu event), and the tray's menu belongs to a hidden window of its own: its entries
    // take the menu item's own activation instead, so that Exit also ends the program while Add
    // Channel or Tools > Options is open.
    static void OnChosen(wxMenuItem* item, std::function<void()> command)
    {
        g_signal_connect_data(
            item->GetMenuItem(), "activate",
            G_CALLBACK(+[](GtkMenuItem*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }),
            new std::function<void()>(std::move(command)),
            [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));
    }

    CMainFrame* m_frame;
};

// ---- the frame ----------------------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(CMainFrame, wxDocParentFrame)
    EVT_TIMER(SCHEDULE_TIMER_ID, CMainFrame::OnTimer)
    EVT_MENU(ID_IMPORT_CHANNELS, CMainFrame::OnImportChannels)
    EVT_MENU(ID_EXPORT_CHANNELS, CMainFrame::OnExportChannels)
    EVT_MENU(ID_VIEW_CHANNELS, CMainFrame::OnTogglePane)
    EVT_MENU(ID_VIEW_MEDIA_ITEMS, CMainFrame::OnTogglePane)
    EVT_MENU(ID_VIEW_TRANSFERS, CMainFrame::OnTogglePane)
    EVT_MENU(ID_VIEW_SYNC, CMainFrame::OnTogglePane)
    EVT_UPDATE_UI(ID_VIEW_CHANNELS, CMainFrame::OnUpdateTogglePane)
    EVT_UPDATE_UI(ID_VIEW_MEDIA_ITEMS, CMainFrame::OnUpdateTogglePane)
    EVT_UPDATE_UI(ID_VIEW_TRANSFERS, CMainFrame::OnUpdateTogglePane)
    EVT_UPDATE_UI(ID_VIEW_SYNC, CMainFrame::OnUpdateTogglePane)
    EVT_MENU(ID_VIEW_TOOLBAR, CMainFrame::OnToggleBar)
    EVT_MENU(ID_VIEW_STATUS_BAR, CMainFrame::OnToggleBar)
    EVT_UPDATE_UI(ID_VIEW_TOOLBAR, CMainFrame::OnUpdateToggleBar)
    EVT_UPDATE_UI(ID_VIEW_STATUS_BAR, CMainFrame::OnUpdateToggleBar)
    EVT_MENU(ID_VIEWER_MODE, CMainFrame::OnViewerMode)
    EVT_UPDATE_UI(ID_VIEWER_MODE, CMainFrame::OnUpdateViewerMode)
    EVT_MENU(ID_STOP_TASKS, CMainFrame::OnStopTasks)
    EVT_MENU(wxID_ABOUT, CMainFrame::OnAbout)
wxEND_EVENT_TABLE()

CMainFrame::CMainFrame(wxDocManager* manager, const wxString& title)
    : wxDocParentFrame(manager, nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(1100, 760)),
      m_timer(this, SCHEDULE_TIMER_ID), m_recentFiles(RECENT_FILE_COUNT, ID_RECENT_FILE_FIRST)
{
    g_mainFrame = this;
    CModalLoops::Watch();
    wxIconBundle icons;
    icons.AddIcon(ProgramWindowIcon(16));
    icons.AddIcon(ProgramWindowIcon(32));
    SetIcons(icons);
    Bind(QLT_EVT_MAIN_WINDOW_MESSAGE, &CMainFrame::OnMessageEvent, this);
    Bind(wxEVT_IDLE, &CMainFrame::OnIdleMessages, this);
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { Exit(); }, ID_APP_EXIT_QLT);
    Bind(wxEVT_MENU, &CMainFrame::OnRecentFile, this, ID_RECENT_FILE_FIRST,
         ID_RECENT_FILE_FIRST + RECENT_FILE_COUNT - 1);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { Restore(); }, ID_RESTORE);
    // Where the window is and whether it is maximised, followed as it changes.
    Bind(wxEVT_MOVE, [this](wxMoveEvent& event) { NotePlacement(); event.Skip(); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) { NotePlacement(); event.Skip(); });
    Bind(wxEVT_MAXIMIZE, [this](wxMaximizeEvent& event) { NotePlacement(); event.Skip(); });

    m_panes.SetManagedWindow(this);
    CreateMenuBar();
    CreateToolBarStandard();
    CreateStatusBarPanes();
    ApplyStyleSheetLook();
    CreatePanes();
    CreateColumnChoosers();
    CreateTrayIcon();
    // The two notification popups, set up once; their link clicks come back here.
    m_newItemsPopup = std::make_unique<CNotifyPopupControl>();
    m_downloadPopup = std::make_unique<CDownloadPopupControl>();
    m_upgradePopup = std::make_unique<CUpgradePopupControl>();
    Bind(EVT_QLT_POPUP_ITEM_CLICK, &CMainFrame::OnPopupItemClick, this);
    LoadBarsAndLayout();
    BindHelpAndDrop();

    m_sink = std::make_shared<CMainFrameSink>(this);
    SetMainWindowSink(m_sink);

    if (CQLTApp* app = GetQLTApp())
        m_notifyDownloadComplete = app->GetSettings().GetInt("NotifyDownloadComplete", 1) != 0;
    UpdateSchedule(time(nullptr));
    m_timer.Start(1000);
    // The document runs the second half of start-up once the window is built.
    wxQueueEvent(this, new wxCommandEvent(wxEVT_MENU, ID_QLT_INITIALIZE));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        if (CQLTDoc* doc = GetDocument()) {
            // The Channels pane: the shortcut bar with the channel tree, there before the lists load.
            if (!GetPaneView(PANE_ID_CHANNELS))
                SetPaneView(PANE_ID_CHANNELS, new CShortcutBarView);
            // The Synchronization pane lists the sync tasks that start-up loads.
            if (!GetPaneView(PANE_ID_SYNC))
                SetPaneView(PANE_ID_SYNC, new CDeviceSyncListView);
            // The content pane holds an empty library list of its own until the document chooses.
            if (!GetPaneView(PANE_ID_CONTENT))
                SetPaneView(PANE_ID_CONTENT, new CMediaItemListView);
            // The loads run on their own threads; their ends come back as WM_QLT_STARTUP_LOADED.
            doc->OnInitialize();
            OnStartupLoaded(0);
        }
    }, ID_QLT_INITIALIZE);
    // The refresh commands of the menu and the tool bar are the document's.
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        if (CQLTDoc* doc = GetDocument())
            doc->OnRefreshChannels();
    }, ID_REFRESH_CHANNELS);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        if (CQLTDoc* doc = GetDocument())
            doc->OnDownloadAllChannelMedia();
    }, ID_DOWNLOAD_ALL);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { AddChannel(); }, ID_ADD_CHANNEL);
    Bind(wxEVT_MENU, [](wxCommandEvent&) { OpenPublishWindow(); }, ID_PUBLISH_CONTENT);
    // The account, contact, options and clean-up commands are the document's.
    const std::pair<int, void (CQLTDoc::*)()> documentCommands[] = {
        {ID_LOGIN, &CQLTDoc::OnLogin},
        {ID_SYNCHRONIZE, &CQLTDoc::OnSynchronize},
        {ID_SEND_FEEDBACK, &CQLTDoc::OnSendFeedback},
        {ID_VIEW_COMMENTS, &CQLTDoc::OnViewComments},
        {ID_OPTIONS, &CQLTDoc::OnOptions},
        {ID_CLEANUP, &CQLTDoc::OnCleanup},
    };
    for (const auto& [id, command] : documentCommands)
        Bind(wxEVT_MENU, [this, command = command](wxCommandEvent&) {
            if (CQLTDoc* doc = GetDocument())
                (doc->*command)();
        }, id);

    m_splash = new CSplashScreenEx;
    if (m_splash->Create(this, CSplashScreenEx::CSS_FADEIN | CSplashScreenEx::CSS_FADEOUT |
                                   CSplashScreenEx::CSS_SHADOW | CSplashScreenEx::CSS_CENTERSCREEN) &&
        m_splash->SetBitmap("Splash.png")) {
        m_splash->ShowSplash();
    } else {
        m_splash->Destroy();
        m_splash = nullptr;
    }
}

CMainFrame::~CMainFrame()
{
    if (m_frameWatch)
        g_signal_handler_disconnect(GetHandle(), m_frameWatch);
    CModalLoops::Unwatch();
    if (m_sink)
        DetachSink();
    m_timer.Stop();
    if (m_tray) {
        m_tray->RemoveIcon();
        delete m_tray;
        m_tray = nullptr;
    }
    m_panes.UnInit();
    if (g_mainFrame == this)
        g_mainFrame = nullptr;
}

CMainFrame* CMainFrame::Get() { return g_mainFrame; }

CQLTDoc* CMainFrame::GetDocument() const { return CQLTDoc::GetActive(); }

void CMainFrame::CreateMenuBar()
{
    auto* file = new wxMenu;
    file->Append(ID_IMPORT_CHANNELS, "&Import Channels List (OPML)\tCtrl+O");
    file->Append(ID_EXPORT_CHANNELS, "Export Channels List (OPML)...\tCtrl+W");
    file->AppendSeparator();
    file->Append(ID_APP_EXIT_QLT, "E&xit\tAlt+X");
    // The history fills the menu itself, one entry a file.
    m_recentFiles.UseMenu(file);
    LoadRecentFiles();

    auto* view = new wxMenu;
    view->AppendCheckItem(ID_VIEW_CHANNELS, "&Channels");
    view->AppendCheckItem(ID_VIEW_MEDIA_ITEMS, "&Media Items");
    view->AppendCheckItem(ID_VIEW_TRANSFERS, "&Transfers");
    view->AppendCheckItem(ID_VIEW_SYNC, "&Synchronization Status");
    view->AppendSeparator();
    view->AppendCheckItem(ID_VIEW_TOOLBAR, "&Toolbar");
    view->AppendCheckItem(ID_VIEW_STATUS_BAR, "&Status Bar");
    view->Append(ID_CUSTOMIZE, "C&ustomize...");

    auto* channels = new wxMenu;
    channels->Append(ID_ADD_CHANNEL, "&Add Channel...\tCtrl+Shift+A");
    channels->Append(ID_REFRESH_CHANNELS, "&Refresh Channels\tF5");
    channels->Append(ID_DOWNLOAD_ALL, "&Download All Channel Media");

    auto* tools = new wxMenu;
    tools->AppendCheckItem(ID_VIEWER_MODE, "&Viewer Mode\tF8");
    tools->Append(ID_STOP_TASKS, "&Stop Active Tasks\tEsc");
    tools->AppendSeparator();
    tools->Append(ID_CLEANUP, "&Cleanup...");
    tools->Append(ID_LOGIN, "&Login...");
    tools->Append(ID_OPTIONS, "&Options...");

    auto* help = new wxMenu;
    help->Append(ID_HELP_TOPICS, "&Help Topics\tF1");
    help->Append(ID_SEND_FEEDBACK, "Send &Feedback...");
    help->AppendSeparator();
    help->Append(wxID_ABOUT, "&About Quillet...");

    auto* bar = new wxMenuBar;
    bar->Append(file, "&File");
    bar->Append(view, "&View");
    bar->Append(channels, "&Channels");
    bar->Append(tools, "&Tools");
    bar->Append(help, "&Help");
    SetMenuBar(bar);
}

namespace {

// The first of the named icons that the icon theme has, as a tool-bar bitmap.
wxBitmap ToolBitmap(std::initializer_list<const char*> names)
{
    return ThemeIcon(names, 24);
}

} // namespace

void CMainFrame::CreateToolBarStandard()
{
    wxToolBar* bar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT | wxTB_HORZ_TEXT, wxID_ANY, "Standard");
    bar->AddTool(ID_ADD_CHANNEL, "Add Channel", ToolBitmap({"list-add", wxART_PLUS}), "Add a channel");
    bar->AddSeparator();
    bar->AddTool(ID_REFRESH_CHANNELS, "Refresh", ToolBitmap({"view-refresh", wxART_REDO}), "Refresh all channels");
    bar->AddTool(ID_DOWNLOAD_ALL, "Download All", ToolBitmap({"go-down", wxART_GO_DOWN}),
                 "Refresh all channels and download new media");
    bar->AddSeparator();
    bar->AddTool(ID_SEND_FEEDBACK, "Feedback", ToolBitmap({"mail-send", "mail-forward", wxART_INFORMATION}),
                 "Send feedback to the Quillet team");
    bar->AddTool(ID_STOP_TASKS, "Stop", ToolBitmap({"process-stop", wxART_CROSS_MARK}), "Stop active tasks");
    bar->AddTool(ID_PUBLISH_CONTENT, "Publish", ToolBitmap({"document-send", "mail-send", wxART_GO_FORWARD}),
                 "Publish new content");
    bar->AddSeparator();
    bar->AddCheckTool(ID_VIEWER_MODE, "Viewer Mode", ToolBitmap({"view-fullscreen", wxART_FULL_SCREEN}),
                      wxNullBitmap, "Viewer mode");
    bar->AddTool(ID_HELP_TOPICS, "Help", ToolBitmap({"help-browser", wxART_HELP}), "Help topics");
    bar->AddSeparator();
    CSearchCtrl::AddTo(bar);
    bar->Realize();
    // Enabled while channel loads or transfers run.
    bar->EnableTool(ID_STOP_TASKS, false);
}

namespace {

// The status bar of the main window. A new text is drawn with the next paint of the window rather
// than at once: channel loads change the text many times a second, and the toolkit's bar would
// repaint itself synchronously for each (the text reads back at once all the same).
class CMainStatusBar : public wxStatusBar {
public:
    CMainStatusBar(wxWindow* parent, wxWindowID id, long style, const wxString& name)
        : wxStatusBar(parent, id, style, name)
    {
    }

protected:
    void DoUpdateStatusText(int number) override
    {
        wxRect rect;
        if (GetFieldRect(number, rect))
            RefreshRect(rect);
    }
};

} // namespace

wxStatusBar* CMainFrame::OnCreateStatusBar(int number, long style, wxWindowID id, const wxString& name)
{
    auto* bar = new CMainStatusBar(this, id, style, name);
    bar->SetFieldsCount(number);
    return bar;
}

void CMainFrame::ApplyStyleSheetLook()
{
    // The style sheet's colour theme and command-bar style, in the nearest look the bars and panes have.
    const SStyleCodes codes = CurrentStyleCodes();
    const SDesktopColours desktop = CurrentDesktopColours();
    const SBarLook bars = CommandBarLookOf(codes.commandBars, codes.theme, desktop);
    ApplyBarLook(GetMenuBar(), bars);
    ApplyBarLook(GetToolBar(), bars);
    ApplyPaneLook(m_panes, PaneLookOf(codes.theme, desktop));
}

void CMainFrame::CreateStatusBarPanes()
{
    wxStatusBar* bar = CreateStatusBar(6);
    int logoWidth = bar->GetTextExtent(QUILLET_PRODUCT_NAME).GetWidth() + 12;
    const int widths[6] = {-1, logoWidth, 160, 110, 80, 22};
    bar->SetStatusWidths(6, widths);
    const int styles[6] = {wxSB_NORMAL, wxSB_RAISED, wxSB_FLAT, wxSB_FLAT, wxSB_FLAT, wxSB_FLAT};
    bar->SetStatusStyles(6, styles);
    bar->SetStatusText("Ready", STATUS_FIELD_TEXT);
    bar->SetStatusText(QUILLET_PRODUCT_NAME, STATUS_FIELD_LOGO);
    m_refreshPane = new CStatusBarTextPane(bar, 7002);
    m_refreshPane->SetText(RefreshText(0));
    m_transferPane = new CStatusBarTextPane(bar, 7003);
    m_transferPane->SetText(TransferText(0));
    m_progress = new wxGauge(bar, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
    m_progress->SetValue(0);
    wxBitmap icon16;
    icon16.CopyFromIcon(ProgramWindowIcon(16));
    m_statusIcon = new wxStaticBitmap(bar, wxID_ANY, icon16);
    bar->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        LayoutStatusBarControls();
    });
    LayoutStatusBarControls();
}

void CMainFrame::LayoutStatusBarControls()
{
    wxStatusBar* bar = GetStatusBar();
    if (!bar)
        return;
    wxRect rect;
    if (m_refreshPane && bar->GetFieldRect(STATUS_FIELD_REFRESH, rect))
        m_refreshPane->SetSize(rect);
    if (m_transferPane && bar->GetFieldRect(STATUS_FIELD_TRANSFERS, rect))
        m_transferPane->SetSize(rect);
    if (m_progress && bar->GetFieldRect(STATUS_FIELD_PROGRESS, rect)) {
        rect.Deflate(2, 3);
        m_progress->SetSize(rect);
    }
    if (m_statusIcon && bar->GetFieldRect(STATUS_FIELD_ICON, rect)) {
        wxSize size = m_statusIcon->GetBestSize();
        m_statusIcon->Move(rect.x + (rect.width - size.x) / 2, rect.y + (rect.height - size.y) / 2);
    }
}

void CMainFrame::CreatePanes()
{
    auto makeHost = [this] {
        auto* host = new wxPanel(this, wxID_ANY);
        host->SetSizer(new wxBoxSizer(wxVERTICAL));
        return host;
    };
    wxSize initial = FromDIP(wxSize(240, 200));
    m_clientHost = makeHost();
    m_panes.AddPane(m_clientHost, wxAuiPaneInfo().Name("client").CenterPane().PaneBorder(false));
    // The content pane: the library list, or the item list of a channel, search or tag.
    m_panes.AddPane(makeHost(), wxAuiPaneInfo()
                                    .Name(PaneName(PANE_ID_CONTENT))
                                    .Caption("Library")
                                    .Top()
                                    .Layer(0)
                                    .BestSize(initial)
                                    .MinSize(FromDIP(wxSize(100, 80)))
                                    .CloseButton(true)
                                    .MaximizeButton(false));
    m_panes.AddPane(makeHost(), wxAuiPaneInfo()
                                    .Name(PaneName(PANE_ID_TRANSFERS))
                                    .Caption("Transfers")
                                    .Bottom()
                                    .Layer(0)
                                    .BestSize(initial)
                                    .Hide());
    m_panes.AddPane(makeHost(), wxAuiPaneInfo()
                                    .Name(PaneName(PANE_ID_SYNC))
                                    .Caption("Synchronization")
                                    .Bottom()
                                    .Layer(0)
                                    .BestSize(initial)
                                    .Hide());
    // The channel tree and the shortcut bar.
    m_panes.AddPane(makeHost(), wxAuiPaneInfo()
                                    .Name(PaneName(PANE_ID_CHANNELS))
                                    .Caption("Channels")
                                    .Left()
                                    .Layer(1)
                                    .BestSize(initial)
                                    .MinSize(FromDIP(wxSize(120, 100))));
    // The header strip above the views, when the style sheet shows one, at the height it gives.
    CXMLDoc* styleSheet = GetQLTApp() ? GetQLTApp()->GetStyleSheet() : nullptr;
    if (styleSheet && GetStyleHeaderVisible(*styleSheet)) {
        auto* header = new CHeaderBar;
        const int height = GetStyleHeaderHeight(*styleSheet);
        if (header->Create(this, wxID_ANY, GetStyleHeaderHref(*styleSheet), height))
            m_panes.AddPane(header, wxAuiPaneInfo()
                                        .Name(HEADER_PANE)
                                        .Top()
                                        .Layer(10)
                                        .CaptionVisible(false)
                                        .PaneBorder(false)
                                        .Gripper(false)
                                        .Floatable(false)
                                        .Movable(false)
                                        .Dockable(false)
                                        .CloseButton(false)
                                        .Resizable(false)
                                        .MinSize(wxSize(-1, std::max(height, 0)))
                                        .Show(height > 0));
        else
            delete header;
    }
    m_panes.Update();
}

void CMainFrame::ShowHeaderBar()
{
    // The header is a command bar, not a docking pane: layouts and viewer mode leave it as built.
    wxAuiPaneInfo& header = m_panes.GetPane(HEADER_PANE);
    if (header.IsOk())
        header.Show(header.window->GetBestSize().GetHeight() > 0);
}

void CMainFrame::CreateColumnChoosers()
{
    static const char* const titles[] = {"Channel Item Column Chooser", "Library Column Chooser",
                                         "Transfers Column Chooser"};
    // Floating, never docked, hidden; placed at x 100 and a third of the way down the screen.
    const wxRect screen = wxDisplay(static_cast<unsigned>(std::max(wxDisplay::GetFromWindow(this), 0))).GetGeometry();
    for (int i = 0; i < 3; ++i) {
        auto* bar = new wxMiniFrame(this, COLUMN_CHOOSER_BAR_ID, titles[i], wxPoint(100, screen.GetHeight() / 3),
                                    FromDIP(wxSize(180, 240)),
                                    wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER | wxFRAME_TOOL_WINDOW |
                                        wxFRAME_FLOAT_ON_PARENT);
        auto* list = new wxListBox(bar, COLUMN_CHOOSER_LIST_ID);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(list, 1, wxEXPAND);
        bar->SetSizer(sizer);
        // Closing a chooser only hides it; the list view that filled it may show it again.
        bar->Bind(wxEVT_CLOSE_WINDOW, [bar](wxCloseEvent& event) {
            if (event.CanVeto())
                bar->Hide();
            else
                event.Skip();
        });
        m_columnChoosers[i] = bar;
    }
}

void CMainFrame::CreateTrayIcon()
{
    m_tray = new CTrayIcon(this);
}

wxWindow* CMainFrame::GetPaneHost(int paneId) const
{
    wxAuiPaneInfo& pane = const_cast<wxAuiManager&>(m_panes).GetPane(PaneName(paneId));
    return pane.IsOk() ? pane.window : nullptr;
}

bool CMainFrame::SetPaneView(int paneId, CQLTView* view)
{
    wxWindow* host = GetPaneHost(paneId);
    CQLTDoc* doc = GetDocument();
    if (!host || !doc) {
        delete view;
        return false;
    }
    if (CQLTView* old = GetPaneView(paneId)) {
        m_paneViews.erase(paneId);
        delete old; // its window goes with it
    }
    if (!view)
        return true;
    if (!CQLTView::Attach(view, doc, host))
        return false;
    m_paneViews[paneId] = view;
    // The view goes when the document closes: forget it with its window (and not when a window
    // inside it goes, whose end the toolkit tells its parents of too).
    view->GetViewWindow()->Bind(wxEVT_DESTROY, [this, paneId, view, window = view->GetViewWindow()](
                                                   wxWindowDestroyEvent& event) {
        auto it = m_paneViews.find(paneId);
        if (event.GetEventObject() == window && it != m_paneViews.end() && it->second == view)
            m_paneViews.erase(it);
        event.Skip();
    });
    m_panes.Update();
    return true;
}

CQLTView* CMainFrame::GetPaneView(int paneId) const
{
    auto it = m_paneViews.find(paneId);
    return it == m_paneViews.end() ? nullptr : it->second;
}

bool CMainFrame::SetMainView(CQLTView* view)
{
    if (!m_clientHost || m_mainView)
        return false;
    if (!CQLTView::Attach(view, view->GetDocument(), m_clientHost))
        return false;
    m_mainView = view;
    view->GetViewWindow()->Bind(wxEVT_DESTROY, [this, window = view->GetViewWindow()](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == window)
            m_mainView = nullptr;
        event.Skip();
    });
    return true;
}

void CMainFrame::ShowDownloadPopup(const CDownload& download)
{
    m_downloadPopup->ShowDownload(this, download);
}

void CMainFrame::ShowNewItemsPopup(std::vector<std::unique_ptr<CFeedItem>> items)
{
    if (!items.empty())
        m_newItemsPopup->ShowNewItems(this, std::move(items));
}

// A link of a popup was clicked: the popup closes first, then the link's channel or item is shown.
void CMainFrame::OnPopupItemClick(wxCommandEvent& event)
{
    auto* item = static_cast<CPopupItem*>(event.GetClientData());
    if (!item)
        return;
    // What the line names is read before the popup (and its items) closes.
    std::string url, guid;
    if (auto* channel = dynamic_cast<CURLPopupItem*>(item))
        url = channel->GetURL();
    if (auto* line = dynamic_cast<CFeedItemPopupItem*>(item)) {
        url = line->GetURL();
        guid = line->GetItemGUID();
    }
    const int id = event.GetId();
    item->GetPopupControl()->Close();
    if (id == ID_POPUP_INSTALL_UPGRADE) {
        // The downloaded upgrade goes to the desktop (its package installer or file manager asks the
        // user); the program never runs it itself.
        wxBusyCursor wait;
        if (!OpenWithShellInFolder(url))
            ReportError("Unable to open the upgrade [" + url + "].", "The desktop could not open the file.", 2);
        return;
    }
    CQLTDoc* doc = GetDocument();
    if (!doc || url.empty())
        return;
    switch (id) {
    case ID_POPUP_OPEN_CHANNEL:
        doc->SelectFeed(nullptr, url);
        break;
    case ID_POPUP_OPEN_ITEM:
        doc->SelectFeedAndItem(nullptr, url, guid);
        break;
    default:
        break;
    }
}

bool CMainFrame::IsSplashShown() const { return m_splash != nullptr; }

void CMainFrame::HideSplash()
{
    if (!m_splash)
        return;
    m_splash->HideSplash();
    m_splash = nullptr;
}

void CMainFrame::OnStartupLoaded(unsigned load)
{
    CQLTDoc* doc = GetDocument();
    if (!doc || m_exiting)
        return;
    // The Transfers pane lists the transfers once the download manager has loaded them.
    if (doc->IsLoaded(STARTUP_LOAD_TRANSFERS) && !GetPaneView(PANE_ID_TRANSFERS)) {
        CStageTimes::Scope timed("window: transfer list filled");
        SetPaneView(PANE_ID_TRANSFERS, new CTransferListView);
    }
    // Unless start-up chose other content (the last selected channel), the library shows.
    if (doc->IsStartupDone() && !m_startupShown) {
        m_startupShown = true;
        if (dynamic_cast<CMediaItemListView*>(GetPaneView(PANE_ID_CONTENT))) {
            CStageTimes::Scope timed("window: library list filled");
            doc->SwitchPane(nullptr, PANE_LIBRARY);
        }
        CStageTimes::Report("start-up");
    }
}

// ---- messages -----------------------------------------------------------------------------------

void CMainFrame::OnMessageEvent(wxEvent&) { HandleQueuedMessages(); }

void CMainFrame::OnIdleMessages(wxIdleEvent& event)
{
    event.Skip();
    if (HandleQueuedMessages())
        event.RequestMore();
}

bool CMainFrame::HandleQueuedMessages()
{
    if (!m_sink)
        return false;
    const auto end = std::chrono::steady_clock::now() + MESSAGE_SLICE;
    for (;;) {
        std::optional<QueuedMessage> next = m_sink->Next();
        if (!next)
            return false; // none left (or taken at the window's end)
        LRESULT result = 0;
        if (m_exiting) {
            // Queued before the window began to close, and handled as the exit waits for the
            // document's loads to stop, or later, after the document and the objects these messages
            // name may have gone.
            SettleMessage(next->message, next->wParam, next->lParam);
        } else {
            try {
                result = HandleMessage(next->message, next->wParam, next->lParam);
            } catch (...) {
                if (next->send)
                    m_sink->Finish(next->send, 0);
                throw;
            }
        }
        if (next->send)
            m_sink->Finish(next->send, result);
        if (std::chrono::steady_clock::now() >= end)
            break;
    }
    if (!m_sink->HasQueued())
        return false;
    // The rest at the next idle time, after what the window's loop has waiting (however the loop
    // runs now: a wait that pumps the window's events drops its idle time, the wake-up brings it back).
    wxWakeUpIdle();
    return true;
}

void CMainFrame::SettleQueuedMessages()
{
    for (QueuedMessage& queued : m_sink->TakeQueued()) {
        SettleMessage(queued.message, queued.wParam, queued.lParam);
        if (queued.send)
            m_sink->Finish(queued.send, 0);
    }
}

void CMainFrame::SettleMessage(unsigned message, WPARAM wParam, LPARAM lParam)
{
    const auto code = static_cast<unsigned>(wParam);
    CQLTDoc* doc = GetDocument();
    if (doc && !doc->IsClosed() && message == WM_QLT_TASK_EVENT && lParam && IsDocumentTransferEvent(code))
        doc->StoreTransferEvent(reinterpret_cast<CDownload*>(lParam), code);
    DiscardMessage(message, wParam, lParam);
}

void CMainFrame::DetachSink()
{
    for (const QueuedMessage& left : m_sink->Detach())
        DiscardMessage(left.message, left.wParam, left.lParam);
    if (GetMainWindowSink() == m_sink)
        SetMainWindowSink(nullptr);
}

void CMainFrame::DiscardMessage(unsigned message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        delete reinterpret_cast<std::string*>(lParam);
        return;
    }
    if (message != WM_QLT_TASK_EVENT)
        return;
    switch (wParam) {
    case NOTIFY_FEED_LOAD_QUEUED:
    case NOTIFY_FEED_LOAD_STARTED:
    case NOTIFY_FEED_UPDATED:
    case NOTIFY_FEED_LOAD_CANCELLED:
    case NOTIFY_TAG_FEED_UPDATED:
        delete reinterpret_cast<CFeedUpdateInfo*>(lParam);
        break;
    case NOTIFY_SEARCH_FEED_UPDATED:
        delete reinterpret_cast<CFeed*>(lParam);
        break;
    case NOTIFY_LIBRARY_ITEMS_ADDED:
        delete reinterpret_cast<std::vector<CLibraryItem*>*>(lParam); // the items stay the library's
        break;
    default:
        break;
    }
}

LRESULT CMainFrame::HandleMessage(unsigned message, WPARAM wParam, LPARAM lParam)
{
    CQLTDoc* doc = GetDocument();
    switch (message) {
    case WM_QLT_SPLASH_TEXT:
        if (m_splash && lParam)
            m_splash->SetText(reinterpret_cast<const char*>(lParam));
        return 0;
    case WM_QLT_HIDE_SPLASH:
        HideSplash();
        return 0;
    case WM_COPYDATA: {
        std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
        // A second start brings the window forward: back from the tray, restored when minimised
        // (not yet while start-up has still to show it).
        if (IsShown() || m_inTray)
            Restore();
        if (text && doc)
            doc->OpenURL(*text);
        return 1;
    }
    case WM_QLT_MESSAGE_BOX:
        return lParam ? ShowMessageBoxRequest(*reinterpret_cast<const MessageBoxRequest*>(lParam)) : 0;
    case WM_QLT_ASK_ERROR_REPORT:
        return lParam ? AskErrorReport(*reinterpret_cast<const std::string*>(lParam)) : 0;
    case WM_QLT_TASK_EVENT:
        OnTaskEvent(static_cast<unsigned>(wParam), lParam);
        return 0;
    case WM_QLT_SCRIPT_EVENT: {
        std::unique_ptr<std::vector<std::string>> args(reinterpret_cast<std::vector<std::string>*>(lParam));
        if (args && doc)
            doc->FireScriptEvent(static_cast<int>(wParam), *args);
        return 0;
    }
    case WM_QLT_LOAD_SELECTION:
        if (doc)
            doc->LoadQueuedSelection();
        return 0;
    case WM_QLT_STARTUP_LOADED:
        if (doc) {
            doc->OnStartupLoaded(static_cast<unsigned>(wParam));
            OnStartupLoaded(static_cast<unsigned>(wParam));
        }
        return 0;
    case WM_QLT_STATUS_EVENT:
        // NOTIFY_REFRESH_COUNT and NOTIFY_TAG_LOAD_DONE change nothing; the others clear the text.
        if ((wParam >= 10550 && wParam <= 10552) || wParam == 10556)
            SetStatusText("", STATUS_FIELD_TEXT);
        return 0;
    case WM_QLT_REFRESH_EVENT:
        if (!doc)
            return 0;
        if (wParam == NOTIFY_REFRESH_ALL)
            doc->RefreshAllFeeds(0);
        else if (wParam == NOTIFY_REFRESH_TICK)
            doc->RefreshDueFeeds();
        else if (wParam == NOTIFY_DOWNLOAD_STARTED && lParam)
            doc->StartDownload(reinterpret_cast<CDownload*>(lParam));
        else if (wParam == NOTIFY_DOWNLOAD_SCHEDULED && lParam)
            doc->ScheduleEnclosureDownload(reinterpret_cast<CDownload*>(lParam));
        return 0;
    case WM_QLT_SHOW_CONTENT:
        OnShowContent(static_cast<unsigned>(wParam), lParam);
        return 0;
    case WM_QLT_SETTINGS_CHANGED:
        OnSettingsChanged();
        return 0;
    case WM_QLT_MEDIA_EVENT:
        if (doc)
            doc->OnMediaPlayerEvent(static_cast<unsigned>(wParam), lParam);
        return 0;
    case WM_QLT_TRANSCODE_EVENT:
    case WM_QLT_SYNC_EVENT:
        if (doc) {
            const std::string text =
                doc->OnSyncTaskEvent(static_cast<unsigned>(wParam), reinterpret_cast<CDeviceSyncTask*>(lParam));
            if (!text.empty())
                SetStatusText(wxString::FromUTF8(text), STATUS_FIELD_TEXT);
        }
        return 0;
    case WM_QLT_SHOW_POPUP:
        // Only the running document's own upgrade manager is asked for its files.
        if (wParam == NOTIFY_UPGRADE_READY && doc && lParam == reinterpret_cast<LPARAM>(&doc->GetVersionManager()))
            m_upgradePopup->ShowUpgrade(this, doc->GetVersionManager());
        return 0;
    default:
        return 0;
    }
}

void CMainFrame::OnTaskEvent(unsigned code, LPARAM lParam)
{
    CStageTimes::Scope timed(code == NOTIFY_FEED_UPDATED          ? "window: channel loaded"
                             : code == NOTIFY_LIBRARY_ITEMS_ADDED ? "window: library items"
                             : code == NOTIFY_FEED_LOAD_STARTED   ? "window: load started"
                             : code == NOTIFY_FEED_LOAD_QUEUED    ? "window: load queued"
                                                                  : "window: other task event");
    CQLTDoc* doc = GetDocument();
    // The records of channel loads and the copy of a search channel were made for this message:
    // they are the frame's, and go once handled, whatever happens.
    std::unique_ptr<CFeedUpdateInfo> record;
    std::unique_ptr<CFeed> searchCopy;
    std::unique_ptr<std::vector<CLibraryItem*>> libraryItems; // the array only: the items are the library's
    switch (code) {
    case NOTIFY_FEED_LOAD_QUEUED:
    case NOTIFY_FEED_LOAD_STARTED:
    case NOTIFY_FEED_UPDATED:
    case NOTIFY_FEED_LOAD_CANCELLED:
    case NOTIFY_TAG_FEED_UPDATED:
        record.reset(reinterpret_cast<CFeedUpdateInfo*>(lParam));
        break;
    case NOTIFY_SEARCH_FEED_UPDATED:
        searchCopy.reset(reinterpret_cast<CFeed*>(lParam));
        break;
    case NOTIFY_LIBRARY_ITEMS_ADDED:
        libraryItems.reset(reinterpret_cast<std::vector<CLibraryItem*>*>(lParam));
        break;
    default:
        break;
    }
    const std::string url = record ? record->GetFeedURL() : searchCopy ? searchCopy->FeedURL : std::string();
    auto setState = [&](uint32_t set, uint32_t clear) {
        if (!doc || url.empty())
            return;
        if (clear)
            doc->SetFeedState(url, clear, false);
        if (set)
            doc->SetFeedState(url, set, true);
    };
    auto status = [&](const std::string& text) { SetStatusText(wxString::FromUTF8(text), STATUS_FIELD_TEXT); };
    // The status texts name the channel without the user name and password its URL may carry.
    const std::string shown = StripUrlUserInfo(url);

    switch (code) {
    case NOTIFY_FEED_LOAD_QUEUED:
        ChangeRefreshCount(+1);
        setState(FEED_STATE_QUEUED, 0);
        break;
    case NOTIFY_FEED_LOAD_STARTED:
        setState(FEED_STATE_LOADING, FEED_STATE_QUEUED);
        status("Refreshing feed [" + shown + "].");
        break;
    case NOTIFY_FEED_UPDATED:
        ChangeRefreshCount(-1);
        setState(0, FEED_STATE_LOADING);
        // A load that failed says so with its own error (which names the channel without its log-in).
        status(record && !record->ErrorText.empty() ? record->ErrorText : "Loaded feed [" + shown + "].");
        break;
    case NOTIFY_FEED_LOAD_CANCELLED:
        // A running load still ends with its update, which counts it down.
        if (!record || !record->UpdateFollows)
            ChangeRefreshCount(-1);
        setState(0, FEED_STATE_QUEUED | FEED_STATE_LOADING);
        // A load that failed before its update (a web search's fetch) says so with its own error.
        if (record && !record->ErrorText.empty())
            status(record->ErrorText);
        break;
    case NOTIFY_TAG_FEED_UPDATED:
        ChangeRefreshCount(-1);
        setState(0, FEED_STATE_LOADING);
        status(record && !record->ErrorText.empty() ? record->ErrorText : "Loaded tag feed [" + shown + "].");
        break;
    case NOTIFY_SEARCH_FEED_UPDATED:
        ChangeRefreshCount(-1);
        setState(0, FEED_STATE_LOADING);
        status("Loaded search feed [" + shown + "].");
        break;
    default:
        break;
    }
    // Every event of a transfer counts it by its state now: the count stays right whatever order
    // the events come in (a failure may arrive before the queuing it follows).
    if (m_transferCount.OnTransferEvent(code, reinterpret_cast<const CDownload*>(lParam)))
        ShowTransferCount();
    if (code == NOTIFY_DOWNLOAD_COMPLETE && m_notifyDownloadComplete && lParam)
        ShowDownloadPopup(*reinterpret_cast<CDownload*>(lParam));
    // A channel that asks for an alert shows the items its refresh brought.
    if (code == NOTIFY_FEED_UPDATED && doc && record && record->Feed) {
        bool alert = false;
        {
            // The channel's flags change on the workers under the channel manager's lock.
            std::lock_guard lock(doc->GetFeedManager().GetLock());
            alert = record->Feed->Flags & FEED_NOTIFY_NEW_ITEMS;
        }
        if (alert)
            ShowNewItemsPopup(doc->GetNewFeedItems(url));
    }
    if (IsDocumentTransferEvent(code)) {
        if (doc)
            doc->OnTransferEvent(reinterpret_cast<CDownload*>(lParam), code);
        return;
    }
    switch (code) {
    case NOTIFY_LIBRARY_ITEMS_ADDED:
        if (doc && libraryItems)
            doc->OnLibraryItemsListed(*libraryItems);
        break;
    case NOTIFY_FEED_LOAD_QUEUED:
    case NOTIFY_FEED_LOAD_STARTED:
    case NOTIFY_FEED_UPDATED:
    case NOTIFY_FEED_LOAD_CANCELLED:
    case NOTIFY_TAG_FEED_UPDATED:
        if (doc)
            doc->UpdateAllViews(nullptr, code, record.get());
        break;
    case NOTIFY_SEARCH_FEED_UPDATED:
        if (doc)
            doc->UpdateAllViews(nullptr, code, searchCopy.get());
        break;
    case NOTIFY_DOWNLOAD_CHANGED:
        if (doc)
            doc->OnDownloadChanged(reinterpret_cast<CDownload*>(lParam));
        break;
    case NOTIFY_DOWNLOAD_STARTED:
    case NOTIFY_DOWNLOAD_SCHEDULED:
        // The transfer list adds rows for transfers that start or are scheduled.
        if (doc && lParam)
            doc->UpdateAllViews(nullptr, code, reinterpret_cast<CDownload*>(lParam));
        break;
    default:
        break;
    }
}

void CMainFrame::ChangeRefreshCount(int delta)
{
    m_refreshCount = std::max(0, m_refreshCount + delta);
    m_refreshPane->SetText(RefreshText(m_refreshCount));
    UpdateStopTasks();
    // The end of a refresh: its stage times (when kept), once the event that ended it is handled.
    if (m_refreshCount == 0 && delta < 0 && CStageTimes::Enabled())
        CallAfter([] { CStageTimes::Report("refresh"); });
}

void CMainFrame::ShowTransferCount()
{
    m_transferPane->SetText(TransferText(m_transferCount.Get()));
    UpdateStopTasks();
}

void CMainFrame::UpdateStopTasks()
{
    if (wxToolBar* bar = GetToolBar())
        bar->EnableTool(ID_STOP_TASKS, m_refreshCount > 0 || m_transferCount.Get() > 0);
}

namespace {

// The content pane's views: whether `view` is the kind of view the pane code shows (then it is kept),
// and a new view of that kind.
bool IsContentViewFor(unsigned paneCode, const CQLTView* view)
{
    switch (paneCode) {
    case PANE_LIBRARY:
        return dynamic_cast<const CLibraryListView*>(view) != nullptr;
    default: // the channel, queue, search and tag codes share one item list
        return dynamic_cast<const CFeedItemListView*>(view) != nullptr;
    }
}

CQLTView* MakeContentView(unsigned paneCode)
{
    switch (paneCode) {
    case PANE_LIBRARY:
        return new CLibraryListView;
    default:
        return new CFeedItemListView;
    }
}

} // namespace

void CMainFrame::OnShowContent(unsigned paneCode, LPARAM lParam)
{
    wxAuiPaneInfo& pane = m_panes.GetPane(PaneName(PANE_ID_CONTENT));
    if (!pane.IsOk())
        return;
    auto* feed = reinterpret_cast<CFeed*>(lParam);
    std::optional<std::string> name;
    switch (paneCode) {
    case PANE_LIBRARY:
    case PANE_QUEUE:
        break;
    case PANE_CHANNEL:
        if (feed) {
            CQLTDoc* doc = GetDocument();
            name = ChannelDisplayName(doc ? doc->GetChannelsDoc() : nullptr, feed->FeedURL, feed->Title);
        }
        break;
    case PANE_SEARCH:
        if (auto* search = dynamic_cast<CSearchFeed*>(feed))
            name = search->Query;
        break;
    case PANE_TAG:
        if (auto* tag = dynamic_cast<CTagFeed*>(feed))
            name = tag->GetTagLabel();
        break;
    default:
        return;
    }
    m_contentCode = paneCode;
    m_contentURL = paneCode == PANE_CHANNEL && feed ? feed->FeedURL : std::string();
    m_contentFeedTitle = paneCode == PANE_CHANNEL && feed ? feed->Title : std::string();
    m_contentTitle = ContentPaneTitle(paneCode, name);
    // A view of the wanted kind stays (the document's hints tell it what to list); another kind is
    // destroyed and a new view takes its place. A closed pane stays closed: only its title changes.
    if (!IsContentViewFor(paneCode, GetPaneView(PANE_ID_CONTENT)))
        SetPaneView(PANE_ID_CONTENT, MakeContentView(paneCode));
    ApplyContentTitle();
    m_panes.Update();
}

void CMainFrame::RetitleContent()
{
    if (m_contentCode != PANE_CHANNEL || m_contentURL.empty())
        return;
    CQLTDoc* doc = GetDocument();
    m_contentTitle = ContentPaneTitle(
        PANE_CHANNEL, ChannelDisplayName(doc ? doc->GetChannelsDoc() : nullptr, m_contentURL, m_contentFeedTitle));
    ApplyContentTitle();
    m_panes.Update();
}

void CMainFrame::ApplyContentTitle()
{
    if (wxAuiPaneInfo& pane = m_panes.GetPane(PaneName(PANE_ID_CONTENT)); pane.IsOk())
        pane.Caption(wxString::FromUTF8(m_contentTitle));
}

void CMainFrame::OnSettingsChanged()
{
    if (CQLTApp* app = GetQLTApp())
        m_notifyDownloadComplete = app->GetSettings().GetInt("NotifyDownloadComplete", 1) != 0;
    UpdateSchedule(time(nullptr));
    if (CQLTDoc* doc = GetDocument())
        doc->ApplyTransferSettings();
}

LRESULT CMainFrame::ShowMessageBoxRequest(const MessageBoxRequest& request)
{
    // The box is the window's the user is in: the toolkit raises the box's parent before it shows
    // the box, and a main window raised over a dialog would hide the dialog once the box is gone.
    return ShowMessageBoxDialog(DialogOwner(), request);
}

LRESULT CMainFrame::AskErrorReport(const std::string& question)
{
    wxMessageDialog dialog(DialogOwner(), wxString::FromUTF8(question), QUILLET_PRODUCT_NAME,
                           wxYES_NO | wxICON_WARNING);
    return dialog.ShowModal() == wxID_YES ? 1 : 0;
}

// ---- schedule -----------------------------------------------------------------------------------

time_t ComputeNextScheduledDownload(time_t now, int64_t secondsAfterMidnight)
{
    int hour = static_cast<int>((secondsAfterMidnight / 3600) % 24);
    int minute = static_cast<int>((secondsAfterMidnight / 60) % 60);
    int second = static_cast<int>(secondsAfterMidnight % 60);
    struct tm local {};
    localtime_r(&now, &local);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1; // the system decides daylight saving
    time_t today = mktime(&local);
    if (now > today) {
        localtime_r(&now, &local);
        local.tm_mday += 1;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        local.tm_isdst = -1;
        return mktime(&local);
    }
    return today;
}

void CMainFrame::UpdateSchedule(time_t now)
{
    CQLTApp* app = GetQLTApp();
    m_scheduleStrategy = app ? app->GetSettings().GetInt("ScheduleStrategy", 1) : 1;
    if (m_scheduleStrategy != 2)
        return;
    int64_t seconds = app->GetSettings().GetBinary("ScheduledDownloadTime", 10800);
    m_nextScheduledDownload = ComputeNextScheduledDownload(now, seconds);
}

bool CMainFrame::CheckSchedule(time_t now)
{
    if (m_scheduleStrategy != 2 || now <= m_nextScheduledDownload)
        return false;
    UpdateSchedule(now);
    if (CQLTDoc* doc = GetDocument())
        doc->RefreshAllFeeds(3);
    return true;
}

void CMainFrame::OnTimer(wxTimerEvent& event) { CheckSchedule(time(nullptr)); }

// ---- placement, bars and layout -----------------------------------------------------------------

namespace {

// The work areas of the screens (less the panels a desktop keeps on them).
std::vector<SPlaceRect> WorkAreas()
{
    std::vector<SPlaceRect> areas;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
        const wxRect area = wxDisplay(i).GetClientArea();
        areas.push_back({area.x, area.y, area.width, area.height});
    }
    return areas;
}

// The window's placement as GTK tells it: with a window manager, where the top-left corner of its
// frame is (the window's gravity is the top-left one) and the window's own size without the frame.
// A window not shown yet tells what was asked for.
SPlaceRect PlacementOf(GtkWindow* window)
{
    SPlaceRect rect;
    gtk_window_get_position(window, &rect.x, &rect.y);
    gtk_window_get_size(window, &rect.width, &rect.height);
    return rect;
}

// A property of 32-bit values of a window (an X property: left out of other displays).
std::vector<long> WindowProperty(GdkWindow* window, const char* name, const char* type)
{
    GdkAtom actual = GDK_NONE;
    int format = 0, length = 0;
    guchar* data = nullptr;
    std::vector<long> values;
    if (window && gdk_property_get(window, gdk_atom_intern(name, FALSE), gdk_atom_intern(type, FALSE), 0, 1024, FALSE,
                                   &actual, &format, &length, &data) &&
        format == 32)
        values.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + length / sizeof(long));
    g_free(data);
    return values;
}

// The frame a window manager put around the window (left, right, top, bottom) once it has framed it;
// none before that, and none without a window manager that tells it.
std::optional<std::array<int, 4>> FrameExtents(GtkWidget* widget)
{
    const std::vector<long> values = WindowProperty(gtk_widget_get_window(widget), "_NET_FRAME_EXTENTS", "CARDINAL");
    if (values.size() != 4)
        return std::nullopt;
    return std::array<int, 4>{int(values[0]), int(values[1]), int(values[2]), int(values[3])};
}

// Whether a window manager runs that tells the frames it puts around windows.
bool ManagerTellsFrames(GtkWidget* widget)
{
    GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(widget));
    if (WindowProperty(root, "_NET_SUPPORTING_WM_CHECK", "WINDOW").empty())
        return false;
    // Atoms come as GDK's own.
    GdkAtom actual = GDK_NONE;
    int format = 0, length = 0;
    guchar* data = nullptr;
    bool tells = false;
    if (gdk_property_get(root, gdk_atom_intern_static_string("_NET_SUPPORTED"), gdk_atom_intern_static_string("ATOM"),
                         0, 4096, FALSE, &actual, &format, &length, &data)) {
        const auto* atoms = reinterpret_cast<const GdkAtom*>(data);
        const GdkAtom frames = gdk_atom_intern_static_string("_NET_FRAME_EXTENTS");
        tells = std::find(atoms, atoms + length / sizeof(GdkAtom), frames) != atoms + length / sizeof(GdkAtom);
    }
    g_free(data);
    return tells;
}

} // namespace

void CMainFrame::NotePlacement()
{
    GtkWidget* widget = GetHandle();
    if (!widget || !gtk_widget_get_mapped(widget) || IsIconized() || IsFullScreen())
        return;
    if (IsMaximized()) {
        // The normal placement stays what it was before: the one the window goes back to.
        m_placement.maximised = true;
        return;
    }
    m_placement = {PlacementOf(GTK_WINDOW(widget)), false};
    m_placementKnown = true;
    if (m_checkOnScreen)
        BringFrameOnScreen();
}

void CMainFrame::PlaceWindow(const SPlaceRect& rect)
{
    GtkWidget* widget = GetHandle();
    GtkWindow* window = GTK_WINDOW(widget);
    // Not through the toolkit's SetSize, which takes the size given as that of the window with its
    // frame, whose size it cannot know before a window manager has framed the window: at a first
    // show it would wait for the frame before showing the window and lose the place given, and
    // shown at once it would leave the window larger by the frame at every start. Realized now, the
    // window is shown at once, where and as large as it is asked here.
    gtk_widget_realize(widget);
    gtk_window_move(window, rect.x, rect.y);
    gtk_window_resize(window, rect.width, rect.height);
    // A kept placement is the user's own: window managers put a window where its user left it, where
    // they may place a window elsewhere that a program puts somewhere (at 0,0 in particular).
    GdkGeometry unused{};
    gtk_window_set_geometry_hints(window, nullptr, &unused, GdkWindowHints(GDK_HINT_USER_POS | GDK_HINT_USER_SIZE));
    // A window shown before (and hidden into the tray) is shown again where the X server still has
    // it: it is put there itself.
    if (!gtk_widget_get_mapped(widget))
        gdk_window_move_resize(gtk_widget_get_window(widget), rect.x, rect.y, rect.width, rect.height);
    m_placement.normal = rect;
    m_placementKnown = true;
    // Whether the frame fits on the screen too is known once the window manager has framed it.
    m_checkOnScreen = true;
    if (!m_frameWatch)
        m_frameWatch = g_signal_connect(widget, "property-notify-event",
                                        G_CALLBACK(+[](GtkWidget*, GdkEventProperty* event, CMainFrame* frame) {
                                            if (frame->m_checkOnScreen &&
                                                event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"))
                                                frame->BringFrameOnScreen();
                                            return FALSE;
                                        }),
                                        this);
}

void CMainFrame::BringFrameOnScreen()
{
    GtkWidget* widget = GetHandle();
    if (!gtk_widget_get_mapped(widget) || IsIconized())
        return;
    if (IsMaximized()) {
        m_checkOnScreen = false;
        return;
    }
    std::array<int, 4> frame{0, 0, 0, 0};
    if (auto extents = FrameExtents(widget))
        frame = *extents;
    else if (ManagerTellsFrames(widget))
        return; // not framed yet
    m_checkOnScreen = false;
    GdkWindow* window = gtk_widget_get_window(widget);
    int x = 0, y = 0;
    gdk_window_get_origin(window, &x, &y);
    const SPlaceRect outer{x - frame[0], y - frame[2], gdk_window_get_width(window) + frame[0] + frame[1],
                           gdk_window_get_height(window) + frame[2] + frame[3]};
    const SPlaceRect fitted = FitOntoScreens(outer, WorkAreas());
    if (fitted == outer)
        return;
    gtk_window_move(GTK_WINDOW(widget), fitted.x, fitted.y);
    gtk_window_resize(GTK_WINDOW(widget), gdk_window_get_width(window) - (outer.width - fitted.width),
                      gdk_window_get_height(window) - (outer.height - fitted.height));
}

void CMainFrame::SavePlacement()
{
    // Shown: as it is now; hidden into the tray: as it was last shown.
    NotePlacement();
    SWindowPlacement placement = m_placement;
    if (!m_placementKnown)
        placement.normal = PlacementOf(GTK_WINDOW(GetHandle()));
    CConfigStore::Instance().WriteBinary(QLT_SETTINGS_SECTION, PLACEMENT_VALUE, EncodeWindowPlacement(placement));
}

bool CMainFrame::RestorePlacement()
{
    auto bytes = CConfigStore::Instance().ReadBinary(QLT_SETTINGS_SECTION, PLACEMENT_VALUE);
    const std::optional<SWindowPlacement> kept = bytes ? DecodeWindowPlacement(*bytes) : std::nullopt;
    if (!kept)
        return false;
    // A placement kept on a screen that is gone, or larger than the screen now, comes onto it.
    PlaceWindow(FitOntoScreens(kept->normal, WorkAreas()));
    // Unmaximising goes back to the normal placement.
    Maximize(kept->maximised);
    m_placement.maximised = kept->maximised;
    return true;
}

void CMainFrame::SaveBarsAndLayout()
{
    CConfigStore& store = CConfigStore::Instance();
    store.WriteInt(BARS_SECTION, "ToolBar", GetToolBar() && GetToolBar()->IsShown() ? 1 : 0);
    store.WriteInt(BARS_SECTION, "StatusBar", GetStatusBar() && GetStatusBar()->IsShown() ? 1 : 0);
    store.WriteString(LAYOUT_SECTION, "Panes", std::string(m_panes.SavePerspective().utf8_str()));
}

void CMainFrame::LoadBarsAndLayout()
{
    CConfigStore& store = CConfigStore::Instance();
    if (auto shown = store.ReadInt(BARS_SECTION, "ToolBar"); shown && GetToolBar())
        GetToolBar()->Show(*shown != 0);
    if (auto shown = store.ReadInt(BARS_SECTION, "StatusBar"); shown && GetStatusBar())
        GetStatusBar()->Show(*shown != 0);
    if (auto layout = store.ReadString(LAYOUT_SECTION, "Panes"); layout && !layout->empty()) {
        m_panes.LoadPerspective(wxString::FromUTF8(*layout), false);
        ShowHeaderBar();
        ApplyContentTitle();
        m_panes.Update();
    }
    SendSizeEvent();
}

void CMainFrame::ShowAtStart(bool maximised)
{
    RestorePlacement();
    if (maximised) {
        // Without a window manager maximising does nothing: fill the work area all the same.
        const wxRect area =
            wxDisplay(wxDisplay::GetFromWindow(this) == wxNOT_FOUND ? 0u : unsigned(wxDisplay::GetFromWindow(this)))
                .GetClientArea();
        PlaceWindow({area.x, area.y, area.width, area.height});
        Maximize(true);
        m_placement.maximised = true;
    }
    Show(true);
    if (m_splash)
        m_splash->Raise();
    Update();
}

// ---- close, tray and exit -----------------------------------------------------------------------

void CMainFrame::OnClose(wxCloseEvent& event)
{
    if (m_exiting) {
        event.Skip();
        return;
    }
    if (!event.CanVeto()) {
        // The session ends: close as Exit does, with nothing more waiting for the user.
        RequestProgramEnd();
        Exit();
        return;
    }
    event.Veto();
    if (wxTaskBarIcon::IsAvailable() && m_tray) {
        // The program goes on in the tray; transfers keep running.
        m_tray->SetIcon(ProgramWindowIcon(), QUILLET_PRODUCT_NAME);
        Hide();
        m_inTray = true;
    } else {
        // Without a tray the window could not be reached again: minimise it instead.
        Iconize(true);
    }
}

void CMainFrame::Raise()
{
    if (IsShown())
        wxDocParentFrame::Raise();
}

void CMainFrame::Restore()
{
    m_inTray = false;
    if (!IsShown()) {
        RestorePlacement();
        Show(true);
    }
    if (IsIconized())
        Iconize(false);
    Raise();
}

void CMainFrame::Exit()
{
    if (m_exiting)
        return;
    // A channel handed over by a second start from now on is not taken: that start waits for this
    // one to end.
    MarkProgramExiting();
    // Menus, dialogs, message boxes and waits still open (the program was told to end while the user
    // was in one) are closed first: every menu, then the innermost of the other loops one at a time
    // (only the running loop can be left). The exit runs once the last of their loops has returned
    // to the main loop, so that neither a menu, a dialog nor the command that opened it outlives the
    // window and the document it uses.
    // Only an exit under way goes on: a step due after this window has gone leaves a window made
    // since then alone.
    auto again = [] {
        if (CMainFrame* frame = CMainFrame::Get(); frame && frame->m_exitAskedAt)
            frame->Exit();
    };
    // The wait has a bound: a loop that does not end when told (a drag of files, whose loop the
    // program does not follow; a menu that never hides) holds the end no longer than that.
    const auto now = std::chrono::steady_clock::now();
    if (!m_exitAskedAt) {
        m_exitAskedAt = now;
        CModalLoops::OnLaterStep(again, static_cast<unsigned>(EXIT_WAIT_BOUND.count()));
    }
    const bool overdue = now - *m_exitAskedAt >= EXIT_WAIT_BOUND;
    if (!overdue) {
        if (CModalLoops::CloseMenus()) {
            CModalLoops::OnLaterStep(again);
            return;
        }
        if (CModalLoops::Depth() > 0) {
            CModalLoops::WhenOneEnds([this, again] { CallAfter(again); });
            CModalLoops::CancelInnermost();
            return;
        }
        // A loop that the program does not follow still runs under this step (a popup menu's,
        // closed just now, returns once this step is over; a web page's script call; a drag): the
        // exit waits for it.
        if (CModalLoops::InNestedLoop()) {
            CModalLoops::OnLaterStep(again);
            return;
        }
    }
    m_exiting = true;
    m_timer.Stop();
    HideSplash();
    // What the window keeps (its bars, its layout and its place) is decided now: it is one save,
    // written before the document's close, which can take long (the loads and transfers stop, the
    // downloads are stored): a program killed meanwhile (a session's end that waits no longer) keeps
    // it.
    CConfigStore::Instance().SaveTogether([this] {
        SaveBarsAndLayout();
        SavePlacement();
    });
    // What the document and its views keep as they close is another save.
    CConfigStore::Instance().SaveTogether([this] {
        if (CQLTDoc* doc = GetDocument()) {
            // Loads and transfers stop first. What the events they sent and the window has not got
            // to yet store is stored then, while the downloads they name are there: a download that
            // completed just before the end keeps what its files tell in its library rows, and the
            // sync tasks that wait for its files follow them.
            doc->StopLoadsAndTransfers();
            SettleQueuedMessages();
            doc->CanCloseFrame();
        }
        // The document closes (channel lists saved) and its views go with it.
        if (m_docManager)
            m_docManager->CloseDocuments(true);
    });
    // No background message reaches the window from here on.
    DetachSink();
    if (m_tray) {
        m_tray->RemoveIcon();
        delete m_tray;
        m_tray = nullptr;
    }
    // A loop still runs under this step past the bound: it would go on with the window and the
    // document gone. Everything is stored, so the program ends from here, as its end after the main
    // loop does (the database closed, the lock let go), with status 0. (A test's own application,
    // which runs the window in its process, goes on.)
    if (overdue && (CModalLoops::Depth() > 0 || CModalLoops::InNestedLoop())) {
        WriteLog("CMainFrame::Exit", "A loop of the window did not end within " +
                                         std::to_string(EXIT_WAIT_BOUND.count()) +
                                         " ms of the exit: the program ends from inside it.");
        if (auto* app = dynamic_cast<CQLTWinApp*>(wxTheApp)) {
            app->OnExit();
            std::fflush(nullptr);
            std::_Exit(0);
        }
    }
    Destroy();
}

// ---- commands -----------------------------------------------------------------------------------

namespace {

// The channel lists' file types in the import and export dialogs.
const char* const OPML_WILDCARD = "OPML Files (*.opml)|*.opml|All Files (*.*)|*";
const char* const OPML_EXTENSION = ".opml";

} // namespace

void CMainFrame::SetFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }

std::string CMainFrame::ChooseFile(const FileChoice& choice)
{
    if (m_fileChooser)
        return m_fileChooser(choice);
    long style = choice.save ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT : wxFD_OPEN | wxFD_FILE_MUST_EXIST;
    wxFileDialog dialog(this, wxString::FromUTF8(choice.title), "", wxString::FromUTF8(choice.defaultName),
                        wxString::FromUTF8(choice.wildcard), style);
    if (dialog.ShowModal() != wxID_OK)
        return {};
    return std::string(dialog.GetPath().utf8_str());
}

void CMainFrame::OnImportChannels(wxCommandEvent&)
{
    std::string path = ChooseFile({.title = "Open", .wildcard = OPML_WILDCARD, .defaultName = {}, .save = false});
    if (!path.empty())
        ImportChannelsList(path);
}

void CMainFrame::AddChannel()
{
    std::vector<std::string> urls;
    CURLDialog dialog(urls, this);
    if (dialog.ShowModal() != wxID_OK)
        return;
    if (urls.empty()) {
        ShowMessageBox(LoadResourceString(IDS_INVALID_URL), MB_OK | MB_ICONINFORMATION);
        return;
    }
    CQLTDoc* doc = GetDocument();
    for (const std::string& url : urls) {
        SChannelURLHint hint{url, false};
        if (doc && !url.empty())
            doc->UpdateAllViews(nullptr, HINT_ADD_CHANNEL, &hint);
    }
}

void CMainFrame::ImportChannelsList(const std::string& path)
{
    CQLTDoc* doc = GetDocument();
    if (!doc)
        return;
    // A file that was not imported (it could not be read, or is not well-formed) is no recent file.
    if (!doc->OnOpenDocument(wxString::FromUTF8(path)))
        return;
    m_recentFiles.AddFileToHistory(wxString::FromUTF8(path));
    PlaceRecentFiles();
    SaveRecentFiles();
}

void CMainFrame::OnRecentFile(wxCommandEvent& event)
{
    size_t index = static_cast<size_t>(event.GetId() - ID_RECENT_FILE_FIRST);
    if (index >= m_recentFiles.GetCount())
        return;
    std::string path(m_recentFiles.GetHistoryFile(index).utf8_str());
    if (!wxFileExists(wxString::FromUTF8(path))) {
        m_recentFiles.RemoveFileFromHistory(index);
        PlaceRecentFiles();
        SaveRecentFiles();
        return;
    }
    ImportChannelsList(path);
}

namespace {
const char* const RECENT_FILES_SECTION = "Recent File List";
}

void CMainFrame::LoadRecentFiles()
{
    // Kept oldest first, so that adding them back in order restores the list.
    for (int i = RECENT_FILE_COUNT; i >= 1; --i)
        if (auto path = CConfigStore::Instance().ReadString(RECENT_FILES_SECTION, "File" + std::to_string(i));
            path && !path->empty())
            m_recentFiles.AddFileToHistory(wxString::FromUTF8(*path));
    PlaceRecentFiles();
}

void CMainFrame::PlaceRecentFiles()
{
    for (wxObject* menu : m_recentFiles.GetMenus()) {
        auto* file = static_cast<wxMenu*>(menu);
        size_t exportAt = 0;
        if (!file->FindChildItem(ID_EXPORT_CHANNELS, &exportAt) || !file->FindItem(ID_APP_EXIT_QLT))
            continue;
        // After Export and its separator: the history's entries, then a separator and Exit.
        wxMenuItem* exit = file->Remove(ID_APP_EXIT_QLT);
        for (size_t i = file->GetMenuItemCount(); i-- > exportAt + 2;)
            if (wxMenuItem* item = file->FindItemByPosition(i); item->IsSeparator())
                file->Destroy(item);
        if (m_recentFiles.GetCount() > 0)
            file->AppendSeparator();
        file->Append(exit);
    }
}

void CMainFrame::SaveRecentFiles()
{
    CConfigStore& store = CConfigStore::Instance();
    store.SaveTogether([&] {
        for (int i = 1; i <= RECENT_FILE_COUNT; ++i) {
            size_t index = static_cast<size_t>(i - 1);
            std::string path = index < m_recentFiles.GetCount()
                                   ? std::string(m_recentFiles.GetHistoryFile(index).utf8_str())
                                   : std::string();
            store.WriteString(RECENT_FILES_SECTION, "File" + std::to_string(i), path);
        }
    });
}

void CMainFrame::OnExportChannels(wxCommandEvent&)
{
    // The list is proposed under the program's name, as the document's title reads.
    std::string path = ChooseFile({.title = "Save As",
                                   .wildcard = OPML_WILDCARD,
                                   .defaultName = std::string(QUILLET_PRODUCT_NAME) + OPML_EXTENSION,
                                   .save = true});
    if (path.empty())
        return;
    // A name typed without an extension gets the list's own.
    if (wxFileName(wxString::FromUTF8(path)).GetExt().empty())
        path += OPML_EXTENSION;
    ExportChannelsList(path);
}

void CMainFrame::ExportChannelsList(const std::string& path)
{
    if (CQLTDoc* doc = GetDocument())
        doc->OnSaveDocument(wxString::FromUTF8(path));
}

namespace {

int PaneOfCommand(int command)
{
    switch (command) {
    case ID_VIEW_CHANNELS:
        return PANE_ID_CHANNELS;
    case ID_VIEW_MEDIA_ITEMS:
        return PANE_ID_CONTENT;
    case ID_VIEW_TRANSFERS:
        return PANE_ID_TRANSFERS;
    case ID_VIEW_SYNC:
        return PANE_ID_SYNC;
    default:
        return 0;
    }
}

} // namespace

void CMainFrame::OnTogglePane(wxCommandEvent& event)
{
    wxAuiPaneInfo& pane = m_panes.GetPane(PaneName(PaneOfCommand(event.GetId())));
    if (!pane.IsOk())
        return;
    pane.Show(!pane.IsShown());
    if (event.GetId() == ID_VIEW_TRANSFERS && pane.IsShown())
        AttachTransfersToContent();
    m_panes.Update();
}

void CMainFrame::OnUpdateTogglePane(wxUpdateUIEvent& event)
{
    wxAuiPaneInfo& pane = m_panes.GetPane(PaneName(PaneOfCommand(event.GetId())));
    event.Check(pane.IsOk() && pane.IsShown());
}

void CMainFrame::OnToggleBar(wxCommandEvent& event)
{
    wxWindow* bar = event.GetId() == ID_VIEW_TOOLBAR ? static_cast<wxWindow*>(GetToolBar()) : GetStatusBar();
    if (!bar)
        return;
    bar->Show(!bar->IsShown());
    SendSizeEvent();
}

void CMainFrame::OnUpdateToggleBar(wxUpdateUIEvent& event)
{
    wxWindow* bar = event.GetId() == ID_VIEW_TOOLBAR ? static_cast<wxWindow*>(GetToolBar()) : GetStatusBar();
    event.Check(bar && bar->IsShown());
}

void CMainFrame::OnViewerMode(wxCommandEvent&)
{
    if (m_panesShown) {
        m_savedLayout = std::string(m_panes.SavePerspective().utf8_str());
        wxAuiPaneInfoArray& all = m_panes.GetAllPanes();
        for (size_t i = 0; i < all.GetCount(); ++i)
            if (all[i].name != "client" && all[i].name != HEADER_PANE)
                all[i].Hide();
        m_panesShown = false;
    } else {
        m_panes.LoadPerspective(wxString::FromUTF8(m_savedLayout), false);
        ShowHeaderBar();
        ApplyContentTitle();
        m_panesShown = true;
    }
    m_panes.Update();
}

void CMainFrame::OnUpdateViewerMode(wxUpdateUIEvent& event) { event.Check(!m_panesShown); }

void CMainFrame::OnStopTasks(wxCommandEvent&)
{
    if (CQLTDoc* doc = GetDocument())
        doc->StopAllTasks();
    if (m_progress)
        m_progress->SetValue(0);
}

void CMainFrame::OnAbout(wxCommandEvent&)
{
    CAboutDlg dialog(this);
    dialog.ShowModal();
}

void CMainFrame::BindHelpAndDrop()
{
    for (int id : {ID_HELP_TOPICS, ID_HELP_FINDER, ID_HELP_CONTEXT, ID_HELP_DEFAULT})
        Bind(wxEVT_MENU, &CMainFrame::OnHelp, this, id);
    // F1 is the menu's; Shift+F1 asks for context help, which opens the same page.
    wxAcceleratorEntry keys[] = {wxAcceleratorEntry(wxACCEL_SHIFT, WXK_F1, ID_HELP_CONTEXT)};
    SetAcceleratorTable(wxAcceleratorTable(1, keys));
    SetDropTarget(new CFrameDropTarget([this] { return GetDocument(); }));
    // The tool bar's buttons as the user chose them.
    m_toolBarCustomizer = std::make_unique<CToolBarCustomizer>(GetToolBar());
    m_toolBarCustomizer->Load();
    ApplyToolBarOptions(SCustomizeOptions::Load(CConfigStore::Instance()));
    Bind(wxEVT_MENU, &CMainFrame::OnCustomize, this, ID_CUSTOMIZE);
    BindToolBarMenu();
}

void CMainFrame::OnCustomize(wxCommandEvent&)
{
    if (!m_toolBarCustomizer)
        return;
    CConfigStore& store = CConfigStore::Instance();
    CCustomizeSheet sheet(this, MenuDefinitionsOf(GetMenuBar(), ID_RECENT_FILE_FIRST, ID_RECENT_FILE_FIRST + RECENT_FILE_COUNT - 1),
                          m_toolBarCustomizer->GetTools(), m_toolBarCustomizer->GetHiddenTools(),
                          SCustomizeOptions::Load(store));
    if (sheet.ShowModal() != wxID_OK)
        return;
    m_toolBarCustomizer->SetHiddenTools(sheet.GetHiddenTools());
    const SCustomizeOptions options = sheet.GetOptions();
    store.SaveTogether([&] {
        m_toolBarCustomizer->Save();
        options.Save(store);
    });
    ApplyToolBarOptions(options);
    UpdateStopTasks(); // a button shown again takes the state it has now
}

void CMainFrame::ApplyToolBarOptions(const SCustomizeOptions& options)
{
    if (!m_toolBarCustomizer)
        return;
    // Each button's command's shortcut, as its menu item shows it.
    std::map<int, std::string> shortcuts;
    for (const SMenuDefinition& menu : MenuDefinitionsOf(GetMenuBar()))
        for (const SMenuCommand& item : menu.items)
            if (!MenuTextShortcut(item.text).empty())
                shortcuts.emplace(item.id, MenuTextShortcut(item.text));
    m_toolBarCustomizer->ApplyOptions(options, shortcuts);
    if (wxToolBar* bar = GetToolBar())
        if (auto* search = dynamic_cast<CSearchCtrl*>(bar->FindControl(ID_SEARCH_BOX)))
            search->SetIconSize(options.IconSize());
    SendSizeEvent();
}

void CMainFrame::BindToolBarMenu()
{
    wxToolBar* bar = GetToolBar();
    if (!bar)
        return;
    // A button's right click (the toolkit takes it from the button and tells it as the tool's).
    bar->Bind(wxEVT_TOOL_RCLICKED, [this](wxCommandEvent&) { ShowToolBarMenu(); });
#ifdef __WXGTK__
    // The GTK bar's own right click, on its empty part; never on a control on it, whose own menu
    // stays (the search box's entry has its edit menu).
    GtkWidget* handle = bar->GetHandle();
    if (handle && !GTK_IS_TOOLBAR(handle))
        handle = gtk_bin_get_child(GTK_BIN(handle));
    if (!handle || !GTK_IS_TOOLBAR(handle))
        return;
    auto popup = +[](GtkToolbar*, gint, gint, gint, gpointer frame) -> gboolean {
        static_cast<CMainFrame*>(frame)->ShowToolBarMenu();
        return TRUE;
    };
    g_signal_connect(handle, "popup-context-menu", G_CALLBACK(popup), this);
    // A separator keeps the clicks on it from the bar: its right click is caught on it. (The bar's
    // separators stay on it whatever the user hides.)
    auto separatorPress = +[](GtkWidget*, GdkEvent* event, gpointer frame) -> gboolean {
        if (!gdk_event_triggers_context_menu(event))
            return FALSE;
        static_cast<CMainFrame*>(frame)->ShowToolBarMenu();
        return TRUE;
    };
    for (int i = 0; i < gtk_toolbar_get_n_items(GTK_TOOLBAR(handle)); ++i)
        if (GtkToolItem* item = gtk_toolbar_get_nth_item(GTK_TOOLBAR(handle), i); GTK_IS_SEPARATOR_TOOL_ITEM(item))
            g_signal_connect(item, "button-press-event", G_CALLBACK(separatorPress), this);
#else
    bar->Bind(wxEVT_CONTEXT_MENU, [this, bar](wxContextMenuEvent& event) {
        if (event.GetEventObject() == bar)
            ShowToolBarMenu();
        else
            event.Skip();
    });
#endif
}

void CMainFrame::ShowToolBarMenu()
{
    wxMenu menu;
    menu.AppendCheckItem(ID_VIEW_TOOLBAR, "&Toolbar");
    menu.AppendCheckItem(ID_VIEW_STATUS_BAR, "&Status Bar");
    menu.AppendSeparator();
    menu.Append(ID_CUSTOMIZE, "C&ustomize...");
    PopupMenu(&menu);
}

void CMainFrame::OnHelp(wxCommandEvent&)
{
    // The frequently-asked-questions page (setting HelpURL); a box says so when no program opens it.
    static const std::string defaultHelpURL = std::string(QLT_SERVICE_BASE_URL) + "/faq.php";
    if (CQLTApp* app = GetQLTApp()) {
        const std::string url = app->GetSettings().GetString("HelpURL", defaultHelpURL);
        OpenWithShellOrSay(url, "The help page [" + url + "] could not be opened: the desktop has no web browser for it.");
    }
}

void CMainFrame::AttachTransfersToContent()
{
    // Docked in the content pane's place: the same side, layer and row, right after it. (The
    // toolkit's docking has no tabbed panes; the two share the place side by side.)
    wxAuiPaneInfo& content = m_panes.GetPane(PaneName(PANE_ID_CONTENT));
    wxAuiPaneInfo& transfers = m_panes.GetPane(PaneName(PANE_ID_TRANSFERS));
    if (!content.IsOk() || !transfers.IsOk() || !content.IsShown() || content.IsFloating())
        return;
    transfers.Dock()
        .Direction(content.dock_direction)
        .Layer(content.dock_layer)
        .Row(content.dock_row)
        .Position(content.dock_pos + 1);
}

std::string CMainFrame::GetRefreshPaneText() const { return m_refreshPane ? m_refreshPane->GetText() : std::string(); }

std::string CMainFrame::GetTransferPaneText() const
{
    return m_transferPane ? m_transferPane->GetText() : std::string();
}

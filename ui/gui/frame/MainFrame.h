// The one main window of Quillet. Around the tabbed view (the document template's view, in the
// client area) it builds the menu bar, the "Standard" tool bar, the status bar with its counters,
// the docking panes (Channels, the content pane, Transfers, Synchronization), the tray icon and the
// start-up splash. It is the main-window sink of core/MainWindow.h: background work reaches it only
// through PostToMainWindow / SendToMainWindow, and it hands each event on to the document and the
// views. It runs the one-second schedule timer, keeps its placement ("WindowPosition"), pane layout
// ("NormalLayout") and bar state ("CommandBars") in the configuration store, and hides into the tray
// when its close box is pressed (where there is a tray; elsewhere it minimises). File > Exit, the
// tray's Exit, SIGTERM and SIGINT end the program through Exit().
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/aui/framemanager.h>
#include <wx/defs.h>
#include <wx/docview.h>
#include <wx/filehistory.h>
#include <wx/timer.h>

#include "core/MainWindowMessages.h"
#include "ui/WindowPlacement.h"
#include "ui/lists/TransferList.h"

class CQLTDoc;
class CQLTView;
struct MessageBoxRequest;

class CMainFrameSink;
class CDownload;
class CFeedItem;
class CNotifyPopupControl;
class CDownloadPopupControl;
class CUpgradePopupControl;
class CSplashScreenEx;
class CStatusBarTextPane;
class CTrayIcon;
class CToolBarCustomizer;
struct SCustomizeOptions;
class wxGauge;
class wxStaticBitmap;

// Command ids of the main window. The toolkit's ids stay below 32767: the commands numbered above
// that elsewhere (Restore 32789, Options 32808, Cleanup 32891, Login 32919, Send Feedback 57612,
// Help Topics 57670, the bar toggles 59392 and 59393) have ids of their own here.
enum : int {
    ID_VIEW_CHANNELS = 10010,
    ID_VIEW_MEDIA_ITEMS = 10011,
    ID_VIEW_TRANSFERS = 10013,
    ID_VIEW_SYNC = 10014,
    ID_VIEWER_MODE = 10016,
    ID_ADD_CHANNEL = 10022,
    ID_REFRESH_CHANNELS = 10027,
    ID_DOWNLOAD_ALL = 10030,
    ID_STOP_TASKS = 10702,
    ID_APP_EXIT_QLT = 10704,
    ID_RESTORE = 10790,
    ID_OPTIONS = wxID_PREFERENCES,
    ID_CLEANUP = 10791,
    ID_LOGIN = 10792,
    ID_SEND_FEEDBACK = 10793,
    ID_HELP_TOPICS = wxID_HELP,
    ID_VIEW_TOOLBAR = 10794,
    ID_VIEW_STATUS_BAR = 10795,
    // The recent channel lists of the File menu (not the toolkit's own file ids, which its
    // document manager would open as documents of their own).
    ID_RECENT_FILE_FIRST = 10796,
    // File > Import and Export of the channels list. Not the toolkit's open and save-as ids: its
    // document manager takes those before the frame and would open or save a document of its own.
    ID_IMPORT_CHANNELS = 10800,
    ID_EXPORT_CHANNELS = 10801,
    // Synchronise settings with the service (no menu entry) and the comments page of the playing
    // or selected item (the media tool bar's button); both the document's.
    ID_SYNCHRONIZE = 10802,
    ID_VIEW_COMMENTS = 10140,
    // The other help commands (contents, context help, default help): all open the help page.
    ID_HELP_FINDER = 10806,
    ID_HELP_CONTEXT = 10803,
    ID_HELP_DEFAULT = 10804,
    // Customize... (the Customize sheet).
    ID_CUSTOMIZE = 10805,
    // Publish Content (32926 elsewhere): a new publishing window.
    ID_PUBLISH_CONTENT = 10807,
};

// What File > Import and Export ask of the user: a file to read or to write.
struct FileChoice {
    std::string title;       // the dialog's title
    std::string wildcard;    // the file types offered, as the toolkit's file dialog takes them
    std::string defaultName; // the name proposed (saving)
    bool save = false;       // choose a file to write (overwriting asks first), else one to read
};
// Answers a FileChoice with the chosen path, or an empty text when the user cancelled.
using FileChooser = std::function<std::string(const FileChoice&)>;

// How many imported channel lists the File menu remembers.
inline constexpr int RECENT_FILE_COUNT = 4;

// Docking pane ids.
enum : int {
    PANE_ID_CHANNELS = 2040,
    PANE_ID_CONTENT = 2042,
    PANE_ID_TRANSFERS = 2045,
    PANE_ID_SYNC = 2046,
};

// The name of the header strip's place among the panes (a command bar, not a docking pane).
inline constexpr const char* HEADER_PANE = "Header";

// Status-bar fields, left to right.
enum : int {
    STATUS_FIELD_TEXT = 0,
    STATUS_FIELD_LOGO = 1,
    STATUS_FIELD_REFRESH = 2,
    STATUS_FIELD_TRANSFERS = 3,
    STATUS_FIELD_PROGRESS = 4,
    STATUS_FIELD_ICON = 5,
};

// The next scheduled download after `now`: today at the time of day `secondsAfterMidnight` gives
// (local time), or that time tomorrow when it has passed.
time_t ComputeNextScheduledDownload(time_t now, int64_t secondsAfterMidnight);

class CMainFrame : public wxDocParentFrame {
public:
    CMainFrame(wxDocManager* manager, const wxString& title);
    ~CMainFrame() override;

    // The main window while it exists, else null.
    static CMainFrame* Get();

    // Puts the document template's view into the client area.
    bool SetMainView(CQLTView* view);
    CQLTView* GetMainView() const { return m_mainView; }
    CQLTDoc* GetDocument() const;

    // Handles one main-window message on the user-interface thread; returns its result.
    LRESULT HandleMessage(unsigned message, WPARAM wParam, LPARAM lParam);

    // Shows the window maximised (first run or upgrade) or at its stored placement.
    void ShowAtStart(bool maximised);
    // Back from the tray or from being minimised: the frame's restore.
    void Restore() override;
    // Raising a window that start-up has not shown yet does not show it (the document raises its
    // window as start-up creates it, and GTK shows a hidden window it raises): it is shown once, at
    // its placement, by ShowAtStart.
    void Raise() override;
    // Saves the bar state, the pane layout and the window's place, lets the document shut the
    // managers down, closes the document and destroys the window; the program ends when the window
    // is gone. Menus, dialogs, message boxes and waits still open are closed first
    // (ui/gui/dialogs/ModalLoops.h), and the exit runs once the last of them has returned, or
    // EXIT_WAIT_BOUND after it was asked for, whatever still runs: the program then ends from there.
    void Exit();
    bool IsExiting() const { return m_exiting; }

    // Channels > Add Channel: the add-channel dialog; OK with no address says "Invalid URL.",
    // else every address it accepted is offered to the views for subscription (HINT_ADD_CHANNEL).
    void AddChannel();

    // Imports an OPML channel list (File > Import, or a recent list) and, once imported, remembers it
    // in the File menu's recent lists ("Recent File List" in the configuration store).
    void ImportChannelsList(const std::string& path);
    // Writes the channels list to `path` (File > Export).
    void ExportChannelsList(const std::string& path);
    wxFileHistory& GetRecentFiles() { return m_recentFiles; }
    // Replaces the file dialog of File > Import and Export (tests answer it); null restores the
    // toolkit's dialog.
    void SetFileChooser(FileChooser chooser);

    // The schedule timer's check at `now`: when the schedule strategy is 2 and the scheduled time
    // has passed, moves the schedule to the next day and refreshes every channel with downloads.
    // True when it did.
    bool CheckSchedule(time_t now);
    // Re-reads ScheduleStrategy and ScheduledDownloadTime and computes the next scheduled download.
    void UpdateSchedule(time_t now);
    time_t GetNextScheduledDownload() const { return m_nextScheduledDownload; }

    int GetRefreshCount() const { return m_refreshCount; }
    int GetTransferCount() const { return m_transferCount.Get(); }
    wxAuiManager& GetPaneManager() { return m_panes; }
    // The window inside a docking pane that carries the pane's view.
    wxWindow* GetPaneHost(int paneId) const;
    // Puts `view` (a new view, made a view of the document) into the docking pane, in place of
    // the view it held, which is deleted; null only empties the pane. False (and `view` deleted)
    // when it cannot be shown there.
    bool SetPaneView(int paneId, CQLTView* view);
    // The view a docking pane holds, or null.
    CQLTView* GetPaneView(int paneId) const;
    // The content pane's title again for what it shows (a channel renamed meanwhile goes by its new
    // name).
    void RetitleContent();
    // True while the start-up splash is up.
    bool IsSplashShown() const;

    // The three column-chooser bars: floating tool windows, hidden until a list view shows one,
    // each holding the list box (COLUMN_CHOOSER_LIST_ID) where that view puts its field chooser.
    enum ColumnChooser { CHOOSER_ITEMS = 0, CHOOSER_LIBRARY = 1, CHOOSER_TRANSFERS = 2 };
    static constexpr int COLUMN_CHOOSER_BAR_ID = 2032;
    static constexpr int COLUMN_CHOOSER_LIST_ID = 2031;
    wxFrame* GetColumnChooser(ColumnChooser which) const { return m_columnChoosers[which]; }

    // The choice of the tool bar's buttons (Customize...).
    CToolBarCustomizer* GetToolBarCustomizer() const { return m_toolBarCustomizer.get(); }

    // The download popup for a finished download: its URL and the bytes it transferred.
    void ShowDownloadPopup(const CDownload& download);
    // The new-items popup for new items of one channel (not shown for an empty list).
    void ShowNewItemsPopup(std::vector<std::unique_ptr<CFeedItem>> items);
    CNotifyPopupControl& GetNewItemsPopup() const { return *m_newItemsPopup; }
    CDownloadPopupControl& GetDownloadPopup() const { return *m_downloadPopup; }
    CUpgradePopupControl& GetUpgradePopup() const { return *m_upgradePopup; }
    // The texts of the refresh and transfer counters ("Refreshing Channels: n", "Transfers: n").
    std::string GetRefreshPaneText() const;
    std::string GetTransferPaneText() const;

protected:
    wxStatusBar* OnCreateStatusBar(int number, long style, wxWindowID id, const wxString& name) override;

private:
    void CreateMenuBar();
    void CreateColumnChoosers();
    void CreateToolBarStandard();
    void CreateStatusBarPanes();
    void ApplyStyleSheetLook();
    void CreatePanes();
    void ShowHeaderBar();
    void CreateTrayIcon();
    void LayoutStatusBarControls();

    void OnTaskEvent(unsigned code, LPARAM lParam);
    void OnShowContent(unsigned paneCode, LPARAM lParam);
    // The content pane's caption: the title of what it shows (a restored layout keeps its own).
    void ApplyContentTitle();
    void OnSettingsChanged();
    LRESULT AskErrorReport(const std::string& question);
    // A message box of ShowMessageBox (WM_QLT_MESSAGE_BOX): the button pressed (IDOK, IDCANCEL,
    // IDYES, IDNO); closing the box gives the answer that changes nothing.
    LRESULT ShowMessageBoxRequest(const MessageBoxRequest& request);
    void ChangeRefreshCount(int delta);
    void ShowTransferCount();
    void UpdateStopTasks();
    void HideSplash();
    // A start-up load of the document is done (0: start-up was handed off): the Transfers pane once
    // the downloads are loaded, the library once everything is, unless start-up chose other content.
    void OnStartupLoaded(unsigned load);
    void OnPopupItemClick(wxCommandEvent& event);

    // The placement (ui/WindowPlacement.h) kept in "WindowPosition": saved as the window is, or was
    // when it was last shown; restored before the window is shown (false when none is kept).
    void SavePlacement();
    bool RestorePlacement();
    // Puts the window, before it is shown, at a placement; once a window manager has framed it, the
    // frame is brought onto the screen where it is not (BringFrameOnScreen).
    void PlaceWindow(const SPlaceRect& rect);
    void BringFrameOnScreen();
    // Follows the normal placement and the maximised state while the window is shown.
    void NotePlacement();
    void SaveBarsAndLayout();
    void LoadBarsAndLayout();

    // Background messages: a wake-up when the queue fills, then the window's idle times. Each turn
    // handles the queued messages in order for at most a short slice of time, so that the input and
    // drawing that came meanwhile go next however fast the workers post (a burst of thousands of
    // transfer events leaves the window answering); true when messages are left for the next turn.
    void OnMessageEvent(wxEvent& event);
    void OnIdleMessages(wxIdleEvent& event);
    bool HandleQueuedMessages();
    // The messages still queued as the window closes, once the document's loads and transfers have
    // stopped: each is settled (SettleMessage), and a sender waiting on one gets 0.
    void SettleQueuedMessages();
    // A message the closing window does not handle: while the document is open, a transfer's event
    // stores what it stores (CQLTDoc::StoreTransferEvent), without the views; what the message
    // carries is freed.
    void SettleMessage(unsigned message, WPARAM wParam, LPARAM lParam);
    // No message reaches the window from here on; what those still queued carry is freed.
    void DetachSink();
    // Frees what a message carries for the frame, without handling it.
    void DiscardMessage(unsigned message, WPARAM wParam, LPARAM lParam);
    void OnClose(wxCloseEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnImportChannels(wxCommandEvent& event);
    void OnRecentFile(wxCommandEvent& event);
    void LoadRecentFiles();
    void SaveRecentFiles();
    // The history adds its entries at the end of the File menu: they go back above Exit, between
    // two separators (none when it is empty).
    void PlaceRecentFiles();
    void OnExportChannels(wxCommandEvent& event);
    std::string ChooseFile(const FileChoice& choice);
    void OnTogglePane(wxCommandEvent& event);
    void OnUpdateTogglePane(wxUpdateUIEvent& event);
    void OnToggleBar(wxCommandEvent& event);
    void OnUpdateToggleBar(wxUpdateUIEvent& event);
    void OnViewerMode(wxCommandEvent& event);
    void OnUpdateViewerMode(wxUpdateUIEvent& event);
    void OnStopTasks(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    // The help commands, the Transfers pane beside the content pane, and files or links dropped on
    // the window.
    void BindHelpAndDrop();
    void OnHelp(wxCommandEvent& event);
    void AttachTransfersToContent();
    void OnCustomize(wxCommandEvent& event);
    // Shows the tool bar's buttons as the Customize sheet's options say.
    void ApplyToolBarOptions(const SCustomizeOptions& options);
    // The tool bar's context menu (Toolbar, Status Bar, Customize...), on a right click on the bar's
    // buttons, separators or empty part; the search box keeps its own edit menu.
    void BindToolBarMenu();
    void ShowToolBarMenu();

    wxAuiManager m_panes;
    std::shared_ptr<CMainFrameSink> m_sink;
    CQLTView* m_mainView = nullptr;
    std::map<int, CQLTView*> m_paneViews;
    wxWindow* m_clientHost = nullptr;
    CSplashScreenEx* m_splash = nullptr;
    std::unique_ptr<CNotifyPopupControl> m_newItemsPopup;
    std::unique_ptr<CDownloadPopupControl> m_downloadPopup;
    std::unique_ptr<CUpgradePopupControl> m_upgradePopup;
    std::unique_ptr<CToolBarCustomizer> m_toolBarCustomizer;
    CStatusBarTextPane* m_refreshPane = nullptr;
    CStatusBarTextPane* m_transferPane = nullptr;
    CTrayIcon* m_tray = nullptr;
    wxFrame* m_columnChoosers[3] = {};
    wxGauge* m_progress = nullptr;
    wxStaticBitmap* m_statusIcon = nullptr;
    wxTimer m_timer;
    wxFileHistory m_recentFiles;
    FileChooser m_fileChooser;
    std::string m_savedLayout; // the layout kept while viewer mode has closed the panes
    // What the content pane shows: its pane code, and of a channel its URL and own title.
    unsigned m_contentCode = PANE_LIBRARY;
    std::string m_contentURL;
    std::string m_contentFeedTitle;
    std::string m_contentTitle = "Library";
    bool m_panesShown = true;
    bool m_exiting = false;
    // When the exit was first asked for: the menus and loops it waits for get EXIT_WAIT_BOUND.
    std::optional<std::chrono::steady_clock::time_point> m_exitAskedAt;
    static constexpr std::chrono::milliseconds EXIT_WAIT_BOUND{4000};
    bool m_inTray = false; // closed to the tray (hidden, the program going on)
    SWindowPlacement m_placement;  // the normal placement and maximised state (NotePlacement)
    bool m_placementKnown = false; // m_placement was noted or given
    bool m_checkOnScreen = false;  // the frame is still to be brought onto the screen (PlaceWindow)
    unsigned long m_frameWatch = 0; // the GTK handler that hears of the window's frame
    bool m_startupShown = false; // the content chosen at the end of start-up was shown
    time_t m_nextScheduledDownload = 0;
    int m_scheduleStrategy = 1;
    bool m_notifyDownloadComplete = true;
    int m_refreshCount = 0;
    CTransferCount m_transferCount;

    wxDECLARE_EVENT_TABLE();
};

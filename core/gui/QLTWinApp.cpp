#include "core/gui/QLTWinApp.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>
#include <unistd.h>

#include <glib.h>
#include <wx/docview.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "channels/ContentType.h"
#include "core/BackgroundWork.h"
#include "core/DateTime.h"
#include "core/ErrorReport.h"
#include "core/FileUtils.h"
#include "core/InstanceChecker.h"
#include "core/MainWindow.h"
#include "core/MainWindowMessages.h"
#include "core/MessageBox.h"
#include "core/ProgramEnd.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "core/StartupDecision.h"
#include "core/StyleSheet.h"
#include "core/XMLDoc.h"
#include "core/gui/QLTDoc.h"
#include "platform/Folders.h"
#include "platform/Ibpp.h"
#include "services/gui/AccountDialogs.h"
#include "services/gui/PublishWindow.h"
#include "ui/gui/controls/HtmlCtrl.h"
#include "ui/gui/dialogs/BackgroundWaitBox.h"
#include "ui/gui/dialogs/MessageBoxDialog.h"
#include "ui/gui/dialogs/ModalLoops.h"
#include "ui/gui/frame/MainFrame.h"
#include "ui/gui/frame/TabbedView.h"
#include "ui/gui/frame/WindowLook.h"
#include "ui/gui/lists/StatusImageLists.h"

namespace {

const char* const STARTUP_CONTEXT = "QLT::InitInstance";

// A second start's wait for a copy that is ending or starting up shows its box once it has lasted this long.
constexpr int kHandOverWaitBoxDelayMs = 1000;

// Until the main window exists, message boxes and the error report's question show in boxes of their
// own.
class CStartupSink : public IMainWindowSink {
public:
    bool Post(unsigned, WPARAM, LPARAM) override { return false; }
    LRESULT Send(unsigned message, WPARAM, LPARAM lParam) override
    {
        if (!lParam || !wxThread::IsMain())
            return 0;
        if (message == WM_QLT_MESSAGE_BOX)
            return ShowMessageBoxDialog(nullptr, *reinterpret_cast<const MessageBoxRequest*>(lParam));
        if (message != WM_QLT_ASK_ERROR_REPORT)
            return 0;
        wxMessageDialog dialog(nullptr, wxString::FromUTF8(*reinterpret_cast<const std::string*>(lParam)),
                               QUILLET_PRODUCT_NAME, wxYES_NO | wxICON_WARNING);
        return dialog.ShowModal() == wxID_YES ? 1 : 0;
    }
};

// Window tests hold start-up before its longest step, as a busy machine or a new profile's database
// does: with QUILLET_TEST_START_GATE naming a file, start-up waits there until that file exists.
void WaitAtTestStartGate()
{
    const char* gate = std::getenv("QUILLET_TEST_START_GATE");
    if (!gate || !*gate)
        return;
    while (access(gate, F_OK) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Window tests see what follows a second start's wait for a copy that is ending without waiting its
// whole bound: QUILLET_TEST_ENDING_WAIT_MS sets the bound.
void ApplyTestEndingWait(CInstanceChecker& checker)
{
    const char* ms = std::getenv("QUILLET_TEST_ENDING_WAIT_MS");
    if (!ms || std::atoi(ms) <= 0)
        return;
    CInstanceChecker::Timeouts timeouts;
    timeouts.endingMs = std::atoi(ms);
    checker.SetTimeouts(timeouts);
}

// The argument a start hands over or opens: the first that is not an option.
std::string CommandLineArgument(const std::vector<std::string>& args)
{
    for (const std::string& arg : args)
        if (!arg.empty() && arg[0] != '-')
            return arg;
    return {};
}

} // namespace

CQLTProgram::CQLTProgram() : CQLTProgram(Options{}) {}

CQLTProgram::CQLTProgram(Options options) : m_options(std::move(options))
{
    if (m_options.version.empty())
        m_options.version = GetProgramVersion();
}

CQLTProgram::~CQLTProgram() { ExitInstance(); }

std::string CQLTProgram::GetProgramVersion() { return QUILLET_VERSION; }

CQLTProgram::StartResult CQLTProgram::InitInstance(const std::vector<std::string>& args)
{
    std::string argument = CommandLineArgument(args);
    // Until the main window exists, message boxes and the error report's question show in boxes of
    // their own: a second start's too, which a termination signal ends as it ends the main window's.
    m_startupSink = std::make_shared<CStartupSink>();
    SetMainWindowSink(m_startupSink);
    // A start told to end while it showed a box or waited ends quietly.
    const auto failed = [] { return IsProgramEndRequested() ? StartResult::Ended : StartResult::Failed; };

    // One copy per user: a second start hands its argument over and ends.
    if (m_options.singleInstance) {
        m_checker = std::make_unique<CInstanceChecker>(QUILLET_PRODUCT_NAME);
        // Waiting for a copy that is ending or starting up, the start says so once the wait lasts.
        m_checker->SetWaiter(std::make_shared<CBackgroundWaiter>(kHandOverWaitBoxDelayMs));
        ApplyTestEndingWait(*m_checker);
        CInstanceChecker::Result result;
        try {
            result = m_checker->Start(argument);
        } catch (const CException& e) {
            ShowMessageBox(e.GetMessage(), MB_OK | MB_ICONERROR);
            return failed();
        }
        if (result == CInstanceChecker::Result::HandedOver)
            return StartResult::HandedOver;
        if (result == CInstanceChecker::Result::Cancelled)
            return StartResult::Ended;
        if (result == CInstanceChecker::Result::NoFirstInstance) {
            // Nothing is lost without a word: the box names what this start was given.
            std::string text = m_checker->GetErrorText();
            if (!argument.empty())
                text += "\n\n[" + argument + "] was not handed over to it.";
            ReportError(STARTUP_CONTEXT, text, 2);
            // Above the running copy's windows, which may have come up while this one waited.
            ShowMessageBox(text, MB_OK | MB_ICONERROR | MB_TOPMOST);
            return failed();
        }
    }
    // Listening failed: a second start cannot reach this one. Start-up goes on, and says so once
    // the log has its folder.
    const std::string listenError = m_checker ? m_checker->GetErrorText() : std::string();
    m_initialised = true;
    m_app = std::make_unique<CQLTApp>();
    // Pages that ask for a log-in ask the user through the log-in dialog.
    SetLoginPrompt(std::make_shared<CLoginDialogPrompt>());
    // Requests whose answer the window needs wait without holding its events.
    SetBackgroundWaiter(std::make_shared<CBackgroundWaiter>());

    CMainFrame* frame = nullptr;
    bool firstRunOrUpgrade = false;
    try {
        m_app->SetVersion(m_options.version);
        CQLTSettings& settings = m_app->GetSettings();

        // First run and upgrade, from the stored cookie and version.
        std::string cookie;
        StartupDecision decision = ApplyStartupDecision(
            [&](const std::string& key) { return settings.GetString(key, ""); },
            [&](const std::string& key, const std::string& value) { settings.SetString(key, value); },
            m_options.version, [] { return NewGuidText(); },
            [&] {
                settings.RemoveUpgradeKeys();
                CQLTDatabase::MoveAsideForUpgrade(CFolders::GetAppDataFolder());
            },
            cookie);
        firstRunOrUpgrade = decision.firstRunOrUpgrade;
        m_app->SetCookie(cookie);
        m_app->SetFirstRunOrUpgrade(firstRunOrUpgrade);

        // The status icons of the lists and their scroll bars, before any window.
        LoadStatusImageLists();
        UseStayingScrollBars();
        InitDateTables();
        std::string contentTypesError = InitializeContentTypes();
        if (!contentTypesError.empty())
            ReportError(STARTUP_CONTEXT, contentTypesError, 2);
        auto styleSheet = std::make_shared<CXMLDoc>();
        m_app->SetStyleSheet(styleSheet);
        LoadStyleSheet(*styleSheet);

        // URL protocols, folders, proxy and service addresses.
        settings.Load();
        if (!listenError.empty())
            ReportError(STARTUP_CONTEXT, listenError, 2);
        // The web view's cache and data, the user's alone, before the database engine and the
        // loads start their threads.
        PrepareWebViewFolders();

        // The longest step: a new profile's database is created.
        WaitAtTestStartGate();
        auto database = std::make_unique<CQLTDatabase>(settings);
        database->Open(firstRunOrUpgrade);
        m_app->SetDatabaseManager(std::move(database));

        // The main document template: the document, the main frame and the tabbed view.
        m_docManager = new wxDocManager;
        new wxDocTemplate(m_docManager, QUILLET_PRODUCT_NAME, "*.opml", "", "opml", "Quillet.Document",
                          "Quillet.View", CLASSINFO(CQLTDoc), CLASSINFO(CTabbedView), wxTEMPLATE_VISIBLE);
        // The publishing template: its windows open from Publish Content.
        RegisterPublishTemplate(m_docManager);

        // The argument is never opened as a document here: the second half of start-up opens it.
        m_app->SetCommandLineURL(argument);

        frame = new CMainFrame(m_docManager, QUILLET_PRODUCT_NAME);
        if (!m_docManager->CreateDocument("", wxDOC_NEW)) {
            frame->Destroy();
            return StartResult::Failed;
        }

        // Second starts during the start-up wait for this: what they hand over, and from here on
        // each text as it comes, goes to the main window, which offers it once it is up. Once the
        // program is ending (or its window gone) nothing more is taken: the second start waits for
        // this one to end and starts itself with its text.
        if (m_checker &&
            !m_checker->RegisterFirstInstance([](const std::string& text) {
                if (IsProgramEndRequested() || IsProgramExiting())
                    return false;
                auto* copy = new std::string(text);
                if (PostToMainWindow(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(copy)))
                    return true;
                delete copy;
                return false;
            }))
            ReportError(STARTUP_CONTEXT, m_checker->GetErrorText(), 2);

        if (m_options.showWindow)
            frame->ShowAtStart(firstRunOrUpgrade);
        return StartResult::Running;
    } catch (const CFileException& e) {
        // A file or folder of the user's that cannot be used as it stands (a database file that
        // cannot be written, a folder that cannot be made) is no fault of the program: the person is
        // told what and why, and no error report is offered.
        ReportException(STARTUP_CONTEXT, e, 2);
        const bool goesOn = frame && CQLTDoc::GetActive(); // as below
        ShowMessageBox(goesOn ? e.GetMessage() : "Quillet cannot start.\n\n" + e.GetMessage(), MB_OK | MB_ICONERROR);
    } catch (const CException& e) {
        ReportException(STARTUP_CONTEXT, e, 3);
    } catch (const std::exception& e) {
        ReportStdException(STARTUP_CONTEXT, e, 3);
    } catch (...) {
        ReportError(STARTUP_CONTEXT, "Error on startup.", 3);
    }
    // A failure after the main window and its document exist leaves a usable window.
    if (frame && CQLTDoc::GetActive()) {
        if (m_options.showWindow)
            frame->ShowAtStart(firstRunOrUpgrade);
        return StartResult::Running;
    }
    if (frame)
        frame->Destroy();
    return StartResult::Failed;
}

void CQLTProgram::ExitInstance()
{
    if (m_exited)
        return;
    m_exited = true;
    if (m_initialised) {
        SetLoginPrompt(nullptr);
        SetBackgroundWaiter(nullptr);
        // Posts nobody waits for (usage statistics, error reports) end before the program does.
        StopBackgroundWork();
        delete m_docManager;
        m_docManager = nullptr;
        if (CQLTDatabase* database = m_app->GetDatabaseManager()) {
            try {
                database->Close();
            } catch (const CException& e) {
                ReportException("QLT::ExitInstance", e, 2);
            }
        }
        FreeContentTypes();
    }
    if (m_startupSink && GetMainWindowSink() == m_startupSink)
        SetMainWindowSink(nullptr);
    m_checker.reset();
}

// ---- the wxApp ----------------------------------------------------------------------------------

namespace {

// Set once start-up is over and the loop may close the window; a termination signal that comes
// earlier is kept until then (closing in the middle of start-up would pull the window from under it).
bool g_running = false;
bool g_terminationPending = false;

// SIGTERM and SIGINT close the program as File > Exit does. From the first signal on nothing waits
// for the user: open boxes and dialogs are cancelled, no new one opens and the start-up script stops.
void CloseAsExitDoes()
{
    RequestProgramEnd();
    if (!g_running) {
        g_terminationPending = true;
        // A box or wait of start-up (a second start's among them) ends as its Cancel would; no new
        // one opens from now on.
        CModalLoops::CancelInnermost();
        return;
    }
    if (CMainFrame* frame = CMainFrame::Get()) {
        frame->Exit();
    } else if (wxTheApp) {
        // No window is left to close: a menu still open would hold the loop.
        CModalLoops::CloseMenus();
        wxTheApp->ExitMainLoop();
    }
}

// The program's own handler: the end is asked for in the signal handler itself, and the window's
// thread closes the window once its loop runs again.
void OnTerminateSignal() { CloseAsExitDoes(); }

// The database engine catches the signals too once it has an attachment (and passes each on to the
// program's handler, which it found installed); it declines its own shutdown of every connection
// (which would leave the exit work nothing to store with) and hands the signal on from a thread of its
// own. Both routes may report one signal: Exit runs once. The engine's route alone is not enough: its
// signal thread, started at the first attachment, ends at once when it runs before the engine has
// finished setting it up, and no signal takes that route afterwards.
gboolean OnEngineTerminateSignal(gpointer)
{
    CloseAsExitDoes();
    return G_SOURCE_REMOVE;
}

void PassEngineSignalToLoop()
{
    RequestProgramEnd();
    g_idle_add(OnEngineTerminateSignal, nullptr);
}

} // namespace

CQLTWinApp::CQLTWinApp()
{
    // The toolkit's assertions go to the program's log: never a modal box that holds start-up.
    LogToolkitAssertions();
    // The program's handlers go in before anything else starts: the toolkit's, the web view's and the
    // database engine's threads may take a signal, and it reaches the user-interface loop from any of
    // them. No signal is blocked, so that no thread, and no process a thread starts, inherits a
    // blocked SIGTERM. The database engine adds handlers of its own at its first attachment and passes
    // a signal on to the handler it found; it is told here never to shut the connections down for one.
    try {
        IBPP::LeaveTerminationSignalsToProgram(PassEngineSignalToLoop);
    } catch (const std::exception& e) {
        ReportStdException("QLT::InitInstance", e, 2);
    }
    ListenForTerminationSignals(OnTerminateSignal);
}

// The handlers stay: a signal while the process ends changes nothing.
CQLTWinApp::~CQLTWinApp() { ListenForTerminationSignals(nullptr); }

bool CQLTWinApp::OnInit()
{
    // The program reports its own errors (log file and error report); the toolkit's messages go
    // to the standard error rather than into boxes of their own.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    SetAppName(QUILLET_PRODUCT_NAME);
    SetAppDisplayName(QUILLET_PRODUCT_NAME);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i].utf8_str());
    m_program = std::make_unique<CQLTProgram>();
    // Start-up's boxes are followed, so that a termination signal ends them (the main window follows
    // its own from its start).
    CModalLoops::Watch();
    const CQLTProgram::StartResult started = m_program->InitInstance(args);
    if (started != CQLTProgram::StartResult::Running)
        CModalLoops::Unwatch();
    switch (started) {
    case CQLTProgram::StartResult::Running:
        m_run = true;
        g_running = true;
        // A signal that came during start-up closes the window once the loop runs.
        if (g_terminationPending)
            CallAfter([] { CloseAsExitDoes(); });
        return true;
    case CQLTProgram::StartResult::HandedOver:
    case CQLTProgram::StartResult::Ended:
        // Nothing to run, and nothing went wrong.
        return true;
    case CQLTProgram::StartResult::Failed:
    default:
        m_program.reset();
        return false;
    }
}

int CQLTWinApp::OnRun()
{
    if (!m_run)
        return 0;
    return wxApp::OnRun();
}

int CQLTWinApp::OnExit()
{
    if (m_program)
        m_program->ExitInstance();
    m_program.reset();
    return wxApp::OnExit();
}

namespace {

// Inside a catch block: the exception being handled, reported at level 3 under `context`.
void ReportCurrentException(const std::string& context) noexcept
{
    if (std::current_exception())
        RunGuarded(context, 3, "Unhandled exception.", [] { throw; });
}

} // namespace

bool ReportExceptionInMainLoop() noexcept
{
    ReportCurrentException("CQLTWinApp::OnExceptionInMainLoop");
    return true;
}

bool CQLTWinApp::OnExceptionInMainLoop() { return ReportExceptionInMainLoop(); }

void CQLTWinApp::OnUnhandledException() { ReportCurrentException("CQLTWinApp::OnUnhandledException"); }

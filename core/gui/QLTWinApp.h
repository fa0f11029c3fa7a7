// The windowed program. CQLTProgram carries the first half of start-up on the user-interface thread
// - the single-instance check and hand-over, the first-run and upgrade decision, the date and
// content-type tables, the style sheet, the settings, the database and full-text index, the
// document template, the main frame with its document and view - and the program's exit work.
// CQLTWinApp is the wxApp that runs it; window tests run a CQLTProgram under their own wxApp.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>

class CQLTApp;
class CInstanceChecker;
class CMainFrame;
class IMainWindowSink;
class wxDocManager;

class CQLTProgram {
public:
    struct Options {
        std::string version;        // the running version; empty means the program's own
        bool singleInstance = true; // check for and hand over to a running instance
        bool showWindow = true;     // show the main window at the end of start-up
    };

    CQLTProgram();
    explicit CQLTProgram(Options options);
    ~CQLTProgram();
    CQLTProgram(const CQLTProgram&) = delete;
    CQLTProgram& operator=(const CQLTProgram&) = delete;

    enum class StartResult {
        Running,    // the main window exists: run the message loop
        HandedOver, // another instance took the argument: end quietly
        Ended,      // told to end (a termination signal) before it started: end quietly
        Failed,     // start-up failed (reported): end
    };
    // The first half of start-up; `args` are the program's arguments without its name.
    StartResult InitInstance(const std::vector<std::string>& args);
    // The exit work of a process that started up: the database and full-text index closed, the
    // content-type table freed, the single-instance lock released. Runs once.
    void ExitInstance();

    CQLTApp* GetEngine() const { return m_app.get(); }
    wxDocManager* GetDocManager() const { return m_docManager; }
    CInstanceChecker* GetInstanceChecker() const { return m_checker.get(); }

    // The program's own version text.
    static std::string GetProgramVersion();

private:
    Options m_options;
    std::unique_ptr<CInstanceChecker> m_checker;
    std::unique_ptr<CQLTApp> m_app;
    wxDocManager* m_docManager = nullptr;
    std::shared_ptr<IMainWindowSink> m_startupSink;
    bool m_initialised = false; // passed the single-instance check
    bool m_exited = false;
};

// The event loop's last guard (the application's OnExceptionInMainLoop), called inside the toolkit's
// catch block for an exception a window handler let through: the exception is reported through the
// program's error report (log line and the question, level 3) and the loop goes on (true).
bool ReportExceptionInMainLoop() noexcept;

class CQLTWinApp : public wxApp {
public:
    CQLTWinApp();
    ~CQLTWinApp() override;

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
    // An exception a window handler let through is reported and the loop goes on.
    bool OnExceptionInMainLoop() override;
    // An exception that ended the loop is reported before the program ends.
    void OnUnhandledException() override;

private:
    std::unique_ptr<CQLTProgram> m_program;
    bool m_run = false;
};

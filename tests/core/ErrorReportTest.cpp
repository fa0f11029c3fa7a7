#include "core/ErrorReport.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/string.h>

#include "core/BackgroundWork.h"
#include "core/HttpHelpers.h"
#include "core/MainWindow.h"
#include "core/QLTApp.h"
#include "core/ProgramEnd.h"
#include "core/QLTException.h"
#include "core/QLTSettings.h"
#include "platform/Time.h"
#include "support/HttpTestServer.h"
#include "support/TestEnvironment.h"

using quillet::test::HttpTestServer;
using quillet::test::ReadFile;
using quillet::test::TempDir;
using quillet::test::WaitUntil;

namespace {

// Stands in for the main window: answers the error-report question and records it.
class QuestionSink : public IMainWindowSink {
public:
    explicit QuestionSink(LRESULT answer) : m_answer(answer) {}
    bool Post(unsigned, WPARAM, LPARAM) override { return true; }
    LRESULT Send(unsigned message, WPARAM, LPARAM lParam) override
    {
        if (message != WM_QLT_ASK_ERROR_REPORT)
            return 0;
        std::lock_guard lk(m_lock);
        m_questions.push_back(*reinterpret_cast<const std::string*>(lParam));
        return m_answer;
    }
    std::vector<std::string> Questions()
    {
        std::lock_guard lk(m_lock);
        return m_questions;
    }

private:
    LRESULT m_answer;
    std::mutex m_lock;
    std::vector<std::string> m_questions;
};

const std::regex kLine(R"(Version: \[1\.2\.3\] Time: \[(\d\d-\d\d-\d{4}) \d\d:\d\d:\d\d\] Message: \[(.*)\]\r)");

class ErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_app.SetVersion("1.2.3");
        m_app.GetSettings().m_appDataFolder = m_dir.str();
        m_app.GetSettings().m_apiURL = m_server.Url("/api");
        SetMainWindowSink(nullptr);
    }
    // No report of this test is sent later, against the next test's folder and server.
    void TearDown() override
    {
        StopBackgroundWork();
        SetMainWindowSink(nullptr);
    }

    std::string LogPath() const { return (m_dir / "Quillet.log").string(); }
    std::string Log() const { return ReadFile(LogPath()); }
    // The "Message: [...]" parts of the log's lines; a malformed line fails the test.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        std::string log = Log();
        size_t pos = 0;
        for (size_t nl; (nl = log.find('\n', pos)) != std::string::npos; pos = nl + 1) {
            std::string line = log.substr(pos, nl - pos);
            std::smatch m;
            if (!std::regex_match(line, m, kLine)) {
                ADD_FAILURE() << "malformed log line: " << line;
                continue;
            }
            EXPECT_EQ(m[1].str(), CTime::GetCurrentTime().Format("%d-%m-%Y"));
            out.push_back(m[2].str());
        }
        EXPECT_EQ(pos, log.size()) << "log ends inside a line";
        return out;
    }

    CQLTApp m_app;
    TempDir m_dir;
    HttpTestServer m_server;
};

TEST_F(ErrorReportTest, EachReportWritesOneLineAtLevelTwo)
{
    struct Case {
        const char* name;
        std::function<void(int level)> report;
        std::string message;
    };
    const std::string ctx = "Exception removing feed [http://a.example/f].";
    const Case cases[] = {
        {"plain", [](int l) { ReportError("CFeedManager::UpdateFeed", "Could not update.", l); },
         "CFeedManager::UpdateFeed: Could not update."},
        {"framework exception", [&](int l) { ReportException(ctx, CQLTDatabaseException("lock conflict"), l); },
         ctx + ": lock conflict"},
        {"library exception", [](int l) { ReportStdException("CQLTDatabase::Open", std::runtime_error("no file"), l); },
         "CQLTDatabase::Open: no file"},
        {"error code", [](int l) { ReportErrorCode("Load", ENOENT, l); },
         "Load: No such file or directory; Code=2"},
        {"facility 8 code", [](int l) { ReportErrorCode("Load", 0x80080005u, l); },
         "Load: Input/output error; Code=5"},
        {"other facility kept", [](int l) { ReportErrorCode("Load", 0x00070002u, l); },
         "Load: Unknown error 458754; Code=458754"},
        {"last error", [](int l) { errno = EACCES; ReportLastError("Save", l); },
         "Save: Permission denied"},
        // The guarded operations, each way a failure can leave them.
        {"guarded framework exception",
         [&](int l) { RunGuarded(ctx, l, "Other.", [] { throw CXMLDocException("bad root"); }); },
         ctx + ": bad root"},
        {"guarded library exception",
         [&](int l) { RunGuarded(ctx, l, "Other.", [] { throw std::runtime_error("no file"); }); },
         ctx + ": no file"},
        {"guarded error code",
         [&](int l) { RunGuarded(ctx, l, "Other.", [] { throw static_cast<uint32_t>(ENOENT); }); },
         ctx + ": No such file or directory; Code=2"},
        {"guarded anything else", [&](int l) { RunGuarded(ctx, l, "Other.", [] { throw 1.5; }); }, ctx + ": Other."},
        {"user info stripped",
         [](int l) { ReportError("Exception updating feed [http://joe:s3cret@h.example/rss].", "see https://u:p@x.example", l); },
         "Exception updating feed [http://h.example/rss].: see https://x.example"},
        {"user info stripped wherever the parser reads it",
         [](int l) { ReportError("Load", "see http:/u:p@h.example/x and (http:///v:q@h.example/y)", l); },
         "Load: see http:/h.example/x and (http:///h.example/y)"},
        {"user info stripped in a line written without a report",
         [](int l) {
             if (l >= 2)
                 WriteLog("CQLTDatabase::Open", "Error attaching to database [http://joe:s3cret@h.example/db]: gone");
         },
         "CQLTDatabase::Open: Error attaching to database [http://h.example/db]: gone"},
        {"worker error", [](int l) { ReportWorkerError("Exception parsing feed [http://a.example/f].", l); },
         "Channel load: Exception parsing feed [http://a.example/f]."},
        {"worker exception", [&](int l) { ReportWorkerException(ctx, CXMLDocException("bad root"), l); },
         ctx + ": bad root"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(LogPath());
        c.report(1);
        EXPECT_FALSE(std::filesystem::exists(LogPath())) << "level 1 writes nothing";
        c.report(2);
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
    }
}

TEST_F(ErrorReportTest, LogIsCreatedPrivateAndOnlyAppendedTo)
{
    ReportError("First", "one", 2);
    struct stat st {};
    ASSERT_EQ(stat(LogPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ReportError("Second", "two", 4);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"First: one", "Second: two"}));
}

TEST_F(ErrorReportTest, ConcurrentReportsKeepEveryLineWhole)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                ReportError("Worker " + std::to_string(t), std::string(200, char('a' + t)), 2);
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(Messages().size(), 800u);
}

TEST_F(ErrorReportTest, LevelThreeWithoutAWindowOnlyLogs)
{
    ReportError("Start-up", "Error on startup.", 3);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Start-up: Error on startup."});
    EXPECT_EQ(m_server.Requests().size(), 0u);
}

TEST_F(ErrorReportTest, LevelThreeAsksAndNoSendsNothing)
{
    auto sink = std::make_shared<QuestionSink>(0);
    SetMainWindowSink(sink);
    ReportWorkerError("quiet", 3); // the channel-load reporters never ask
    ReportError("CQLTDoc::OnInitialize", "Error on startup.", 3);
    ReportException("Exception initializing data.", CQLTDatabaseException("no file"), 3);
    EXPECT_EQ(sink->Questions(),
              (std::vector<std::string>{"Quillet has encountered an error.\r\nCQLTDoc::OnInitialize: Error on "
                                        "startup.\r\nEmail this error report to the Quillet development team?",
                                        "Quillet has encountered an error.\r\nException initializing data.: no "
                                        "file\r\nEmail this error report to the Quillet development team?"}));
    EXPECT_EQ(m_server.Requests().size(), 0u);
}

TEST_F(ErrorReportTest, OnceTheProgramIsEndingLevelThreeOnlyLogs)
{
    auto sink = std::make_shared<QuestionSink>(0);
    SetMainWindowSink(sink);
    RequestProgramEnd();
    ReportError("CMainFrame::Exit", "Error on shutdown.", 3);
    ResetProgramEndForTests();
    EXPECT_EQ(sink->Questions(), std::vector<std::string>{}) << "no question held the end";
    EXPECT_EQ(Messages(), std::vector<std::string>{"CMainFrame::Exit: Error on shutdown."});
    EXPECT_EQ(m_server.Requests().size(), 0u);
}

TEST_F(ErrorReportTest, YesPostsTheReportFormFromAWorkerThread)
{
    m_server.Serve("/bugreport.php", {.body = "thanks"});
    auto sink = std::make_shared<QuestionSink>(1);
    SetMainWindowSink(sink);
    ReportError("Earlier", "line", 2);
    std::thread worker([] { ReportError("CFeedManager::UpdateFeed", "Bad thing & more", 3); });
    worker.join();

    ASSERT_EQ(sink->Questions().size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return m_server.Hits("/bugreport.php") == 1; })) << "posted in the background";
    auto req = m_server.LastRequest("/bugreport.php");
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.Header("Content-Type"), "application/x-www-form-urlencoded");
    std::string head = "submit=send&subject=\"Quillet/Win " + URLEncode("1.2.3") + "\"&message=\"" +
                       URLEncode("Bad thing & more") + "\"&sysinfo=\"";
    EXPECT_EQ(req.body.substr(0, head.size()), head);
    std::string tail = "\"&loginfo=\"LOG INFO:\r" + URLEncode(Log()) + "\"";
    ASSERT_GE(req.body.size(), tail.size());
    EXPECT_EQ(req.body.substr(req.body.size() - tail.size()), tail);
    EXPECT_EQ(Messages().size(), 2u);

    // An exception's report says in the form what failed, once.
    ReportException("Exception removing feed [x].", CQLTDatabaseException("lock conflict"), 3);
    ASSERT_TRUE(WaitUntil([&] { return m_server.Hits("/bugreport.php") == 2; })) << "posted in the background";
    const std::string message =
        "&message=\"" + URLEncode("Exception removing feed [x].: lock conflict") + "\"&sysinfo=";
    EXPECT_NE(m_server.LastRequest("/bugreport.php").body.find(message), std::string::npos);
}

TEST_F(ErrorReportTest, AFailedPostOnlyAddsALogLine)
{
    m_app.GetSettings().m_apiURL = "http://127.0.0.1:" + std::to_string(HttpTestServer::DeadPort()) + "/api";
    SetMainWindowSink(std::make_shared<QuestionSink>(1));
    EXPECT_NO_THROW(ReportError("Ctx", "boom", 3));
    ASSERT_TRUE(WaitUntil([&] { return Log().find("SendBugReport") != std::string::npos; }));
    auto messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Ctx: boom");
    EXPECT_EQ(messages[1].rfind("SendBugReport: Error report not sent", 0), 0u) << messages[1];
}

TEST_F(ErrorReportTest, NoReadableLogSendsNothing)
{
    m_server.Serve("/bugreport.php", {.body = "thanks"});
    m_app.GetSettings().m_appDataFolder = (m_dir / "missing").string();
    SetMainWindowSink(std::make_shared<QuestionSink>(1));
    EXPECT_NO_THROW(ReportError("Ctx", "boom", 3));
    // The report runs in the background: watched for a while, nothing comes.
    EXPECT_FALSE(WaitUntil([&] { return m_server.Hits("/bugreport.php") > 0; }, std::chrono::milliseconds(500)));
}

TEST(ErrorReportMessageTest, LongMessagesAreCutWithoutSplittingACharacter)
{
    std::string text(4094, 'x');
    text += "\xC3\xA9tail"; // a two-byte character across the limit
    EXPECT_EQ(GetExceptionMessage(CQLTException(text)), std::string(4094, 'x'));
    EXPECT_EQ(GetExceptionMessage(CQLTException("short")), "short");
}

} // namespace

TEST_F(ErrorReportTest, ToolkitAssertionsAreLoggedOnceForEachPlace)
{
    const wxAssertHandler_t previous = wxSetAssertHandler(nullptr);
    LogToolkitAssertions();
    for (int i = 0; i < 3; ++i)
        wxFAIL_MSG("first place"); // one line, however often it fails
    std::thread([] { wxFAIL_MSG("second place"); }).join();
    wxSetAssertHandler(previous);

    const std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("Toolkit: Assertion failed in ", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("ErrorReportTest.cpp:"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("first place"), std::string::npos) << messages[0];
    EXPECT_NE(messages[1].find("second place"), std::string::npos) << messages[1];
}

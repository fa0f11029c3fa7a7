// The Firebird client layer against real database files in a temporary folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <string>
#include <thread>
#include <unistd.h>

#include <ibase.h>

#include "platform/Ibpp.h"
#include "support/TestEnvironment.h"

using quillet::test::TempDir;

namespace {

class IbppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_db = IBPP::DatabaseFactory("", (m_dir / "test.fdb").string(), "SYSDBA", "plovertan", "", "",
                                     "PAGE_SIZE=8192 FORCED_WRITES=OFF");
        m_db->Create(3);
        m_db->Connect();
        Run("CREATE TABLE T (Id INTEGER NOT NULL PRIMARY KEY, Big NUMERIC(18, 0), Amount DOUBLE PRECISION,"
            " Name VARCHAR(10), Code CHAR(5), Url VARCHAR(2000), Stamp TIMESTAMP, Data BLOB SUB_TYPE 0)");
    }
    void TearDown() override
    {
        if (m_db && m_db->Connected())
            m_db->Drop();
    }

    void Run(const std::string& sql)
    {
        auto tr = IBPP::TransactionFactory(m_db);
        tr->Start();
        auto st = IBPP::StatementFactory(m_db, tr);
        st->Execute(sql);
        tr->Commit();
    }
    IBPP::Transaction Write()
    {
        auto tr = IBPP::TransactionFactory(m_db, IBPP::amWrite, IBPP::ilReadCommitted, IBPP::lrWait);
        tr->Start();
        return tr;
    }
    int Count(const std::string& where = "1 = 1")
    {
        auto tr = IBPP::TransactionFactory(m_db, IBPP::amRead);
        tr->Start();
        auto st = IBPP::StatementFactory(m_db, tr, "SELECT COUNT(*) FROM T WHERE " + where);
        st->Execute();
        EXPECT_TRUE(st->Fetch());
        int32_t n = -1;
        st->Get(1, n);
        return n;
    }

    TempDir m_dir;
    IBPP::Database m_db;
};

TEST_F(IbppTest, ValuesRoundTripByNumberAndName)
{
    auto tr = Write();
    auto st = IBPP::StatementFactory(m_db, tr, "INSERT INTO T (Id, Big, Amount, Name, Code, Stamp) VALUES (?, ?, ?, ?, ?, ?)");
    const CTime at(2024, 2, 29, 23, 59, 58);
    st->Set(1, 1);
    st->Set(2, int64_t(9000000000123LL));
    st->Set(3, 2.5);
    st->Set(4, std::string("héllo"));
    st->Set(5, "ab");
    st->Set(6, at);
    st->Execute();
    EXPECT_EQ(st->AffectedRows(), 1);
    st->Prepare("INSERT INTO T (Id) VALUES (?)");
    st->Set(1, 2);
    st->Execute();
    tr->Commit();

    tr = Write();
    st = IBPP::StatementFactory(m_db, tr, "SELECT Id, Big, Amount, Name, Code AS TheCode, Stamp, Data FROM T ORDER BY Id");
    st->Execute();
    ASSERT_TRUE(st->Fetch());
    int32_t id = 0;
    int64_t big = 0;
    double real = 0;
    std::string name, code;
    CTime when;
    EXPECT_FALSE(st->Get(1, id));
    EXPECT_FALSE(st->Get("big", big));
    EXPECT_FALSE(st->Get("AMOUNT", real));
    EXPECT_FALSE(st->Get("Name", name));
    EXPECT_FALSE(st->Get("TheCode", code));
    EXPECT_FALSE(st->Get("Stamp", when));
    EXPECT_TRUE(st->IsNull("Data"));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(big, 9000000000123LL);
    EXPECT_EQ(real, 2.5);
    EXPECT_EQ(name, "héllo");
    EXPECT_EQ(code, "ab   "); // CHAR keeps its blank padding
    EXPECT_EQ(when, at);

    ASSERT_TRUE(st->Fetch());
    name = "kept";
    when = CTime(5);
    EXPECT_TRUE(st->Get("Name", name)); // NULL: true, target unchanged
    EXPECT_EQ(name, "kept");
    EXPECT_TRUE(st->Get("Stamp", when)); // NULL time reads as 0
    EXPECT_EQ(when.GetTime(), 0);
    EXPECT_FALSE(st->Fetch());

    // Exact numerics with a scale keep their decimals.
    st = IBPP::StatementFactory(m_db, tr, "SELECT CAST(? AS NUMERIC(18, 2)) FROM RDB$DATABASE");
    st->Set(1, 12.34);
    st->Execute();
    ASSERT_TRUE(st->Fetch());
    double cents = 0;
    st->Get(1, cents);
    EXPECT_DOUBLE_EQ(cents, 12.34);
}

TEST_F(IbppTest, TimesBefore1900ReadAsZeroAndTheZeroTimeRoundTrips)
{
    Run("INSERT INTO T (Id, Stamp) VALUES (1, '1899-12-31 23:00:00')");
    Run("INSERT INTO T (Id, Stamp) VALUES (2, '1900-01-01 00:00:00')");
    auto tr = Write();
    auto st = IBPP::StatementFactory(m_db, tr, "INSERT INTO T (Id, Stamp) VALUES (3, ?)");
    st->Set(1, CTime(0));
    st->Execute();
    tr->Commit();

    tr = Write();
    st = IBPP::StatementFactory(m_db, tr, "SELECT Stamp FROM T ORDER BY Id");
    st->Execute();
    CTime t(99);
    ASSERT_TRUE(st->Fetch());
    st->Get(1, t);
    EXPECT_EQ(t.GetTime(), 0);
    ASSERT_TRUE(st->Fetch());
    st->Get(1, t);
    EXPECT_EQ(t.GetYear(), 1900);
    ASSERT_TRUE(st->Fetch());
    st->Get(1, t);
    EXPECT_EQ(t.GetTime(), 0);
}

TEST_F(IbppTest, OverlongTextIsCutAtACharacterBoundaryAndLongKeysStayDistinct)
{
    // Each "é" is two bytes: 11 of them do not fit in 10 bytes, and the cut must not split one.
    std::string accents;
    for (int i = 0; i < 11; ++i)
        accents += "é";
    const std::string prefix = "http://example.com/" + std::string(2400, 'p');
    const std::string urlA = prefix + "/a", urlB = prefix + "/b";
    const std::string fits = "http://example.com/" + std::string(1981, 'f'); // exactly 2000 bytes

    auto tr = Write();
    auto st = IBPP::StatementFactory(m_db, tr, "INSERT INTO T (Id, Name, Url) VALUES (?, ?, ?)");
    int id = 0;
    for (const std::string* url : {&urlA, &urlB, &fits}) {
        st->Set(1, ++id);
        st->Set(2, accents);
        st->Set(3, *url);
        st->Execute();
    }
    tr->Commit();

    tr = Write();
    st = IBPP::StatementFactory(m_db, tr, "SELECT Id, Name, Url FROM T WHERE Url = ?");
    for (int i = 0; i < 3; ++i) {
        const std::string& url = i == 0 ? urlA : i == 1 ? urlB : fits;
        st->Set(1, url); // the same long key finds its own row again
        st->Execute();
        ASSERT_TRUE(st->Fetch()) << i;
        int32_t got = 0;
        std::string name, stored;
        st->Get(1, got);
        st->Get(2, name);
        st->Get(3, stored);
        EXPECT_EQ(got, i + 1);
        EXPECT_EQ(name, accents.substr(0, 10));
        EXPECT_LE(stored.size(), 2000u);
        if (i == 2) {
            EXPECT_EQ(stored, fits);
        }
        EXPECT_FALSE(st->Fetch());
    }

    EXPECT_EQ(IBPP::CutText("aé", 2), "a");
    EXPECT_EQ(IBPP::CutText("a€b", 3), "a");
    EXPECT_EQ(IBPP::CutText("a€b", 4), "a€");
    EXPECT_EQ(IBPP::FitText(urlA, 2000), IBPP::FitText(urlA, 2000));
    EXPECT_NE(IBPP::FitText(urlA, 2000), IBPP::FitText(urlB, 2000));
    EXPECT_EQ(IBPP::FitText("short", 2000), "short");
}

TEST_F(IbppTest, BlobsAreWrittenInSegmentsAndReadWhole)
{
    std::string bytes(70000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    auto tr = Write();
    auto blob = IBPP::BlobFactory(m_db, tr);
    blob->Create();
    blob->Write(bytes.data(), bytes.size());
    blob->Close();
    auto st = IBPP::StatementFactory(m_db, tr, "INSERT INTO T (Id, Data) VALUES (1, ?)");
    st->Set(1, blob);
    st->Execute();
    tr->Commit();

    tr = Write();
    st = IBPP::StatementFactory(m_db, tr, "SELECT Data FROM T");
    st->Execute();
    ASSERT_TRUE(st->Fetch());
    IBPP::Blob read = IBPP::BlobFactory(m_db, tr);
    EXPECT_FALSE(st->Get(1, read));
    read->Open();
    int64_t size = 0;
    int largest = 0, segments = 0;
    read->Info(&size, &largest, &segments);
    EXPECT_EQ(size, 70000);
    EXPECT_EQ(largest, 32766);
    EXPECT_EQ(segments, 3);
    std::string back(static_cast<size_t>(size), '\0');
    EXPECT_EQ(read->Read(back.data(), back.size()), bytes.size());
    read->Close();
    EXPECT_EQ(back, bytes);
}

TEST_F(IbppTest, NamedCursorUpdatesTheLockedRowAndStaysUsable)
{
    Run("INSERT INTO T (Id, Big) VALUES (1, 10)");
    Run("INSERT INTO T (Id, Big) VALUES (2, 20)");
    auto tr = Write();
    auto select = IBPP::StatementFactory(m_db, tr, "SELECT Big FROM T WHERE Id = ? FOR UPDATE WITH LOCK");
    auto update = IBPP::StatementFactory(m_db, tr, {});
    for (int id : {1, 2}) {
        select->Set(1, id);
        select->CursorExecute("TUPD");
        ASSERT_TRUE(select->Fetch());
        int64_t big = 0;
        select->Get(1, big);
        if (id == 1)
            update->Prepare("UPDATE T SET Big = ? WHERE CURRENT OF TUPD");
        update->Set(1, big + 1); // one prepared update, reused after the cursor was reopened
        update->Execute();
        select->Close();
    }
    tr->Commit();
    EXPECT_EQ(Count("Big = 11"), 1);
    EXPECT_EQ(Count("Big = 21"), 1);
}

TEST_F(IbppTest, ErrorsCarryTheEngineCodesAndMisuseIsALogicError)
{
    Run("INSERT INTO T (Id) VALUES (1)");
    try {
        Run("INSERT INTO T (Id) VALUES (1)");
        FAIL() << "duplicate key accepted";
    } catch (const IBPP::SQLException& e) {
        EXPECT_EQ(e.SqlCode(), -803);
        EXPECT_TRUE(e.HasEngineCode(IBPP::kUniqueKeyViolation)) << e.what();
        EXPECT_NE(std::string(e.what()).find("PRIMARY"), std::string::npos) << e.what();
    }

    auto tr = Write();
    auto st = IBPP::StatementFactory(m_db, tr);
    auto expectLogic = [](auto f, const char* text) {
        try {
            f();
            ADD_FAILURE() << "no error for: " << text;
        } catch (const IBPP::LogicException& e) {
            EXPECT_EQ(e.ErrorMessage(), text);
        }
    };
    expectLogic([&] { st->Set(1, "x"); }, "No statement has been prepared.");
    st->Prepare("SELECT Id FROM T");
    expectLogic([&] { st->Set(1, "x"); }, "The statement does not take parameters.");
    expectLogic([&] { int32_t v; st->Get(1, v); }, "The row is not initialized.");
    st->Prepare("SELECT Id FROM T WHERE Id = ?");
    expectLogic([&] { st->Set(1, "x"); }, "Incompatible types.");
    st->Prepare("SELECT Id FROM T WHERE Id = ? OR Id = ?");
    st->Set(1, 1);
    expectLogic([&] { st->Execute(); }, "All parameters must be specified.");
}

TEST_F(IbppTest, ATransactionReleasedWithoutCommitRollsBack)
{
    {
        auto tr = Write();
        auto st = IBPP::StatementFactory(m_db, tr, "INSERT INTO T (Id) VALUES (7)");
        st->Execute();
    }
    EXPECT_EQ(Count(), 0);
}

} // namespace

namespace {
std::atomic<int> g_signalsHandedOver{0};
std::atomic<bool> g_signalTestRunning{false};
void CountHandedOverSignal() { ++g_signalsHandedOver; }
// An engine that shut down for the signal ends the process with exit(0): that must not pass as success.
void FailWhenEndedMidTest()
{
    if (g_signalTestRunning.load()) {
        std::fputs("the process ended during the signal test\n", stderr);
        std::_Exit(3);
    }
}
} // namespace

// The engine catches SIGTERM and SIGINT once it has an attachment, and its signal thread then runs a
// shutdown for the signal. It must leave the connections to the program, which still stores its rows
// on the way out, and tell the program instead. (The signal itself does not always take that route:
// the engine's signal thread, started at its first attachment, ends at once when it runs before the
// engine has finished setting it up, as a record of a loaded machine showed, and no later signal
// reaches it. The program takes the signals with a handler of its own; here the shutdown that thread
// runs is asked for directly.)
TEST_F(IbppTest, TerminationSignalsReachTheProgramAndLeaveTheConnectionsOpen)
{
    std::atexit(FailWhenEndedMidTest);
    g_signalTestRunning = true;
    IBPP::LeaveTerminationSignalsToProgram(CountHandedOverSignal);
    int id = 0;
    auto connectionWorks = [&] {
        ++id;
        auto tr = Write();
        auto st = IBPP::StatementFactory(m_db, tr, "INSERT INTO T (Id) VALUES (?)");
        st->Set(1, id);
        st->Execute();
        tr->Commit();
        EXPECT_EQ(Count("Id = " + std::to_string(id)), 1) << "the connection still works";
    };

    EXPECT_NE(fb_shutdown(0, fb_shutrsn_signal), 0) << "the shutdown for a signal is declined";
    EXPECT_EQ(g_signalsHandedOver.load(), 1) << "and handed to the program";
    connectionWorks();

    // The signals themselves leave the process and its connections as they are, whichever route
    // they take.
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const int before = g_signalsHandedOver.load();
        ASSERT_EQ(kill(getpid(), signal), 0);
        quillet::test::WaitUntil([&] { return g_signalsHandedOver.load() > before; }, std::chrono::seconds(1));
        connectionWorks();
    }
    IBPP::LeaveTerminationSignalsToProgram(nullptr);
    g_signalTestRunning = false;
}

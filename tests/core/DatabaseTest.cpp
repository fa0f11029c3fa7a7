// The database manager and the storage toolkit against real database files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <latch>
#include <map>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/QLTDatabase.h"
#include "core/StartupDecision.h"
#include "support/DatabaseFiles.h"
#include "support/TestEnvironment.h"
#include "support/UnwritableFolder.h"

namespace fs = std::filesystem;
using quillet::test::ReadFile;
using quillet::test::TempDir;
using quillet::test::WriteFile;

namespace {

// Environment variable that carries the folder to the child. StartThisProgramAs sets it after the
// fork, so it is absent in an ordinary test run and g_crashChild does nothing there.
constexpr const char* kCrashChildVariable = "QUILLET_DB_CRASH_CHILD";

// The child of the crash test: commits batches of 10 rows forever, noting each committed batch.
[[noreturn]] void RunCrashChild(const std::string& folder)
{
    CQLTDatabase manager(folder, "plovertan");
    manager.Open(false);
    IBPP::Database db = manager.GetDatabase();
    // The loop has no end of its own: only the parent's SIGKILL or an exception, caught in
    // g_crashChild, stops it.
    for (int batch = 0;; ++batch) {
        auto tr = NewWriteTransaction(db);
        tr->Start();
        auto st = NewStatement(db, tr);
        st->Prepare("INSERT INTO Download (DownloadURL, Flags) VALUES (?, ?)");
        for (int k = 0; k < 10; ++k) {
            // Batch and row number together keep each DownloadURL distinct, so no insert meets the
            // primary key; row 7 of batch 3 ends in /3/7.
            st->Set(1, "http://example.com/" + std::to_string(batch) + "/" + std::to_string(k));
            st->Set(2, batch);
            st->Execute();
        }
        tr->Commit();
        // Noted only after the commit, so the file never claims more than the database holds. A
        // kill between the two leaves one batch more than noted, which is why the parent expects
        // at least that many rows.
        std::string count = std::to_string(batch + 1);
        // O_TRUNC empties the file before the number is written. The parent may read it in that
        // moment, gets 0 from atoi and simply polls again.
        int fd = ::open((folder + "/progress").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            (void)!::write(fd, count.data(), count.size());
            ::close(fd);
        }
    }
}

// The re-executed test program becomes the crash child before any test machinery starts.
const bool g_crashChild = [] {
    // Evaluated while the program's static objects are initialised, before main. With the variable
    // set, control never returns from here, so the child runs no tests.
    if (const char* folder = std::getenv(kCrashChildVariable)) {
        try {
            RunCrashChild(folder);
        } catch (...) {
            // Ends without static destructors or exit handlers. The parent tells this exit from
            // its own kill by WIFSIGNALED.
            std::_Exit(3);
        }
    }
    return false;
}();

constexpr const char* kHolderChildVariable = "QUILLET_DB_HOLDER_CHILD";

// Another process that holds the database of the folder until it is killed (an attachment of its
// own; "held" is made in the folder once it is attached).
const bool g_holderChild = [] {
    if (const char* folder = std::getenv(kHolderChildVariable)) {
        try {
            // Attaches through IBPP directly, not through CQLTDatabase, so this process is a plain
            // foreign holder of the file and takes none of the manager's opening steps.
            IBPP::Database db = IBPP::DatabaseFactory("", (fs::path(folder) / CQLTDatabase::kFileName).string(),
                                                      "SYSDBA", "plovertan", "", "", "");
            db->Connect();
            // Written only once Connect has returned, so a parent that sees the file knows that
            // the attachment exists.
            WriteFile(fs::path(folder) / "held", "");
            for (;;)
                pause();
        } catch (...) {
            // A failed attachment leaves no "held" file, and the parent's wait for it runs out.
            std::_Exit(3);
        }
    }
    return false;
}();

// This test program again, in a process of its own that becomes the child named by `variable` (set
// to `folder`) before any test machinery starts; -1 when it cannot be started.
pid_t StartThisProgramAs(const char* variable, const std::string& folder)
{
    // The link leads to the running binary itself, whatever name or working folder the tests were
    // started with.
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    const pid_t pid = fork();
    if (pid == 0) {
        // Set in the child only: the parent's environment, and so its later children, stay without
        // it.
        setenv(variable, folder.c_str(), 1);
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl failed. _Exit keeps the forked copy from running the parent's
        // exit handlers or flushing its buffered output a second time.
        std::_Exit(127);
    }
    return pid;
}

// Gives each test a folder of its own and a manager that is opened on first use. A test can
// therefore prepare files before the first call of Manager, Query, Texts or Exec, and can act out
// a restart of the program by resetting m_manager: the next call opens the same folder again.
class DatabaseTest : public ::testing::Test {
protected:
    CQLTDatabase& Manager()
    {
        if (!m_manager) {
            m_manager = std::make_unique<CQLTDatabase>(m_dir.str(), "plovertan");
            m_manager->Open(false);
        }
        return *m_manager;
    }
    // Runs a query and returns its first column of every row as text.
    std::vector<std::string> Query(const std::string& sql)
    {
        // The attachment belongs to the calling thread, so a Query run on another thread works on
        // an attachment of its own.
        IBPP::Database db = Manager().GetDatabase();
        auto tr = NewReadTransaction(db);
        tr->Start();
        auto st = NewStatement(db, tr);
        st->Execute(sql);
        std::vector<std::string> rows;
        while (st->Fetch()) {
            std::string text;
            int64_t number = 0;
            // Get returns true for NULL, so a NULL shows up as an empty string and not as "0".
            if (st->Get(1, number) == false)
                text = std::to_string(number);
            rows.push_back(text);
        }
        return rows;
    }
    // Counterpart of Query for text columns. It ignores what Get says about NULL, so a query that
    // has to show NULL uses COALESCE, as the test of the validator columns does.
    std::vector<std::string> Texts(const std::string& sql)
    {
        IBPP::Database db = Manager().GetDatabase();
        auto tr = NewReadTransaction(db);
        tr->Start();
        auto st = NewStatement(db, tr);
        st->Execute(sql);
        std::vector<std::string> rows;
        while (st->Fetch()) {
            std::string text;
            st->Get(1, text);
            rows.push_back(text);
        }
        return rows;
    }
    void Exec(const std::string& sql)
    {
        IBPP::Database db = Manager().GetDatabase();
        auto tr = NewWriteTransaction(db);
        tr->Start();
        // When Execute throws, Commit is skipped and the transaction goes with its last reference,
        // which rolls it back. Tests can thus provoke an error here and go on with the same
        // attachment.
        NewStatement(db, tr)->Execute(sql);
        tr->Commit();
    }

    // Declared before the manager, so the manager is destroyed, and its files closed, while the
    // folder object still exists.
    TempDir m_dir;
    std::unique_ptr<CQLTDatabase> m_manager;
};

TEST_F(DatabaseTest, OpenCreatesTheWholeSchemaAndBinAndWorks)
{
    Manager();
    EXPECT_TRUE(fs::exists(m_dir / "Quillet.fdb"));
    // The database is made under this name first, as AFailedCreationLeavesNoDatabaseFile shows by
    // blocking it. Nothing of that name may remain once the database stands.
    EXPECT_FALSE(fs::exists(m_dir / "Quillet.fdb.new"));

    // Only tables of the program: system relations carry a flag and views have a BLR. The names
    // come back in upper case because the engine folds unquoted names, and TRIM takes off the
    // padding of its fixed-width name columns.
    auto tables = Texts("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
                        "AND RDB$VIEW_BLR IS NULL ORDER BY 1");
    EXPECT_EQ(tables, (std::vector<std::string>{"DOWNLOAD", "ENCLOSURE", "FEED", "FEEDSYNC", "FOLLOWEDLINK", "ITEM",
                                                "LIBRARY", "SCHEMAVERSION", "SEARCH", "SYNC", "SYNCDEVICE", "TAG"}));
    // Leaves out the indexes that the engine makes for constraints; those constraints are compared
    // by name in the next query.
    auto indexes = Texts("SELECT TRIM(i.RDB$INDEX_NAME) FROM RDB$INDICES i WHERE COALESCE(i.RDB$SYSTEM_FLAG, 0) = 0 "
                         "AND NOT EXISTS (SELECT 1 FROM RDB$RELATION_CONSTRAINTS c "
                         "WHERE c.RDB$INDEX_NAME = i.RDB$INDEX_NAME) ORDER BY 1");
    EXPECT_EQ(indexes, (std::vector<std::string>{"ENCLOSUREENCLOSUREURLINDEX", "ENCLOSUREITEMGUIDINDEX",
                                                 "FOLLOWEDLINKITEMGUIDINDEX", "ITEMFEEDURLINDEX", "ITEMITEMGUIDINDEX",
                                                 "LIBRARYENCLOSUREURLINDEX", "LIBRARYITEMGUIDINDEX",
                                                 "SYNCDOWNLOADURLINDEX", "TAGITEMIDINDEX", "TAGTAGURLINDEX"}));
    auto keys = Texts("SELECT TRIM(RDB$CONSTRAINT_NAME) FROM RDB$RELATION_CONSTRAINTS "
                      "WHERE RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'FOREIGN KEY') ORDER BY 1");
    EXPECT_EQ(keys, (std::vector<std::string>{"DOWNLOADPRIMARYKEY", "ENCLOSUREFEEDKEY", "ENCLOSUREPRIMARYKEY",
                                              "FEEDPRIMARYKEY", "ITEMFEEDKEY", "ITEMPRIMARYKEY", "LIBRARYPRIMARYKEY",
                                              "SEARCHPRIMARYKEY", "SYNCDEVICEPRIMARYKEY", "VERSIONPRIMARYKEY"}));
    // The table exists, but a new database has no row in it.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM SchemaVersion"), std::vector<std::string>{"0"});
    EXPECT_EQ(Query("SELECT MON$PAGE_SIZE FROM MON$DATABASE"), std::vector<std::string>{"8192"});
    // With forced writes off, pages go to the system's cache and reach the disk later. They
    // outlive a killed process, which KilledWriterLeavesCommittedRowsAndAnOpenableFile relies on.
    EXPECT_EQ(Query("SELECT MON$FORCED_WRITES FROM MON$DATABASE"), std::vector<std::string>{"0"});

    Exec("INSERT INTO Feed (FeedURL, FeedLink, Flags) VALUES ('http://a/', '', 2)");
    Exec("INSERT INTO Feed (FeedURL, FeedLink, Flags) VALUES ('http://b/', '', 3)");
    Exec("INSERT INTO Feed (FeedURL, FeedLink, Flags) VALUES ('http://c/', '', 4)");
    IBPP::Database db = Manager().GetDatabase();
    auto tr = NewReadTransaction(db);
    tr->Start();
    auto st = NewStatement(db, tr);
    st->Prepare("SELECT FeedURL FROM Feed WHERE BIN_AND(Flags, ?) <> 0 ORDER BY FeedURL");
    // Masks the flags 2, 3 and 4 with 2: 2 & 2 and 3 & 2 give 2, while 4 & 2 gives 0, so only the
    // first two channels are found.
    st->Set(1, 2);
    st->Execute();
    std::vector<std::string> urls;
    for (std::string url; st->Fetch(); urls.push_back(url))
        st->Get("FeedURL", url);
    EXPECT_EQ(urls, (std::vector<std::string>{"http://a/", "http://b/"}));

    try {
        // No Feed row has this address, so the foreign key from Item to Feed must refuse the row.
        // The check goes by the engine's error code and not by its message text.
        Exec("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link) VALUES ('X', 'http://none/', 'g', '')");
        ADD_FAILURE() << "an item without its channel was stored";
    } catch (const IBPP::SQLException& e) {
        EXPECT_TRUE(e.HasEngineCode(IBPP::kForeignKey)) << e.what();
    }
}

// The database, its marker, the index and their folders are the user's alone: made so, and put so
// again at the next open when something loosened them.
TEST_F(DatabaseTest, StoredDataIsTheUsersAlone)
{
    auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; };
    const fs::perms file = fs::perms::owner_read | fs::perms::owner_write;
    const fs::perms folder = fs::perms::owner_all;
    const fs::path index = Manager().GetIndexFolder();
    // An indexed item puts files into the index folder; over an empty folder the check of each
    // file's mode would prove nothing.
    Manager().AddItemsToIndex({{"k1", "Title", "Description", "Content"}});
    EXPECT_EQ(Manager().CountHits("Content"), 1);

    auto expectPrivate = [&](const char* when) {
        EXPECT_EQ(mode(m_dir.path()), folder) << when;
        EXPECT_EQ(mode(m_dir / "Quillet.fdb"), file) << when;
        // The marker exists only while the database is open, so this check needs an open manager,
        // both the first time and after the reopening.
        EXPECT_EQ(mode(m_dir / "Quillet.fdb.inuse"), file) << when;
        EXPECT_EQ(mode(index), folder) << when;
        int files = 0;
        for (const auto& entry : fs::directory_iterator(index)) {
            ++files;
            EXPECT_EQ(mode(entry.path()), file) << when << ": " << entry.path();
        }
        EXPECT_GT(files, 0) << when;
    };
    expectPrivate("made");

    // Closes the database, so that the modes are loosened between two runs. The next call of
    // Manager opens it again, and that opening has to tighten them.
    m_manager.reset();
    fs::permissions(m_dir.path(), fs::perms::all);
    // Makes the mode 0664; the opening has to bring it back to 0600.
    fs::permissions(m_dir / "Quillet.fdb", file | fs::perms::group_read | fs::perms::group_write | fs::perms::others_read);
    fs::permissions(index, fs::perms::all);
    for (const auto& entry : fs::directory_iterator(index))
        fs::permissions(entry.path(), file | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(Manager().CountHits("Content"), 1);
    expectPrivate("reopened");

    // Permissions are only taken away: a database file the user made read-only stays read-only.
    m_manager.reset();
    fs::permissions(m_dir / "Quillet.fdb", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(Manager().CountHits("Content"), 1);
    EXPECT_EQ(mode(m_dir / "Quillet.fdb"), fs::perms::owner_read);
}

// A database file that the user cannot write (read-only for a user, immutable for root) is not
// opened: the opening fails naming the file, that it cannot be opened for writing and the system's
// reason, and leaves the file as it was. Once it can be written again it opens with its data.
TEST_F(DatabaseTest, AFileThatCannotBeWrittenIsNotOpenedAndTheFailureSaysWhy)
{
    // A row to look for at the end, when the file can be opened again.
    Exec("INSERT INTO SyncDevice (DeviceID, DeviceName) VALUES ('player', 'maker')");
    m_manager.reset();
    const std::string file = (m_dir / "Quillet.fdb").string();
    const std::string bytes = ReadFile(file);
    fs::permissions(file, fs::perms::owner_read);
    quillet::test::UnwritableFile locked(file);
    ASSERT_TRUE(locked.Made());
    // The system's own error for a write attempt. It differs with the way the file was locked, so
    // the test asks for it and does not assume one.
    const int reason = locked.WriteError();
    ASSERT_NE(reason, 0) << "the file can be written in spite of " << locked.How();

    {
        // A manager of its own in an inner scope: it is also destroyed before the file and its
        // folder are examined, so whatever its destructor does is covered by those checks.
        CQLTDatabase manager(m_dir.str(), "plovertan");
        try {
            manager.Open(false);
            ADD_FAILURE() << "a database that cannot be written was opened";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_error, reason);
            EXPECT_EQ(e.GetMessage(), "The database file [" + file + "] cannot be opened for writing: " +
                                          std::strerror(reason) + ".");
        }
        EXPECT_FALSE(manager.IsOpen());
        EXPECT_FALSE(manager.GetIndex().IsOpen()) << "nothing is left open";
    }
    // A marker left behind would tell the next start that a run had ended without closing the
    // database, though none was ever opened.
    EXPECT_FALSE(fs::exists(file + CQLTDatabase::kInUseSuffix));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, fs::perms::owner_read) << "the file is left as it was";
    EXPECT_TRUE(ReadFile(file) == bytes);

    // The lock goes first, since the mode of an immutable file cannot be changed, not even by
    // root.
    locked.Restore();
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Texts("SELECT DeviceID FROM SyncDevice"), std::vector<std::string>{"player"});
}

// Files that the engine cannot read as a database stop the opening, which names the file and gives
// the engine's reason, whether or not the last run ended without closing it (which would have the
// file checked and put right): nothing is opened, nothing is made beside it, and the file keeps every
// byte. A file held by another process is not taken for one of them: the opening goes on as before,
// and the database is reached once the other process lets go of it.
TEST_F(DatabaseTest, AFileThatIsNoReadableDatabaseStopsTheOpeningAndStaysAsItWas)
{
    Exec("INSERT INTO SyncDevice (DeviceID, DeviceName) VALUES ('player', 'maker')");
    m_manager.reset();
    const fs::path file = m_dir / "Quillet.fdb";
    const std::string good = ReadFile(file);
    // 16 pages of 8192 bytes are 131072, so page 3, which is damaged below, surely lies inside the
    // file.
    ASSERT_GT(good.size(), 16u * 8192) << "a database of many pages";

    // Pages overwritten from page 3 on, the first of the engine's own tables. Noise over a page gives
    // one of these two as often as not: a page type of no meaning, or the flag of an encrypted page.
    std::string zeroedPages = good;
    // Clears 37 pages, 3 to 39, from byte 24576 up to byte 327680. Pages 0 to 2 keep their
    // content, so the header still describes a database and the damage is met only further on.
    zeroedPages.replace(3 * 8192, 37 * 8192, 37 * 8192, '\0');
    std::string encryptedPage = good;
    // The second byte of page 3, at offset 24577. The bit is added by OR, so the page's other
    // flags stay as they are.
    encryptedPage[3 * 8192 + 1] = static_cast<char>(encryptedPage[3 * 8192 + 1] | 0x80); // its flags
    std::string laterStructure = good;
    // Changes only the low byte of the two-byte number; the 0x80 of the high byte stays.
    laterStructure[18] = 0x0D; // the header's on-disk structure version: 13 (0x800D) where this engine reads 12
    const std::string notADatabase = "file " + file.string() + " is not a valid database";
    // Each case has the whole content of the file and the beginning of the reason that the engine
    // must give for it.
    const struct {
        const char* what;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"random bytes", quillet::test::RandomBytes(2 * 1024 * 1024, 53), notADatabase},
        {"another program's database", quillet::test::OtherProgramDatabase(), notADatabase},
        {"a database cut in half", good.substr(0, good.size() / 2),
         "I/O error during \"read\" operation for file \"" + file.string() + "\" -File size is less than expected"},
        {"five bytes", "hello",
         "I/O error during \"read\" operation for file \"" + file.string() + "\" -File size is less than expected"},
        {"a database with pages of zeros", zeroedPages, "database file appears corrupt (" + file.string() + ")"},
        {"a database with a page that says it is encrypted", encryptedPage,
         "Missing crypt plugin, but page appears encrypted"},
        {"a database of a later structure", laterStructure,
         "unsupported on-disk structure for file " + file.string() + "; found 13.0"},
    };
    const std::string inUse = file.string() + CQLTDatabase::kInUseSuffix;
    for (const auto& c : cases) {
        // Each content is tried without and with the marker of an unfinished run. The marker sends
        // the opening through the check and repair of the file first, and the outcome must be the
        // same on both ways.
        for (const bool uncleanEnd : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (uncleanEnd ? ", after a run that ended without closing it" : ""));
            // Written anew for each round, so no round starts from what an earlier one left.
            WriteFile(file, c.bytes);
            if (uncleanEnd)
                WriteFile(inUse, "");
            else
                fs::remove(inUse);
            CQLTDatabase manager(m_dir.str(), "plovertan");
            try {
                manager.Open(false);
                ADD_FAILURE() << "opened";
            } catch (const CFileException& e) {
                const std::string told = "The database file [" + file.string() + "] cannot be read: " + c.reason;
                // Compares the beginning only, as the engine may add more after its reason. A
                // message shorter than expected gives a shorter substr and fails the comparison
                // without an exception.
                EXPECT_EQ(e.GetMessage().substr(0, told.size()), told) << e.GetMessage();
                EXPECT_NE(e.GetMessage().find(".\n\nTo start with a new database, move the file out of its folder"),
                          std::string::npos)
                    << "what the user can do: " << e.GetMessage();
            } catch (const std::exception& e) {
                // Any other exception is recorded here and the loop goes on, so one wrong case
                // does not hide the ones after it.
                ADD_FAILURE() << "failed otherwise: " << e.what();
            }
            EXPECT_FALSE(manager.IsOpen());
            EXPECT_FALSE(manager.GetIndex().IsOpen()) << "nothing is left open";
            EXPECT_TRUE(ReadFile(file) == c.bytes) << "the file keeps every byte";
            // The marker must be as it was found: a failed opening neither makes one nor removes
            // the one that calls for a check at the next start.
            EXPECT_EQ(fs::exists(inUse), uncleanEnd);
            EXPECT_FALSE(fs::exists(file.string() + ".new")) << "no new database was begun";
        }
    }
    // The last round ran with the marker; without it the good file below is opened as after an
    // orderly end.
    fs::remove(inUse);

    // The good file again, held by another process for a while: not a damaged file.
    WriteFile(file, good);
    const pid_t holder = StartThisProgramAs(kHolderChildVariable, m_dir.str());
    ASSERT_GE(holder, 0);
    // Ends the holder on every way out of the test, also when an ASSERT returns early; otherwise
    // it would pause forever with the database attached.
    struct Reap {
        pid_t pid;
        ~Reap()
        {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reap{holder};
    ASSERT_TRUE(quillet::test::WaitUntil([&] { return fs::exists(m_dir / "held"); }, std::chrono::seconds(60)))
        << "the other process holds the database";
    CQLTDatabase manager(m_dir.str(), "plovertan");
    // A file that is merely held elsewhere does not fail the opening; the manager counts as open
    // although no attachment could be made yet.
    EXPECT_NO_THROW(manager.Open(false));
    EXPECT_TRUE(manager.IsOpen());
    EXPECT_FALSE(manager.GetDatabase()->Connected()) << "held by the other process";
    kill(holder, SIGKILL);
    // Waits until the process is really gone, since its hold on the file ends with it and not with
    // the sending of the signal.
    waitpid(holder, nullptr, 0);
    // The process is already collected, so the guard must not signal this number again: the system
    // may give it to another process.
    reap.pid = -1;
    // No second Open is needed: GetDatabase itself tries to attach again after an earlier attempt
    // failed.
    IBPP::Database db = manager.GetDatabase();
    ASSERT_TRUE(db->Connected()) << "reached once the other process let go";
    auto tr = NewReadTransaction(db);
    tr->Start();
    auto st = NewStatement(db, tr);
    st->Execute("SELECT DeviceName FROM SyncDevice WHERE DeviceID = 'player'");
    ASSERT_TRUE(st->Fetch());
    std::string name;
    st->Get(1, name);
    EXPECT_EQ(name, "maker");
}

// A file of no bytes holds nothing (its making was cut short): the new database is made in its place.
TEST_F(DatabaseTest, AnEmptyFileIsReplacedByANewDatabase)
{
    // The fixture opens nothing until the Query below, so that opening is the one that meets the
    // empty file.
    WriteFile(m_dir / "Quillet.fdb", "");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Feed"), std::vector<std::string>{"0"});
    EXPECT_TRUE(Manager().HasFeedValidators()) << "a new database";
    Exec("INSERT INTO SyncDevice (DeviceID, DeviceName) VALUES ('player', 'maker')");
    // Closes and reopens, to show that the new database is a lasting file which the next opening
    // does not replace again.
    m_manager.reset();
    EXPECT_GT(fs::file_size(m_dir / "Quillet.fdb"), 0u);
    EXPECT_EQ(Texts("SELECT DeviceName FROM SyncDevice"), std::vector<std::string>{"maker"}) << "and it is kept";
}

// A new database made where the user's was lost (its file missing or of no bytes at a known user's
// start) is told apart from one that a first run or upgrade put there on purpose, and from the
// user's own database opened again.
TEST_F(DatabaseTest, ANewDatabaseInPlaceOfALostOneIsToldApart)
{
    const fs::path file = m_dir / "Quillet.fdb";
    // Puts a real database into the folder, or opens the one that an earlier case left there, and
    // closes it at the end of the lambda, before the case's own manager opens the file.
    const auto userDatabase = [&] {
        CQLTDatabase made(m_dir.str(), "plovertan");
        made.Open(false);
    };
    const struct {
        const char* what;
        std::function<void()> before;
        // Passed to Open. The same missing file counts as lost when this is false, and as the
        // expected state of a first run when it is true.
        bool firstRunOrUpgrade;
        bool replacedLost;
    } cases[] = {
        {"no file", [&] { fs::remove(file); }, false, true},
        {"a file of no bytes", [&] { WriteFile(file, ""); }, false, true},
        {"the user's database", userDatabase, false, false},
        {"a first run with no file", [&] { fs::remove(file); }, true, false},
        {"a first run or upgrade moves the user's aside", userDatabase, true, false},
    };
    for (const auto& c : cases) {
        c.before();
        CQLTDatabase database(m_dir.str(), "plovertan");
        // The cases share one folder and run in order, so each sets up its own starting state
        // right before this call.
        database.Open(c.firstRunOrUpgrade);
        EXPECT_EQ(database.ReplacedLostFile(), c.replacedLost) << c.what;
    }
}

TEST_F(DatabaseTest, ReopenKeepsTheDataAndEachThreadHasItsOwnAttachment)
{
    Exec("INSERT INTO SyncDevice (DeviceID, DeviceName) VALUES ('player', 'maker')");
    IBPP::Database first = Manager().GetDatabase();
    // Within one thread, repeated calls give the same attachment.
    EXPECT_EQ(first, Manager().GetDatabase());
    IBPP::Database other;
    // The handle is kept beyond the end of its thread; the attachment must still be connected
    // after the join.
    std::thread([&] { other = Manager().GetDatabase(); }).join();
    ASSERT_TRUE(other);
    EXPECT_NE(first, other);
    EXPECT_TRUE(other->Connected());

    m_manager->Close();
    m_manager->Close(); // a second close does nothing
    // Close detaches the database even where a caller still keeps a handle to it.
    EXPECT_FALSE(first->Connected());
    m_manager.reset();
    CQLTDatabase never(m_dir.str(), "plovertan");
    never.Close(); // close before open does nothing

    EXPECT_EQ(Texts("SELECT DeviceID FROM SyncDevice"), std::vector<std::string>{"player"});
}

// A program started while the database is open (a web view's helper, a player) inherits none of the
// engine's files: it neither sees the database file nor keeps its lock once we let go of it.
TEST_F(DatabaseTest, AProgramStartedMeanwhileKeepsNeitherTheFileNorItsLock)
{
    Exec("INSERT INTO SyncDevice (DeviceID, DeviceName) VALUES ('player', 'maker')");
    std::thread([&] { Query("SELECT COUNT(*) FROM Feed"); }).join(); // an attachment of another thread
    // The links under /proc show resolved paths, so a temporary folder reached through a symbolic
    // link would not match without canonical.
    const std::string path = fs::canonical(m_dir.path() / "Quillet.fdb").string();

    char sleepProgram[] = "sleep";
    char seconds[] = "60";
    char* args[] = {sleepProgram, seconds, nullptr};
    pid_t child = -1;
    // No file actions and no attributes are given, so the child inherits every descriptor that is
    // not marked close-on-exec.
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, args, environ), 0);
    // Ends the sleeping child on every way out of the test, so it does not live on for its 60
    // seconds.
    struct Reap {
        pid_t pid;
        ~Reap()
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reap{child};

    std::vector<std::string> inherited;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd")) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(entry.path(), ec);
        // Matching by prefix also catches files whose names continue the database's path, such as
        // the marker. A link that cannot be read is passed over.
        if (!ec && target.string().rfind(path, 0) == 0)
            inherited.push_back(target.string());
    }
    EXPECT_EQ(inherited, std::vector<std::string>{});

    // The child is still asleep here. Had it inherited a lock on the file, closing and opening
    // again would run into that lock.
    m_manager->Close();
    m_manager.reset();
    EXPECT_EQ(Texts("SELECT DeviceID FROM SyncDevice"), std::vector<std::string>{"player"}) << "opened again";
}

// A file made before the channels' validator columns existed takes them when it is opened, its rows
// kept; a new file has them from the start.
TEST_F(DatabaseTest, AnOlderFileGainsTheNewColumnsInPlace)
{
    EXPECT_TRUE(Manager().HasFeedValidators());
    // Lists which of the two columns exist; the names are upper case because that is how the
    // engine stores them.
    auto columns = [&] {
        return Texts("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'FEED' "
                     "AND RDB$FIELD_NAME IN ('ETAG', 'LASTMODIFIED') ORDER BY 1");
    };
    EXPECT_EQ(columns(), (std::vector<std::string>{"ETAG", "LASTMODIFIED"}));
    // Taking the columns away turns the new file into one of the older form. It must then be
    // closed, as missing columns are added during an opening.
    Exec("ALTER TABLE Feed DROP ETag");
    Exec("ALTER TABLE Feed DROP LastModified");
    Exec("INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES ('http://a/', '', 'Kept')");
    m_manager->Close();
    m_manager.reset();

    EXPECT_TRUE(Manager().HasFeedValidators());
    EXPECT_EQ(columns(), (std::vector<std::string>{"ETAG", "LASTMODIFIED"}));
    EXPECT_EQ(Texts("SELECT Title FROM Feed"), std::vector<std::string>{"Kept"});
    // The added columns are NULL in rows that were there before. NULL would make the whole joined
    // text NULL, so COALESCE gives each column a visible "none".
    EXPECT_EQ(Texts("SELECT COALESCE(ETag, 'none') || COALESCE(LastModified, 'none') FROM Feed"), std::vector<std::string>{"nonenone"});
    // The values show that the added columns can be written, and the next opening that columns
    // already present are left alone with their content.
    Exec("UPDATE Feed SET ETag = 'x', LastModified = 'y'");
    m_manager->Close();
    m_manager.reset();
    EXPECT_EQ(Texts("SELECT ETag || LastModified FROM Feed"), std::vector<std::string>{"xy"});
}

TEST_F(DatabaseTest, AnUnreachableDatabaseIsTriedAgainOnTheNextCall)
{
    CQLTDatabase manager(m_dir.str(), "plovertan");
    // Without a reachable file the call neither throws nor returns an empty handle, but one that
    // is not connected; the error comes when a transaction is started on it.
    IBPP::Database missing = manager.GetDatabase(); // no file yet
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->Connected());
    try {
        // GuardStorage turns the storage error into a CQLTDatabaseException whose message is the
        // given text, a colon and the reason.
        GuardStorage("Error reading sync devices.", [&] { NewReadTransaction(missing)->Start(); });
        ADD_FAILURE() << "a transaction started without a connection";
    } catch (const CQLTDatabaseException& e) {
        EXPECT_EQ(e.GetMessage().rfind("Error reading sync devices.: ", 0), 0u) << e.GetMessage();
    }

    manager.Open(false);
    IBPP::Database db = manager.GetDatabase();
    // The handle that failed is not kept for this thread: the next call makes a new one.
    EXPECT_NE(db, missing);
    EXPECT_TRUE(db->Connected());
}

TEST_F(DatabaseTest, CachedStatementsRunUnderLaterTransactionsAndAfterAFailedOne)
{
    IBPP::Database db = Manager().GetDatabase();
    CQLTStatementCache* cache = Manager().GetStatementCache(db);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(Manager().GetStatementCache(db), cache);
    // Begins as the valid pointer, so a null after the join can only come from the call on the
    // other thread.
    CQLTStatementCache* otherThreads = cache;
    std::thread([&] { otherThreads = Manager().GetStatementCache(db); }).join();
    EXPECT_EQ(otherThreads, nullptr); // another thread's attachment has no cache here
    // An attachment made past the manager, though to the same file, has no cache either.
    IBPP::Database own = IBPP::DatabaseFactory("", Manager().GetDatabasePath(), "SYSDBA", "plovertan");
    EXPECT_EQ(Manager().GetStatementCache(own), nullptr);

    const std::string insert = "INSERT INTO SyncDevice (DeviceID, DeviceName) VALUES (?, ?)";
    // The cache finds a statement by its SQL text and puts it under the transaction given. The
    // address is returned so that the test can tell a reused statement from a newly prepared one.
    auto run = [&](const IBPP::Transaction& tr, const char* id) {
        IBPP::IStatement& st = cache->Get(tr, insert);
        st.Set(1, id);
        st.Set(2, "maker");
        st.Execute();
        return &st;
    };
    auto tr = NewWriteTransaction(db);
    tr->Start();
    IBPP::IStatement* first = run(tr, "one");
    tr->Commit();

    tr = NewWriteTransaction(db);
    tr->Start();
    EXPECT_EQ(run(tr, "two"), first); // prepared once, run under the next transaction
    EXPECT_THROW(run(tr, "two"), IBPP::SQLException); // duplicate key
    // Takes back both the first "two" and the failed one, so the table holds only "one" and, from
    // the next transaction, "three".
    tr->Rollback();

    tr = NewWriteTransaction(db);
    tr->Start();
    // The statement that failed on the duplicate key is used again and must work under a new
    // transaction.
    run(tr, "three");
    tr->Commit();
    EXPECT_EQ(Texts("SELECT DeviceID FROM SyncDevice ORDER BY DeviceID"), (std::vector<std::string>{"one", "three"}));

    // Released statements hold no transaction: one dropped without a commit is rolled back at once,
    // so its row lock does not stop the next writer.
    tr = NewWriteTransaction(db);
    tr->Start();
    run(tr, "four");
    // Cached statements keep a reference to their transaction. After Release, tr is the last one,
    // so the reset below really ends the transaction; without it the row "four" would stay
    // uncommitted and locked.
    cache->Release();
    tr.reset();
    // With lrNoWait a conflict throws at once and does not wait, so a transaction that was still
    // alive would show up as an exception.
    auto noWait = IBPP::TransactionFactory(db, IBPP::amWrite, IBPP::ilReadCommitted, IBPP::lrNoWait);
    noWait->Start();
    auto uncached = NewStatement(db, noWait);
    EXPECT_NO_THROW(uncached->Execute("INSERT INTO SyncDevice (DeviceID, DeviceName) VALUES ('four', 'maker')"));
    noWait->Commit();

    // Closing the manager frees the statements before it detaches.
    m_manager->Close();
    EXPECT_FALSE(db->Connected());
}

TEST_F(DatabaseTest, ConcurrentUpsertsOfOneRowLoseNothing)
{
    // 8 threads with 200 increments each must leave exactly 1600 in the one row; a lost update
    // would leave less.
    constexpr int kThreads = 8, kIncrements = 200;
    const std::string url = "http://example.com/counter";
    CQLTDatabase& manager = Manager();
    std::atomic<int> errors{0}, mostRuns{0};
    std::vector<std::thread> threads;
    std::set<IBPP::IDatabase*> attachments;
    std::latch ready(kThreads);
    std::mutex attachmentsLock;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            IBPP::Database db = manager.GetDatabase();
            {
                std::lock_guard lock(attachmentsLock);
                // Collects the address of each thread's attachment; at the end there must be 8
                // different ones.
                attachments.insert(db.get());
            }
            ready.arrive_and_wait(); // all start together: the first upserts race to insert the row
            for (int i = 0; i < kIncrements; ++i) {
                try {
                    int runs = 0;
                    // The body may be run more than once, after a conflict with another thread.
                    // Each run therefore starts its own transaction and reads the count afresh,
                    // and nothing but the run counter is changed outside it.
                    RunTransaction([&] {
                        ++runs;
                        auto tr = NewWriteTransaction(db);
                        tr->Start();
                        // The select locks the row it finds, so no other thread can count on from
                        // the same value. The update goes to the row under the cursor, so the name
                        // in its SQL must be the one passed here. While there is no row there is
                        // nothing to lock, and threads can collide on the insert.
                        CQLTUpsert up(db, tr, "CNTUPD",
                                      "SELECT Flags FROM Download WHERE DownloadURL = ? FOR UPDATE WITH LOCK",
                                      "UPDATE Download SET Flags = ? WHERE CURRENT OF CNTUPD",
                                      "INSERT INTO Download (DownloadURL, Flags) VALUES (?, ?)");
                        up.Select().Set(1, url);
                        int32_t count = 0;
                        bool found = up.Find();
                        if (found)
                            up.Select().Get(1, count);
                        // Find decides whether this is the update or the insert, and their
                        // parameters differ: the update takes the flags alone, the insert the
                        // address and then the flags.
                        IBPP::IStatement& w = up.Write();
                        if (found) {
                            w.Set(1, count + 1);
                        } else {
                            w.Set(1, url);
                            w.Set(2, 1);
                        }
                        up.Execute();
                        tr->Commit();
                    });
                    // Keeps the largest number of runs without a lock. When another thread stored
                    // its value first, the failed exchange reloads seen: with 3 runs against a
                    // newly stored 4 the loop ends, against a newly stored 2 it tries again.
                    for (int seen = mostRuns.load(); runs > seen && !mostRuns.compare_exchange_weak(seen, runs);) {
                    }
                } catch (const std::exception& e) {
                    // An exception must not leave the thread's function, as that would end the
                    // whole program. Only the first is reported in words, the others are counted.
                    if (errors++ == 0)
                        ADD_FAILURE() << e.what();
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(errors.load(), 0);
    std::printf("most runs of one increment: %d\n", mostRuns.load());
    EXPECT_EQ(attachments.size(), static_cast<size_t>(kThreads));
    EXPECT_EQ(Query("SELECT Flags FROM Download"), std::vector<std::string>{std::to_string(kThreads * kIncrements)});
}

TEST_F(DatabaseTest, BlobTextRoundTripsWholeAndEmptyBlobsReadEmpty)
{
    // More than 64 KB, the most that one blob segment can hold, so the text has to be written and
    // read in several pieces. Characters of several bytes may then lie across a piece's end and
    // must still come back whole.
    std::string text;
    while (text.size() < 150 * 1024)
        text += "Ünïcode text line " + std::to_string(text.size()) + " — ✓\n";
    // The item below needs this channel because of the foreign key.
    Exec("INSERT INTO Feed (FeedURL, FeedLink) VALUES ('http://f/', '')");
    IBPP::Database db = Manager().GetDatabase();
    {
        auto tr = NewWriteTransaction(db);
        tr->Start();
        auto description = IBPP::BlobFactory(db, tr);
        auto content = IBPP::BlobFactory(db, tr);
        WriteBlobString(description, text);
        // No bytes make an empty blob, which is stored as a value and not as NULL.
        WriteBlob(content, nullptr, 0);
        auto st = NewStatement(db, tr);
        st->Prepare("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Description, Content) VALUES ('I', 'http://f/', 'g', '', ?, ?)");
        st->Set(1, description);
        st->Set(2, content);
        st->Execute();
        tr->Commit();
    }
    auto tr = NewReadTransaction(db);
    tr->Start();
    auto st = NewStatement(db, tr);
    st->Execute("SELECT Description, Content FROM Item");
    ASSERT_TRUE(st->Fetch());
    IBPP::Blob description = IBPP::BlobFactory(db, tr), content = IBPP::BlobFactory(db, tr);
    st->Get("Description", description);
    st->Get("Content", content);
    // Old content in the target, as in the two bytes below, shows that reading replaces it and
    // does not append; for the empty blob the vector must end up empty.
    std::string back = "stale";
    EXPECT_EQ(ReadBlobString(description, back), static_cast<int64_t>(text.size()));
    EXPECT_EQ(back, text);
    std::vector<unsigned char> bytes{1, 2};
    EXPECT_EQ(ReadBlob(content, bytes), 0);
    EXPECT_TRUE(bytes.empty());
}

TEST_F(DatabaseTest, OverlongTextsAreCutAndLongUrlsStayDistinctKeys)
{
    std::string title;
    for (int i = 0; i < 300; ++i)
        title += "€"; // 900 bytes into VARCHAR(512)
    // The first two addresses have 2626 bytes (25 + 2600 + 1) and differ only in the last one, far
    // beyond the 2000 that the column keeps, so plainly cutting them would give the same key
    // twice.
    const std::string base = "http://example.com/media?" + std::string(2600, 'q');
    // The third repeats the first, to see whether a shortened key is found again. The fourth has
    // 19 + 1981 = 2000 bytes, just the longest that fits.
    const std::vector<std::string> urls = {base + "1", base + "2", base + "1", "http://example.com/" + std::string(1981, 'r')};

    IBPP::Database db = Manager().GetDatabase();
    auto tr = NewWriteTransaction(db);
    tr->Start();
    CQLTUpsert up(db, tr, "DLUPD", "SELECT Flags FROM Download WHERE DownloadURL = ? FOR UPDATE WITH LOCK",
                  "UPDATE Download SET ErrorMessage = ?, Flags = ? WHERE CURRENT OF DLUPD",
                  "INSERT INTO Download (ErrorMessage, Flags, DownloadURL) VALUES (?, ?, ?)");
    for (const std::string& url : urls) {
        up.Select().Set(1, url);
        int32_t flags = 0;
        if (up.Find())
            up.Select().Get(1, flags);
        IBPP::IStatement& w = up.Write();
        w.Set(1, title);
        w.Set(2, flags + 1);
        // Only the insert has a third parameter, the address. The message and the flags come first
        // in both statements, so they can be set without knowing which one it is.
        if (w.Parameters() == 3)
            w.Set(3, url);
        up.Execute();
    }
    tr->Commit();

    auto stored = Texts("SELECT DownloadURL FROM Download ORDER BY Flags DESC, DownloadURL");
    ASSERT_EQ(stored.size(), 3u); // the repeated long URL found its own row again
    // The repeated address raised its row's flags from 1 to 2, while the other two rows were
    // written once.
    EXPECT_EQ(Query("SELECT Flags FROM Download ORDER BY Flags DESC"), (std::vector<std::string>{"2", "1", "1"}));
    EXPECT_EQ(std::count(stored.begin(), stored.end(), urls[3]), 1); // a 2000-byte URL is kept whole
    for (const std::string& url : stored)
        EXPECT_LE(url.size(), 2000u);
    auto messages = Texts("SELECT ErrorMessage FROM Download");
    std::string cut;
    // 170 signs of 3 bytes are 510 bytes; one more would make 513 and pass the 512 of the column.
    // The cut therefore falls between two characters and not inside one.
    for (int i = 0; i < 170; ++i)
        cut += "€";
    for (const std::string& m : messages)
        EXPECT_EQ(m, cut);
}

TEST_F(DatabaseTest, AFailedCreationLeavesNoDatabaseFile)
{
    // The creation fails at its first step: the engine cannot make the file.
    fs::create_directories(m_dir / "Quillet.fdb.new");
    // A folder with something in it stands where the new file should be made: the engine cannot
    // create the file, and a simple remove cannot clear the way.
    WriteFile(m_dir / "Quillet.fdb.new" / "obstacle", "x");
    {
        CQLTDatabase manager(m_dir.str(), "plovertan");
        try {
            manager.Open(false);
            ADD_FAILURE() << "creation succeeded";
        } catch (const CQLTDatabaseException& e) {
            EXPECT_EQ(e.GetMessage().rfind("Error creating database.: ", 0), 0u) << e.GetMessage();
        }
        EXPECT_FALSE(manager.IsOpen());
    }
    EXPECT_FALSE(fs::exists(m_dir / "Quillet.fdb"));
    fs::remove_all(m_dir / "Quillet.fdb.new");

    // The creation fails at its last step, after the file and the tables were made.
    {
        CQLTDatabase manager(m_dir.str(), "plovertan");
        // The tables are already there when this statement runs, so creating Feed a second time
        // fails.
        manager.SetCreationFaultForTests("CREATE TABLE Feed (X INTEGER)");
        EXPECT_THROW(manager.Open(false), CQLTDatabaseException);
    }
    // Looks at everything in the folder, so a half-made file under its temporary name would be
    // noticed as well as the final one.
    for (const auto& entry : fs::directory_iterator(m_dir.path())) // only the full-text index folder
        EXPECT_EQ(entry.path().filename(), "Cache");

    // The next start creates the database again.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Feed"), std::vector<std::string>{"0"});
}

TEST_F(DatabaseTest, MovingAsideNeverOverwritesAnEarlierCopy)
{
    EXPECT_EQ(CQLTDatabase::MoveAsideForUpgrade(m_dir.str()), ""); // nothing to move
    WriteFile(m_dir / "QuilletOld.fdb", "oldest");
    WriteFile(m_dir / "Quillet.fdb", "older");
    // The first copy has no number and the next free one is looked for from 2 on: with
    // QuilletOld.fdb taken the file becomes QuilletOld2.fdb, and the one after it QuilletOld3.fdb.
    EXPECT_EQ(CQLTDatabase::MoveAsideForUpgrade(m_dir.str()), (m_dir / "QuilletOld2.fdb").string());
    WriteFile(m_dir / "Quillet.fdb", "old");
    EXPECT_EQ(CQLTDatabase::MoveAsideForUpgrade(m_dir.str()), (m_dir / "QuilletOld3.fdb").string());
    EXPECT_EQ(ReadFile(m_dir / "QuilletOld.fdb"), "oldest");
    EXPECT_EQ(ReadFile(m_dir / "QuilletOld2.fdb"), "older");
    EXPECT_EQ(ReadFile(m_dir / "QuilletOld3.fdb"), "old");
    EXPECT_FALSE(fs::exists(m_dir / "Quillet.fdb"));

    // An upgrade start moves the real database aside and begins a new, empty one.
    Exec("INSERT INTO Search (SearchURL, Query) VALUES ('search:x', 'x')");
    // Closes the database, so that no attachment of this test has it open while it is moved aside.
    m_manager.reset();
    CQLTDatabase upgraded(m_dir.str(), "plovertan");
    upgraded.Open(true);
    EXPECT_TRUE(fs::exists(m_dir / "QuilletOld4.fdb"));
    IBPP::Database db = upgraded.GetDatabase();
    auto tr = NewReadTransaction(db);
    tr->Start();
    auto st = NewStatement(db, tr);
    st->Execute("SELECT COUNT(*) FROM Search");
    ASSERT_TRUE(st->Fetch());
    // Starts at -1, so a value that was never read cannot pass for a count of 0.
    int32_t n = -1;
    st->Get(1, n);
    EXPECT_EQ(n, 0);
}

TEST_F(DatabaseTest, KilledWriterLeavesCommittedRowsAndAnOpenableFile)
{
    // Creates the database here, so the child opens a finished one and the kill falls into its
    // writing of rows.
    Manager();
    m_manager.reset(); // one process per database file: the child must be alone with it
    const pid_t pid = StartThisProgramAs(kCrashChildVariable, m_dir.str());
    ASSERT_GE(pid, 0);
    auto deadline = std::chrono::steady_clock::now() + quillet::test::Scaled(std::chrono::seconds(60));
    int committed = 0;
    // Waits for 30 noted batches, so the kill comes in the middle of steady writing; the deadline
    // ends the wait when the child fails.
    while (committed < 30 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        committed = std::atoi(ReadFile(m_dir / "progress").c_str());
    }
    // SIGKILL cannot be handled, so the child closes nothing and may be cut off in the middle of a
    // batch.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // If the child had ended by itself, with 3 after an exception or 127 after a failed start, the
    // kill would have interrupted nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself, status " << status;
    ASSERT_GE(committed, 30) << "the child did not write";

    int64_t rows = std::atoll(Query("SELECT COUNT(*) FROM Download").at(0).c_str());
    // At least 300 rows for 30 noted batches; the child may have committed more between the last
    // reading of its progress and the kill.
    EXPECT_GE(rows, committed * 10);
    EXPECT_EQ(rows % 10, 0) << "part of an uncommitted batch survived";
    // The file must also take new rows, not only give back the old ones.
    Exec("INSERT INTO Download (DownloadURL) VALUES ('http://after/')");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Download WHERE DownloadURL = 'http://after/'"), std::vector<std::string>{"1"});
}

TEST(StartupDecisionTest, CompareVersions)
{
    struct Case {
        const char* first;
        const char* second;
        // 0, 1 and -1 order the two versions; -21 says that the first cannot be read and -22 the
        // second. Parts are compared as numbers (1.10 is above 1.9), missing ones count as 0 and
        // empty ones are skipped, so "1..2" equals "1.2". No parts, letters or more than four
        // parts make a version unreadable.
        int expected;
    } cases[] = {
        {"1.2", "1.2.0.0", 0}, {"1.10", "1.9", 1}, {"1.9", "1.10", -1}, {"", "1", -21},
        {"1.0", "", -22},      {"1.0", "1.0a", -22}, {"1.2.3.4.5", "1", -21}, {"1..2", "1.2", 0},
        {"abc", "1.0", -21},   {".1.", "1", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareVersions(c.first, c.second), c.expected) << c.first << " vs " << c.second;
}

TEST(StartupDecisionTest, TheStartAfterAnUpgradeIsNeitherFirstRunNorUpgrade)
{
    // Stands for the stored settings and is kept from one start to the next; empty, it is the
    // state before a first run.
    std::map<std::string, std::string> settings;
    int cleanUps = 0, cookies = 0;
    auto start = [&](const std::string& version) {
        std::string cookie;
        StartupDecision d = ApplyStartupDecision(
            [&](const std::string& key) { return settings.count(key) ? settings[key] : std::string(); },
            [&](const std::string& key, const std::string& value) { settings[key] = value; }, version,
            [&] { return "cookie" + std::to_string(++cookies); },
            [&] {
                ++cleanUps;
                // Version and cookie are wiped along with the rest, so both have to be written
                // after the clean-up, and the old cookie has to be read before it.
                settings.clear(); // the settings clean-up removes every value
            },
            cookie);
        // The cookie handed to the caller must be the stored one at every start, whether it was
        // just made or found.
        EXPECT_EQ(cookie, settings["Cookie"]);
        return d;
    };

    StartupDecision first = start("1.0.0.1");
    EXPECT_TRUE(first.firstRunOrUpgrade && first.newCookie && !first.upgrade);
    EXPECT_FALSE(start("1.0.0.1").firstRunOrUpgrade);
    EXPECT_FALSE(start("1.0.0.0").firstRunOrUpgrade); // an older program changes nothing

    StartupDecision upgrade = start("1.1");
    EXPECT_TRUE(upgrade.firstRunOrUpgrade && upgrade.upgrade && !upgrade.newCookie);
    EXPECT_EQ(cleanUps, 1);
    EXPECT_EQ(settings["Version"], "1.1");
    // A newly made one would be "cookie2", as the counter already stands at 1.
    EXPECT_EQ(settings["Cookie"], "cookie1"); // the installation keeps its cookie

    StartupDecision after = start("1.1");
    EXPECT_FALSE(after.firstRunOrUpgrade || after.upgrade || after.newCookie);
    EXPECT_EQ(cleanUps, 1);

    // A stored version that cannot be read is taken as an upgrade, not as the same version or a
    // first run.
    settings["Version"] = "garbage";
    EXPECT_TRUE(start("1.1").upgrade);
}

} // namespace

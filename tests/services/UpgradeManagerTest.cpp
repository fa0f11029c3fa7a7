// The upgrade check against a loopback server: which offers start downloads, where the files land,
// what the main window is told, and that Stop never waits for the network.
#include "services/UpgradeManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>

#include "core/MainWindow.h"
#include "core/QLTApp.h"
#include "core/StartupDecision.h"
#include "core/XMLDoc.h"
#include "support/HttpTestServer.h"
#include "support/NginxServer.h"
#include "support/TestEnvironment.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

// Records the upgrade messages the manager posts.
class PopupSink : public IMainWindowSink {
public:
    // Only the upgrade-ready popup is recorded, and its lParam is read back as the address of the
    // manager that posted it. Any other message is accepted and dropped, so the tests count popups
    // and nothing else.
    bool Post(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_QLT_SHOW_POPUP && wParam == NOTIFY_UPGRADE_READY) {
            std::lock_guard lk(m_lock);
            ++m_popups;
            m_managers.push_back(reinterpret_cast<CVersionManager*>(lParam));
        }
        return true;
    }
    LRESULT Send(unsigned, WPARAM, LPARAM) override { return 0; }
    int Popups()
    {
        std::lock_guard lk(m_lock);
        return m_popups;
    }
    // Hands out a copy made under the lock, so a caller can walk it while a manager may still be
    // posting.
    std::vector<CVersionManager*> Managers()
    {
        std::lock_guard lk(m_lock);
        return m_managers;
    }

private:
    // Guards the count and the list together: a running manager posts from its own thread while
    // the test thread polls Popups().
    std::mutex m_lock;
    int m_popups = 0;
    std::vector<CVersionManager*> m_managers;
};

// Builds the offer document by plain concatenation. Nothing is escaped, so versions and URLs
// passed in must not contain markup characters. The status, description and comments are fixed
// texts, and the download test compares the last two with what the manager reports.
std::string VersionFile(const std::string& version, const std::vector<std::string>& files)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<Quillet>\n <status>Released</status>\n <version>" + version +
                      "</version>\n <description>Faster refresh</description>\n <comments>Restart after "
                      "installing</comments>\n <files>\n";
    for (const std::string& file : files)
        xml += "  <file>" + file + "</file>\n";
    return xml + " </files>\n</Quillet>\n";
}

class UpgradeManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture keeps its own reference to the sink, so the counts can still be read after
        // the manager has stopped.
        sink = std::make_shared<PopupSink>();
        SetMainWindowSink(sink);
        // The two bodies differ in size and content, so a mixed-up or truncated download shows:
        // 300000 bytes of one letter against four bytes.
        server.Serve("/dl/quillet-a.deb", {.body = std::string(300000, 'a')});
        server.Serve("/dl/quillet-b.deb", {.body = "bbbb"});
    }
    // Managers created in a test body are destroyed before this runs, so none of them is left to
    // post when the sink goes.
    void TearDown() override { SetMainWindowSink(nullptr); }

    // The target is a subfolder that the fixture does not create. That leaves room beside it in
    // the temporary directory, where a misplaced file would be noticed. The interval keeps its
    // default unless a test sets it.
    CVersionManager::Options Options(const std::string& current = "1.2.0.0")
    {
        return {.versionURL = server.Url("/version.xml"), .folder = (folder / "upgrades").string(),
                .currentVersion = current};
    }
    // One check of the offer and its downloads, on this thread.
    void CheckAndDownload(CVersionManager& manager)
    {
        manager.SetOptions(Options());
        // A failed ASSERT returns only from this helper, not from the test, which is why callers
        // wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(manager.CheckForUpgrade());
        manager.StartDownloads();
    }
    // The complete files the manager lists now.
    static std::vector<std::string> LocalFiles(const CVersionManager& manager)
    {
        std::vector<std::string> files;
        manager.GetLocalFiles(files);
        return files;
    }
    std::vector<std::string> FolderNames()
    {
        std::vector<std::string> names;
        std::error_code ec;
        // With the error code overload a missing folder yields no entries instead of an exception.
        // "No folder" and "empty folder" therefore look the same to the tests that expect no
        // files.
        for (const auto& entry : fs::directory_iterator(folder / "upgrades", ec))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted before they are
        // compared with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    CQLTApp app;
    HttpTestServer server;
    TempDir folder;
    std::shared_ptr<PopupSink> sink;
};

} // namespace

TEST(UpgradeVersionsTest, CompareVersionsAndTheProgramVersion)
{
    struct Case {
        const char* first;
        const char* second;
        // 1, 0 and -1 give the order of two readable versions; -21 marks an unreadable first text
        // and -22 an unreadable second one. Parts compare as numbers, so 1.10 is above 1.9, and
        // missing parts count as zero, so 1.2 equals 1.2.0.0. A fifth part or a letter makes a
        // text unreadable.
        int expected;
    } cases[] = {
        {"1.2", "1.2.0.0", 0}, {"1.10", "1.9", 1}, {"", "1", -21}, {"1.0", "", -22}, {"1.0", "1.0a", -22},
        {"1.0a", "1.0", -21}, {"1.2.3.4.5", "1", -21}, {"1..2", "1.2", 0}, {"1.2", "1.3", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareVersions(c.first, c.second), c.expected) << c.first << " vs " << c.second;

    // Only a readable, greater offer is an upgrade; a malformed text on either side never is.
    struct Offer {
        const char* current;
        const char* offered;
        bool newer;
    } offers[] = {
        {"1.2", "1.3", true}, {"1.2", "1.2.0.0", false}, {"1.2", "1.1", false}, {"1.2", "", false},
        {"1.2", "2.0beta", false}, {"1.2", "1.2.3.4.5", false}, {"", "1.3", false}, {"9.9.9.9", "9.9.9.10", true},
    };
    for (const Offer& o : offers)
        EXPECT_EQ(IsNewerVersion(o.current, o.offered), o.newer) << o.current << " -> " << o.offered;

    EXPECT_EQ(GetProgramFileVersion("0.0.0.0"), "9.9.9.9");
    EXPECT_EQ(GetProgramFileVersion(""), "9.9.9.9");
    EXPECT_EQ(GetProgramFileVersion("0.1.0"), "0.1.0");
    EXPECT_FALSE(IsNewerVersion(GetProgramFileVersion("0.0.0.0"), "5.0"));
}

TEST(UpgradeVersionsTest, FileNamesStayInsideTheFolder)
{
    // The name is the last path segment without query or fragment, percent-decoded. If decoding
    // brings in a slash, a dot-dot name or a control character, the fixed name "upgrade" is used
    // instead: "..%2F..%2Fx.deb" decodes to "../../x.deb" and is replaced, while "a%20b.deb"
    // becomes "a b.deb". A text that is no URL gives an empty name.
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://h/dl/setup.deb", "setup.deb"},
        {"http://h/dl/setup.deb?session=1#x", "setup.deb"},
        {"http://h/dl/../../x.deb", "x.deb"},
        {"http://h/dl/..%2F..%2Fx.deb", "upgrade"},
        {"http://h/dl/%2e%2e", "upgrade"},
        {"http://h/", "upgrade"},
        {"http://h/a%20b.deb", "a b.deb"},
        {"http://h/a%0Ab.deb", "upgrade"},
        {"not a url", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpgradeFileName(c.url), c.name) << c.url;
}

TEST(UpgradeVersionsTest, ReadsTheVersionFile)
{
    CXMLDoc doc;
    doc.LoadXML("<Quillet><Version>7</Version><version>1.3</version><other/><files><file>http://h/a</file>"
                "<mirror>http://m/a</mirror><file>http://h/b</file></files><description>D</description></Quillet>");
    SVersionFile offer;
    ASSERT_TRUE(ReadVersionFile(doc, offer));
    EXPECT_EQ(offer.version, "1.3");
    EXPECT_EQ(offer.description, "D");
    EXPECT_EQ(offer.status, "Unknown");
    EXPECT_EQ(offer.files, (std::vector<std::string>{"http://h/a", "http://h/b"}));

    CXMLDoc other;
    // The root name is matched by case too: a lower-case root is refused even though it holds a
    // version.
    other.LoadXML("<quillet><version>9</version></quillet>");
    EXPECT_FALSE(ReadVersionFile(other, offer));
}

TEST_F(UpgradeManagerTest, AnOfferThatIsNotNewerStartsNothing)
{
    for (const char* offered : {"1.2", "1.1.9", "1.2.0.0", "", "1.3beta", "1.2.3.4.5"}) {
        server.Serve("/version.xml", {.body = VersionFile(offered, {server.Url("/dl/quillet-a.deb")}),
                                      .contentType = "text/xml"});
        CVersionManager manager;
        manager.SetOptions(Options());
        EXPECT_FALSE(manager.CheckForUpgrade()) << offered;
    }
    // The same through the running thread.
    CVersionManager manager;
    // The server still answers with the last offer of the loop, 1.2.3.4.5, so the thread meets a
    // malformed version.
    manager.SetOptions(Options());
    manager.Start();
    // Stopping before a check was counted would make the zero counts below prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return manager.GetCheckCount() >= 1; }));
    manager.Stop();
    // These totals cover the direct checks in the loop as well as the thread's.
    EXPECT_EQ(server.Hits("/dl/quillet-a.deb"), 0);
    EXPECT_EQ(sink->Popups(), 0);
    EXPECT_TRUE(FolderNames().empty());
}

TEST_F(UpgradeManagerTest, TwoFilesDownloadOnceEachWithOnePopupPerFile)
{
    server.Serve("/version.xml", {.body = VersionFile("1.3", {server.Url("/dl/quillet-a.deb"),
                                                               server.Url("/dl/quillet-b.deb")}),
                                  .contentType = "text/xml"});
    CVersionManager manager;
    CVersionManager::Options options = Options();
    options.interval = std::chrono::milliseconds(50); // checks again and again
    manager.SetOptions(options);
    manager.Start();
    // Both popups must arrive first. Waiting for four checks after that gives later rounds of the
    // same offer the chance to download or announce a file again, which the exact counts below
    // would reveal.
    ASSERT_TRUE(WaitUntil([&] { return sink->Popups() >= 2; }));
    ASSERT_TRUE(WaitUntil([&] { return manager.GetCheckCount() >= 4; }));
    // Stopped before the counts, the list and the folder are read, so no further check can change
    // them between two expectations.
    manager.Stop();

    EXPECT_EQ(server.Hits("/dl/quillet-a.deb"), 1);
    EXPECT_EQ(server.Hits("/dl/quillet-b.deb"), 1);
    EXPECT_EQ(sink->Popups(), 2);
    for (CVersionManager* posted : sink->Managers())
        EXPECT_EQ(posted, &manager);
    const std::vector<std::string> files = LocalFiles(manager);
    const std::string dir = (folder / "upgrades").string();
    // The list follows the order of the offer. This is an ASSERT because the next lines index into
    // it.
    ASSERT_EQ(files, (std::vector<std::string>{dir + "/quillet-a.deb", dir + "/quillet-b.deb"}));
    EXPECT_EQ(ReadFile(files[0]).size(), 300000u);
    EXPECT_EQ(ReadFile(files[1]), "bbbb");
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"quillet-a.deb", "quillet-b.deb"})) << "no .part left";
    EXPECT_EQ(manager.GetDescription(), "Faster refresh");
    EXPECT_EQ(manager.GetComments(), "Restart after installing");
    // Only the owner may read, write or enter the folder (mode 0700); group and others get
    // nothing.
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);

    // A newer offer replaces the list (and the folder's files): the link targets the newest upgrade.
    server.Serve("/dl/quillet-c.deb", {.body = "cc"});
    server.Serve("/version.xml", {.body = VersionFile("1.4", {server.Url("/dl/quillet-c.deb")}),
                                  .contentType = "text/xml"});
    // The same manager is started a second time after Stop, with its options kept.
    manager.Start();
    // The sink's count runs on across both starts: two popups from the first offer plus one for
    // the new file.
    ASSERT_TRUE(WaitUntil([&] { return sink->Popups() >= 3; }));
    manager.Stop();
    EXPECT_EQ(LocalFiles(manager), (std::vector<std::string>{dir + "/quillet-c.deb"}));
    EXPECT_EQ(server.Hits("/dl/quillet-c.deb"), 1);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"quillet-c.deb"}));
}

// Each check of the same offer walks its files again: the complete ones stay listed meanwhile (a file
// fetched again first, here the one that failed the first time, takes as long as its server), and
// after a stop in the middle of the walk.
TEST_F(UpgradeManagerTest, TheCompleteFilesStayListedWhileALaterCheckFetchesTheRestAndAfterAStop)
{
    // The failing file comes first in the offer, so every walk reaches it before the two that are
    // already complete.
    server.Serve("/dl/quillet-c.deb", {.status = 404, .body = "not yet"});
    server.Serve("/version.xml", {.body = VersionFile("1.3", {server.Url("/dl/quillet-c.deb"),
                                                               server.Url("/dl/quillet-a.deb"),
                                                               server.Url("/dl/quillet-b.deb")}),
                                  .contentType = "text/xml"});
    CVersionManager manager;
    // The first round runs on the test thread and is finished on return, so the list checked next
    // is a settled one.
    ASSERT_NO_FATAL_FAILURE(CheckAndDownload(manager));
    const std::string dir = (folder / "upgrades").string();
    const std::vector<std::string> complete{dir + "/quillet-a.deb", dir + "/quillet-b.deb"};
    ASSERT_EQ(LocalFiles(manager), complete);

    // The first file now answers, but only once released: the thread's next walk waits there.
    server.Serve("/dl/quillet-c.deb", {.body = "cccc", .holdAfter = 0});
    manager.Start();
    // The first hit was the 404 answer in CheckAndDownload. The second shows that the thread's
    // walk has reached the held file, so the list is read while that download is still pending.
    ASSERT_TRUE(WaitUntil([&] { return server.Hits("/dl/quillet-c.deb") == 2; }));
    EXPECT_EQ(LocalFiles(manager), complete) << "while the walk waits for the first file";
    manager.Stop();
    EXPECT_EQ(LocalFiles(manager), complete) << "after a stop in the middle of the walk";
    // Stopping abandoned the held download without leaving a partial file, and without removing
    // the two complete ones.
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"quillet-a.deb", "quillet-b.deb"}));
    // Released only after the last expectation, so the held file could not complete while the list
    // and folder were being checked.
    server.Release("/dl/quillet-c.deb");
}

// An offer and its files behind a real web server's redirect chains (nginx: each hop with its own
// page, relative and absolute, to another origin): the version file is read and every file arrives
// whole under its own name.
TEST_F(UpgradeManagerTest, AnOfferBehindARealServersRedirectsIsDownloaded)
{
    NginxServer nginx(NginxServer::RedirectChainOrigins());
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    std::vector<std::string> offered, expected;
    const std::string dir = (folder / "upgrades").string();
    for (const NginxRedirectChain& chain : kNginxRedirectChains) {
        // Drops the leading character of the prefix, so "/r4" would give "quilletr4.deb". Each
        // chain gets its own file name and no download can overwrite another.
        const std::string name = "quillet" + chain.prefix.substr(1) + ".deb";
        // The content repeats the name, so a file saved under another's name is caught when it is
        // read back.
        nginx.Put("dl/" + name, "package " + name);
        offered.push_back(nginx.Url(chain.prefix + "/dl/" + name));
        expected.push_back(dir + "/" + name);
    }
    nginx.Put("version.xml", VersionFile("1.3", offered));
    CVersionManager manager;
    // The options are spelled out because Options() points at the fixture's loopback server. The
    // version file itself is requested through a redirect prefix as well.
    manager.SetOptions({.versionURL = nginx.Url("/r4/version.xml"), .folder = dir, .currentVersion = "1.2.0.0"});
    ASSERT_TRUE(manager.CheckForUpgrade());
    manager.StartDownloads();
    std::vector<std::string> files = LocalFiles(manager);
    // Both lists are sorted, so the comparison depends on which files arrived and not on the order
    // of the chains.
    std::sort(files.begin(), files.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
    for (const std::string& file : files)
        EXPECT_EQ(ReadFile(file), "package " + fs::path(file).filename().string());
    EXPECT_EQ(sink->Popups(), static_cast<int>(offered.size()));
}

TEST_F(UpgradeManagerTest, AFailedFileLeavesNoPartAndNoPopup)
{
    server.Serve("/dl/missing.deb", {.status = 404, .body = "not here"});
    // The missing file is offered first, so the second one arriving shows that a failure does not
    // end the walk.
    server.Serve("/version.xml", {.body = VersionFile("2.0", {server.Url("/dl/missing.deb"),
                                                               server.Url("/dl/quillet-b.deb")}),
                                  .contentType = "text/xml"});
    CVersionManager manager;
    ASSERT_NO_FATAL_FAILURE(CheckAndDownload(manager));
    const std::vector<std::string> files = LocalFiles(manager);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::path(files[0]).filename(), "quillet-b.deb");
    EXPECT_EQ(sink->Popups(), 1);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"quillet-b.deb"}));
}

TEST_F(UpgradeManagerTest, APathWithDotDotStaysInsideTheFolder)
{
    // The client sends the URL as written; the server answers whatever path arrives.
    server.Serve("/evil.deb", {.body = "evil"});
    server.Serve("/dl/evil.deb", {.body = "evil"});
    server.Serve("/dl/..%2F..%2Fescaped.deb", {.body = "escaped"});
    server.Serve("/dl/../../escaped.deb", {.body = "escaped"});
    // The first URL has literal dot-dot segments and ends in a plain name. The second hides its
    // slashes in %2F, so its last segment only turns into a path once decoded, the case for which
    // UpgradeFileName falls back to "upgrade".
    server.Serve("/version.xml", {.body = VersionFile("1.3", {server.Url("/dl/../../evil.deb"),
                                                               server.Url("/dl/..%2F..%2Fescaped.deb")}),
                                  .contentType = "text/xml"});
    CVersionManager manager;
    ASSERT_NO_FATAL_FAILURE(CheckAndDownload(manager));
    const std::vector<std::string> files = LocalFiles(manager);
    // Both sides are resolved before comparing, so a dot-dot or a symbolic link in a listed path
    // cannot make its parent look like the folder when it is not.
    const fs::path dir = fs::weakly_canonical(folder / "upgrades");
    for (const std::string& file : files)
        EXPECT_EQ(fs::weakly_canonical(file).parent_path(), dir) << file;
    // Nothing was written beside or above the folder.
    std::vector<std::string> outside;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
        if (entry.is_regular_file() && entry.path().parent_path() != dir)
            outside.push_back(entry.path().string());
    // Both files must have arrived, otherwise the loop over the listed files could pass with
    // nothing to check.
    EXPECT_EQ(files.size(), 2u);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(outside.empty()) << outside.front();
    // From the upgrades folder, "../../" leads to the parent of the temporary directory, which the
    // recursive walk above does not cover.
    EXPECT_FALSE(fs::exists(folder.path().parent_path() / "evil.deb"));
    EXPECT_FALSE(fs::exists(folder.path().parent_path() / "escaped.deb"));
}

TEST_F(UpgradeManagerTest, StopDuringASlowAnswerReturnsAtOnce)
{
    // The version file's answer would take a minute; then a download that stalls.
    server.Serve("/version.xml", {.body = VersionFile("1.3", {}), .contentType = "text/xml", .delayMs = 60000});
    {
        // The block ends this manager before the routes change, so only the second one asks for
        // the stalled download.
        CVersionManager manager;
        manager.SetOptions(Options());
        manager.Start();
        // Once the hit is counted the request is at the server and its answer is outstanding, so
        // Stop is timed in the middle of a wait.
        ASSERT_TRUE(WaitUntil([&] { return server.Hits("/version.xml") == 1; }));
        const auto before = std::chrono::steady_clock::now();
        manager.Stop();
        const auto took = std::chrono::steady_clock::now() - before;
        // The bound is loose for slow machines but, unscaled, still far below the 60 seconds the
        // answer would take.
        EXPECT_LT(took, Scaled(std::chrono::seconds(10))) << "Stop waited for the answer";
        EXPECT_FALSE(manager.IsRunning());
    }
    // Only 5000 of the 1000000 bytes come before the stall, so the download cannot finish by
    // itself and has to be interrupted.
    server.Serve("/dl/stalled.deb", {.body = std::string(1000000, 's'), .stallAfter = 5000});
    server.Serve("/version.xml", {.body = VersionFile("1.3", {server.Url("/dl/stalled.deb")}),
                                  .contentType = "text/xml"});
    // Held by pointer so that the destructor can be run, and timed, at a chosen moment.
    auto manager = std::make_unique<CVersionManager>();
    manager->SetOptions(Options());
    manager->Start();
    ASSERT_TRUE(WaitUntil([&] { return server.Hits("/dl/stalled.deb") == 1; }));
    const auto before = std::chrono::steady_clock::now();
    manager.reset(); // the destructor stops and joins before the manager goes
    EXPECT_LT(std::chrono::steady_clock::now() - before, Scaled(std::chrono::seconds(10)));
    EXPECT_EQ(sink->Popups(), 0);
    EXPECT_TRUE(FolderNames().empty()) << "the unfinished .part file is removed";
}

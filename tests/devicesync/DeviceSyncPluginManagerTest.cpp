// The device-sync manager with fake plug-ins on a real database: discovery, the Sync and SyncDevice
// tables, the tasks stored at start-up, waiting for a device, channel syncs and finished downloads.
#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <thread>

#include "FakeSyncPlugins.h"
#include "channels/ContentType.h"
#include "core/MainWindowMessages.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/Sha1Digest.h"
#include "devicesync/DeviceSyncPluginManager.h"
#include "support/FakeDownload.h"
#include "support/SqlExec.h"
#include "support/TestEnvironment.h"
#include "transfers/Download.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

// A download whose files are the given full paths.
class FileDownload : public FakeDownload {
public:
    // State and address go to the base class; the path list is moved in and stays fixed for the
    // object's life. No path needs to exist on disk, so a download that has written nothing yet
    // can be described too.
    FileDownload(int state, std::string url, std::vector<std::string> paths)
        : FakeDownload(state, std::move(url)), m_paths(std::move(paths))
    {
    }
    // Appends to the caller's list and does not clear it, so entries already there stay in front.
    void GetFilePaths(std::vector<std::string>& paths) override { paths.insert(paths.end(), m_paths.begin(), m_paths.end()); }

private:
    std::vector<std::string> m_paths;
};

// Gives each test its own database, media folder and device folder, with fake plug-ins and devices
// behind a real manager. Tests fill the fakes and the tables first, then call Manager(), which
// builds the manager on first use, and wait for states, since tasks run on after QueueTask
// returns.
class DeviceSyncPluginManagerTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, not for each test.
    static void SetUpTestSuite() { LoadContentTypesFile(SourceDir() + "/res/ContentTypes.xml"); }

    void SetUp() override
    {
        // The database must be opened before it is handed over, because the local pointer is empty
        // after the move.
        auto database = std::make_unique<CQLTDatabase>(m_dbDir.str(), "plovertan");
        database->Open(false);
        m_app.SetDatabaseManager(std::move(database));
        // The recorder is shared with the main window sink, so a test can still read its counts
        // while the manager posts to it.
        m_events = std::make_shared<SyncEventRecorder>();
        SetMainWindowSink(m_events);
        // Only the path is set here. Player() creates the folder, and as long as it is missing the
        // device counts as not plugged in.
        m_deviceRoot = (m_dir.path() / "player").string();
    }
    void TearDown() override
    {
        // The manager goes first, while the sink, the database and the fake sources it points to
        // still exist.
        m_manager.reset();
        SetMainWindowSink(nullptr);
        // Closing comes before the reset below, which takes away the database manager that this
        // call reaches through the application.
        m_app.GetDatabaseManager()->Close();
        m_app.SetDatabaseManager(nullptr);
    }

    // Gives the attachment of the calling thread, so the tests' own queries run on the main
    // thread's one.
    IBPP::Database Db() { return GetThreadDatabase(); }

    CDeviceSyncPluginManager& Manager()
    {
        // Building on first use lets a test add plug-ins, devices and rows beforehand. This check
        // takes no lock, so the first call has to come from the test's own thread before other
        // threads use it.
        if (!m_manager)
            m_manager = std::make_unique<CDeviceSyncPluginManager>(
                [this](const IBPP::Database&, const std::string& url) -> CDownload* {
                    // The pointer handed out is still owned by m_downloads; an address that is not
                    // in the map gives null, as for a download that is not known.
                    auto it = m_downloads.find(url);
                    return it == m_downloads.end() ? nullptr : it->second.get();
                },
                &m_plugins, &m_devices);
        return *m_manager;
    }

    // A media file of the library and its finished download.
    std::string MediaFile(const std::string& name, int downloadState = DS_COMPLETE)
    {
        // The file is written whatever state is passed, so a DS_DOWNLOADING entry has a file on
        // disk too. A second call with the same name replaces, and so destroys, the earlier
        // download object.
        const std::string path = (m_dir.path() / "Media" / name).string();
        WriteFile(path);
        const std::string url = "http://127.0.0.1/" + name;
        m_downloads[url] = std::make_unique<FileDownload>(downloadState, url, std::vector<std::string>{path});
        return path;
    }

    void StoreRow(const std::string& device, const std::string& file, int flags, const std::string& media = {})
    {
        ExecSql(Db(),
                "INSERT INTO Sync (DeviceID, DownloadURL, FileName, MediaFileName, FeedTitle, ItemTitle, ContentType, "
                "ContentLength, Duration, Flags, ErrorMessage) VALUES(?, ?, ?, ?, 'Channel', 'Item', '', 10, 20, ?, ?)",
                device, "http://127.0.0.1/" + fs::path(file).filename().string(), file, media, int32_t(flags),
                std::string(flags == SYNC_FAILED ? "Synchronization error: x; code=0x80004005" : ""));
    }
    int RowCount(const std::string& device, const std::string& file)
    {
        // Compares the device name exactly as written, unlike the manager's task key, which
        // ignores its case.
        return QueryValue<int32_t>(Db(), "SELECT COUNT(*) FROM Sync WHERE DeviceID = ? AND FileName = ?", 0, device,
                                   file);
    }
    CDeviceSyncTask* Task(const std::string& device, const std::string& file)
    {
        // Searches a fresh list of the manager's tasks by exact device and file name and gives
        // null if none fits. The task found belongs to the manager.
        std::vector<CDeviceSyncTask*> tasks;
        Manager().GetAllTasks(tasks);
        for (CDeviceSyncTask* task : tasks)
            if (task->GetDeviceID() == device && task->GetFileName() == file)
                return task;
        return nullptr;
    }
    bool WaitForState(CDeviceSyncTask* task, int state)
    {
        // A null task makes the condition false throughout, so the wait ends in false instead of
        // crashing. As the state is only looked at now and then, wait for a state the task rests
        // in, not one it merely passes through.
        return WaitUntil([&] { return task && task->GetState() == state; });
    }
    // A player served by a fake plug-in, plugged in (its folder exists) or not.
    std::shared_ptr<FakeHandlerScript> Player(uint32_t n, const std::string& name, bool plugged = true)
    {
        // The returned script is shared with the plug-in source, so a test can change its answers
        // before Initialize and read its call counts afterwards. All players of a test use the
        // same device folder.
        auto script = m_plugins.Add(FakeClass(n));
        script->deviceName = name;
        script->manufacturer = "Maker " + std::to_string(n);
        script->deviceFolder = m_deviceRoot;
        if (plugged)
            fs::create_directories(m_deviceRoot);
        return script;
    }

    CQLTApp m_app;
    TempDir m_dbDir, m_dir;
    std::string m_deviceRoot;
    FakePluginSource m_plugins;
    FakeDeviceSource m_devices;
    std::map<std::string, std::unique_ptr<CDownload>> m_downloads;
    std::shared_ptr<SyncEventRecorder> m_events;
    // Declared last so that it is destroyed first, even if TearDown has not reset it: it holds
    // pointers to m_plugins and m_devices, and its lookup reads m_downloads.
    std::unique_ptr<CDeviceSyncPluginManager> m_manager;
};

} // namespace

// The first half stores one task again and again on one thread; the second half has two threads
// race to insert the same rows, where a check followed by an insert could leave duplicates.
TEST_F(DeviceSyncPluginManagerTest, TheSyncTableKeepsOneRowPerDeviceAndFileEvenWhenTwoThreadsStoreAtOnce)
{
    CDeviceSyncTask first("Player", "Channel", "Item", "http://127.0.0.1/a.mp3", "/media/a.mp3", CTime(1200000000));
    first.SetState(SYNC_READY);
    Manager().StoreTask(&first);
    first.SetState(SYNC_DONE);
    // The converted file's name is not part of what identifies a row, so changing it updates the
    // row instead of adding a second one.
    first.SetMediaFileName("/media/a.wmv");
    Manager().StoreTask(&first);
    EXPECT_EQ(RowCount("Player", "/media/a.mp3"), 1);
    EXPECT_EQ(QueryValue<int32_t>(Db(), "SELECT Flags FROM Sync WHERE FileName = ?", -1, std::string("/media/a.mp3")),
              SYNC_DONE);
    // The column must hold an empty text; the fallback "null" differs from it, so a missing value
    // cannot pass.
    EXPECT_EQ(QueryValue<std::string>(Db(), "SELECT ContentType FROM Sync", std::string("null")), "");
    // Nothing is stored while a task transcodes or copies.
    first.SetState(SYNC_COPYING);
    Manager().StoreTask(&first);
    // The row still says SYNC_DONE from the store before, although the task object is now at
    // SYNC_COPYING.
    EXPECT_EQ(QueryValue<int32_t>(Db(), "SELECT Flags FROM Sync", -1), SYNC_DONE);

    // Two threads, each on its own attachment, store the same new rows at the same moments.
    constexpr int kFiles = 40;
    // Both threads store these same objects, so each of the 40 keys is stored twice and 80 calls
    // must leave 40 rows.
    std::vector<std::unique_ptr<CDeviceSyncTask>> tasks;
    for (int i = 0; i < kFiles; ++i)
        tasks.push_back(std::make_unique<CDeviceSyncTask>("Racer", "C", "I", "http://127.0.0.1/r",
                                                          "/media/race-" + std::to_string(i) + ".mp3", CTime()));
    // Passed once for each file, so the two threads start every single store together rather than
    // only the first; one of them cannot run ahead and leave nothing to race for.
    std::barrier together(2);
    auto store = [&] {
        GetThreadDatabase()->Connected(); // both connected before the race
        for (auto& task : tasks) {
            together.arrive_and_wait();
            Manager().StoreTask(task.get());
        }
    };
    // The manager already exists from the calls above, so the threads only read the fixture's
    // pointer to it.
    std::thread a(store), b(store);
    a.join();
    b.join();
    EXPECT_EQ(QueryValue<int32_t>(Db(), "SELECT COUNT(*) FROM Sync WHERE DeviceID = 'Racer'", 0), kFiles);
    // Looks for doubled pairs of device and file in the whole table. The fallback of -1 keeps a
    // query without a result from looking like the expected 0.
    EXPECT_EQ(QueryValue<int32_t>(Db(),
                                  "SELECT COUNT(*) FROM (SELECT FileName FROM Sync GROUP BY DeviceID, FileName "
                                  "HAVING COUNT(*) > 1)",
                                  -1),
              0);

    // Deleting takes the row away; the task object stays the caller's.
    Manager().DeleteTask(&first);
    EXPECT_EQ(RowCount("Player", "/media/a.mp3"), 0);
}

// Two plug-ins claim one device name, a third fails to initialize, a fourth cannot be created, and
// one device has no plug-in at all. Only the two names with a present device or a working plug-in
// may be listed.
TEST_F(DeviceSyncPluginManagerTest, DiscoveryRecordsEachPluginsDeviceAndTheLastPluginOfANameServesIt)
{
    auto first = Player(1, "Shared Player");
    auto second = Player(2, "Shared Player");
    auto absent = Player(3, "Missing Program");
    absent->initialize = E_NOINTERFACE; // its program is not installed here
    m_plugins.AddBroken(FakeClass(4), REGDB_E_CLASSNOTREG);
    m_devices.Arrive("Plain Camera", "Camera Maker"); // present at start, served by no plug-in
    Manager().Initialize();
    Manager().Initialize(); // a second call does nothing

    std::vector<CDeviceSyncManagerInfo*> devices;
    Manager().GetAllSyncManagers(devices);
    std::vector<std::string> names;
    for (auto* d : devices) {
        names.push_back(d->DeviceID);
        EXPECT_EQ(d->DeviceName, d->DeviceID);
    }
    // The order is part of the check: the plain device comes before the shared one, although the
    // plug-ins were added first. "Missing Program" is absent because its plug-in failed to
    // initialize.
    EXPECT_EQ(names, (std::vector<std::string>{"Plain Camera", "Shared Player"}));
    // In this table DeviceID holds the device's name and DeviceName its maker. "Maker 2" shows
    // that the later plug-in's record replaced that of the first.
    EXPECT_EQ(QueryValue<std::string>(Db(), "SELECT DeviceName FROM SyncDevice WHERE DeviceID = 'Shared Player'",
                                      std::string()),
              "Maker 2");
    EXPECT_EQ(QueryValue<std::string>(Db(), "SELECT DeviceName FROM SyncDevice WHERE DeviceID = 'Plain Camera'",
                                      std::string()),
              "Camera Maker");
    // Every discovered instance was let go again.
    EXPECT_EQ(first->uninitializes, first->initializes);
    EXPECT_EQ(second->uninitializes, second->initializes);

    // The task of the shared name runs with the second plug-in.
    const std::string file = MediaFile("shared.mp3");
    // AddTask is given a temporary and returns the manager's own task, which is the one to queue
    // and to watch.
    CDeviceSyncTask* task = Manager().AddTask(CDeviceSyncTask("Shared Player", "C", "I", "http://127.0.0.1/shared.mp3", file, CTime()));
    EXPECT_EQ(task->GetDisplayName(), "Shared Player");
    // Channel, item title and address play no part in the key either: the two calls differ in
    // channel and item and still give one task.
    EXPECT_EQ(Manager().AddTask(CDeviceSyncTask("shared player", "C2", "I2", "u", file, CTime())),
              Manager().AddTask(CDeviceSyncTask("SHARED PLAYER", "C", "I", "u", file, CTime())))
        << "the key ignores the case of the device";
    Manager().QueueTask(task);
    ASSERT_TRUE(WaitForState(task, SYNC_DONE));
    EXPECT_EQ(second->synchronizes, 1);
    EXPECT_EQ(first->synchronizes, 0);
    EXPECT_TRUE(fs::exists(fs::path(m_deviceRoot) / "shared.mp3"));
    EXPECT_EQ(m_events->Count(NOTIFY_SYNC_QUEUED, task), 1);
    EXPECT_EQ(m_events->sends, 0) << "queueing posts; nothing waits on the main window";

    // The device name is put in capitals before hashing, while the file name goes in unchanged, so
    // paths that differ only in case stay separate tasks.
    EXPECT_EQ(CDeviceSyncPluginManager::MakeTaskKey("Player", "/a.mp3"), MakeSha1Key({"PLAYER", "/a.mp3"}));
}

// Stores one row for each resting state before Initialize, then checks which ones move on by
// themselves and which stay as they were.
TEST_F(DeviceSyncPluginManagerTest, StoredTasksAreLoadedAndThePendingOnesQueuedAtStartUp)
{
    Player(1, "Player");
    const std::string done = MediaFile("downloaded.mp3");                       // state 0, download complete
    const std::string waiting = (m_dir.path() / "Media" / "later.mp3").string(); // state 0, no file yet
    // Built by hand because MediaFile would also write the file, and this one must not exist yet.
    m_downloads["http://127.0.0.1/later.mp3"] =
        std::make_unique<FileDownload>(DS_DOWNLOADING, "http://127.0.0.1/later.mp3", std::vector<std::string>{waiting});
    const std::string transcoded = MediaFile("transcoded.mp3");
    // The converted file has to be on disk, as the stored SYNC_TRANSCODED row points to it as the
    // thing to copy.
    const std::string converted = MediaFile("transcoded.wmv");
    const std::string failedTranscode = MediaFile("bad.mp3"), copied = MediaFile("copied.mp3"),
                      failedCopy = MediaFile("failed.mp3");
    StoreRow("Player", done, SYNC_WAITING_FOR_DOWNLOAD);
    StoreRow("Player", waiting, SYNC_WAITING_FOR_DOWNLOAD);
    StoreRow("Player", transcoded, SYNC_TRANSCODED, converted);
    StoreRow("Player", failedTranscode, SYNC_TRANSCODE_FAILED);
    StoreRow("Player", copied, SYNC_DONE);
    StoreRow("Player", failedCopy, SYNC_FAILED);
    ExecSql(Db(), "INSERT INTO SyncDevice (DeviceID, DeviceName) VALUES('Old Player', 'Old Maker')");

    Manager().Initialize();
    CDeviceSyncTask* doneTask = Task("Player", done);
    ASSERT_TRUE(doneTask);
    EXPECT_TRUE(WaitForState(doneTask, SYNC_DONE)) << "state 0 with a complete download became 1 and ran";
    CDeviceSyncTask* transcodedTask = Task("Player", transcoded);
    EXPECT_TRUE(WaitForState(transcodedTask, SYNC_DONE));
    EXPECT_TRUE(fs::exists(fs::path(m_deviceRoot) / "transcoded.wmv")) << "the stored converted file was copied";
    // The converted file is only an intermediate one and is gone once it has been copied.
    EXPECT_FALSE(fs::exists(converted));
    EXPECT_EQ(m_events->Count(NOTIFY_TRANSCODE_STARTED, transcodedTask), 0);

    struct {
        std::string file;
        // None of these is queued at start-up: one has no finished download, one is already
        // copied, and the two failed ones are not retried by themselves.
        int state;
    } const stay[] = {{waiting, SYNC_WAITING_FOR_DOWNLOAD},
                      {failedTranscode, SYNC_TRANSCODE_FAILED},
                      {copied, SYNC_DONE},
                      {failedCopy, SYNC_FAILED}};
    for (const auto& s : stay) {
        CDeviceSyncTask* task = Task("Player", s.file);
        ASSERT_TRUE(task) << s.file;
        EXPECT_EQ(task->GetState(), s.state) << s.file;
        EXPECT_EQ(task->GetContentLength(), 10);
        EXPECT_EQ(task->GetDuration(), 20);
    }
    EXPECT_EQ(Task("Player", failedCopy)->GetErrorMessage(), "Synchronization error: x; code=0x80004005");
    EXPECT_FALSE(fs::exists(fs::path(m_deviceRoot) / "bad.mp3"));
    EXPECT_FALSE(fs::exists(fs::path(m_deviceRoot) / "failed.mp3"));

    // The waiting file's download finishes: its task is queued and copied.
    WriteFile(waiting);
    Manager().QueueTasksForFile(waiting + "x"); // no such file: nothing
    Manager().QueueTasksForFile(waiting);
    // The fake download still reports DS_DOWNLOADING, so it is the call for this file that moved
    // the task on, not the download's state.
    EXPECT_TRUE(WaitForState(Task("Player", waiting), SYNC_DONE));

    std::vector<CDeviceSyncManagerInfo*> devices;
    Manager().GetAllSyncManagers(devices);
    // The two are "Player" from its plug-in and "Old Player", which has only its stored row and no
    // plug-in.
    EXPECT_EQ(devices.size(), 2u) << "the stored device is known too";
}

// A task made while its download had written nothing names its file in the folder the media folders
// gave then; the download writes it in the folder they give when it starts. The task follows: its row
// and its file are the new ones, and the finished download queues it. Tasks of other downloads, and
// tasks whose file is one of the download's paths, stay as they are.
TEST_F(DeviceSyncPluginManagerTest, AWaitingTaskFollowsItsDownloadsFileToAnotherFolder)
{
    Player(1, "Player");
    const std::string url = "http://127.0.0.1/later.mp3"; // StoreRow's address for the file name
    const std::string planned = (m_dir.path() / "Old" / "later.mp3").string();
    const std::string written = (m_dir.path() / "New" / "later.mp3").string();
    const std::string other = (m_dir.path() / "Old" / "other.mp3").string();
    // No download is registered for either address, so Initialize leaves both tasks waiting and
    // only the calls below can move them.
    StoreRow("Player", planned, SYNC_WAITING_FOR_DOWNLOAD);
    StoreRow("Player", other, SYNC_WAITING_FOR_DOWNLOAD);
    Manager().Initialize();
    CDeviceSyncTask* task = Task("Player", planned);
    ASSERT_TRUE(task);

    EXPECT_TRUE(Manager().FollowDownloadFiles(url, {planned}).empty()) << "where it was planned";
    // The address fits but the file's last part does not, sooner.mp3 against later.mp3, so the
    // task is not moved to a different file.
    EXPECT_TRUE(Manager().FollowDownloadFiles(url, {(m_dir.path() / "New" / "sooner.mp3").string()}).empty())
        << "another file";
    EXPECT_EQ(Manager().FollowDownloadFiles(url, {written}), std::vector<CDeviceSyncTask*>{task})
        << "the same task, which the lists show";
    EXPECT_EQ(task->GetFileName(), written);
    EXPECT_EQ(Task("Player", written), task);
    // The file name is part of the row's key, so following the download has to take the old row
    // away as well as store the new one.
    EXPECT_EQ(RowCount("Player", planned), 0);
    EXPECT_EQ(RowCount("Player", written), 1);
    EXPECT_EQ(Task("Player", other)->GetFileName(), other);
    // The task's file is now one of the given paths, so repeating the call changes nothing and
    // returns no task.
    EXPECT_TRUE(Manager().FollowDownloadFiles(url, {written}).empty()) << "once";

    WriteFile(written);
    Manager().QueueTasksForFile(written);
    EXPECT_TRUE(WaitForState(task, SYNC_DONE));
    EXPECT_TRUE(fs::exists(fs::path(m_deviceRoot) / "later.mp3"));
}

// Without its device a task gets as far as the conversion, and the copy that fails for want of the
// device is no error: the task rests at SYNC_TRANSCODED until the device arrives.
TEST_F(DeviceSyncPluginManagerTest, ATaskWaitsForItsAbsentDeviceAndIsCopiedWhenItArrives)
{
    auto player = Player(1, "Player", false);
    Manager().Initialize();
    const std::string file = MediaFile("song.mp3");
    CDeviceSyncTask* task = Manager().AddTask(CDeviceSyncTask("Player", "C", "I", "http://127.0.0.1/song.mp3", file, CTime()));
    Manager().QueueTask(task);
    ASSERT_TRUE(m_events->WaitFor(NOTIFY_TRANSCODE_FINISHED, task));
    // Waiting for the one copy attempt before looking at the state makes sure that the state seen
    // next is not the one from before that attempt.
    ASSERT_TRUE(WaitUntil([&] { return player->synchronizes.load() == 1; }));
    ASSERT_TRUE(WaitForState(task, SYNC_TRANSCODED));
    EXPECT_EQ(task->GetErrorMessage(), "");

    // Another device, and the same name in other letters, queue nothing.
    m_devices.Arrive("Camera");
    m_devices.Arrive("PLAYER");
    // A device arrival has to match the name exactly, although the task key ignores case.
    EXPECT_EQ(task->GetState(), SYNC_TRANSCODED);

    // The folder must exist before the arrival is announced, because the announcement sets off the
    // copy.
    fs::create_directories(m_deviceRoot);
    m_devices.Arrive("Player");
    ASSERT_TRUE(WaitForState(task, SYNC_DONE));
    EXPECT_TRUE(fs::exists(fs::path(m_deviceRoot) / "song.mp3"));
    EXPECT_EQ(player->transcodes, 1) << "the arrival copies without converting again";
    // A device that arrives later is recorded even if no plug-in serves it.
    EXPECT_EQ(QueryValue<int32_t>(Db(), "SELECT COUNT(*) FROM SyncDevice WHERE DeviceID = 'Camera'", 0), 1);

    Manager().Shutdown();
    EXPECT_EQ(m_devices.stops, 1);
}

TEST_F(DeviceSyncPluginManagerTest, AChannelSyncQueuesItsFinishedMediaOnceAndNotAgainWhenCopied)
{
    auto player = Player(1, "Player");
    Manager().Initialize();
    const std::string feed = "http://127.0.0.1/feed.xml";
    ExecSql(Db(), "INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES(?, ?, 'The Channel')", feed, feed);
    struct Enclosure {
        std::string guid, name;
        int state;
        int64_t pubDate;
    };
    // Only the first two qualify: finished downloads of audio or video. Each of the others fails
    // on one point alone, its kind or its state.
    const Enclosure enclosures[] = {
        {"old", "old.mp3", DS_COMPLETE, 1100000000},
        {"new", "new.mp4", DS_COMPLETE, 1200000000},
        {"text", "notes.txt", DS_COMPLETE, 1150000000},  // not audio or video
        {"partial", "partial.mp3", DS_DOWNLOADING, 1160000000},
    };
    for (const Enclosure& e : enclosures) {
        ExecSql(Db(), "INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, PubDate) VALUES(?, ?, ?, ?, ?, ?)",
                MakeItemID(feed, e.guid), feed, e.guid, std::string("http://127.0.0.1/") + e.guid, "Item " + e.guid,
                CTime(e.pubDate));
        MediaFile(e.name, e.state);
        ExecSql(Db(), "INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL) VALUES(?, ?, ?, ?)",
                MakeEnclosureID(e.guid, "http://127.0.0.1/" + e.name), feed, e.guid, "http://127.0.0.1/" + e.name);
    }
    // Another channel's enclosure under one of these GUIDs is not this channel's.
    const std::string other = "http://127.0.0.1/other.xml";
    ExecSql(Db(), "INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES(?, ?, 'Other')", other, other);
    MediaFile("other.mp3", DS_COMPLETE);
    // It reuses the GUID "old" and is finished audio, so only the channel's address keeps it out;
    // a lookup by GUID alone would give a third task.
    ExecSql(Db(), "INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL) VALUES(?, ?, 'old', ?)",
            MakeEnclosureID("old", "http://127.0.0.1/other.mp3"), other, std::string("http://127.0.0.1/other.mp3"));
    Manager().SyncFeed(Db(), "Player", feed);
    std::vector<CDeviceSyncTask*> tasks;
    Manager().GetAllTasks(tasks);
    ASSERT_EQ(tasks.size(), 2u);
    for (CDeviceSyncTask* task : tasks) {
        EXPECT_EQ(task->GetFeedTitle(), "The Channel");
        ASSERT_TRUE(WaitForState(task, SYNC_DONE)) << task->GetFileName();
    }
    EXPECT_EQ(player->synchronizes, 2);

    // A later refresh of the channel leaves what the device has.
    m_events->Clear();
    Manager().SyncFeed(Db(), "Player", feed);
    // Counting from the cleared recorder shows that nothing was queued at all, not just that no
    // copy has run yet.
    EXPECT_EQ(m_events->Count(NOTIFY_SYNC_QUEUED), 0);
    EXPECT_EQ(player->synchronizes, 2);

    // A failed copy is tried again by the next refresh.
    Task("Player", (m_dir.path() / "Media" / "old.mp3").string())->SetState(SYNC_FAILED);
    Manager().SyncFeed(Db(), "Player", feed);
    // Two copies from the first sync and one retry make three; new.mp4, still SYNC_DONE, is not
    // copied again.
    EXPECT_TRUE(WaitUntil([&] { return player->synchronizes.load() == 3; }));

    Manager().SyncFeed(Db(), "Player", "http://127.0.0.1/unknown.xml"); // nothing, and no throw
}

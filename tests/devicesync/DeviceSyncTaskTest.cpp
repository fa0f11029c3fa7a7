// The sync task's walk through its states with fake plug-ins: the events it posts, the error texts it
// leaves, which files stay and which go, and cancelling.
#include <gtest/gtest.h>

#include <filesystem>

#include "FakeSyncPlugins.h"
#include "core/MainWindowMessages.h"
#include "devicesync/DeviceSyncTask.h"
#include "support/TestEnvironment.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

// Runs a CDeviceSyncTask directly through Run, Cancel, Suspend and Reset, with a scripted handler
// standing in for a device plug-in. The fixture gives each test a temporary folder with one media
// file and a device folder, and makes the recorder the main window sink. MakeTask registers a
// script under class 1 and binds a new task to it; the task gets its handler from m_source. The
// tests then compare the state, the error text, the script's counters, the files on disk and the
// event codes posted under the task's address.
class DeviceSyncTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_events = std::make_shared<SyncEventRecorder>();
        SetMainWindowSink(m_events);
        m_media = (m_dir.path() / "Music" / "episode.mp3").string();
        WriteFile(m_media);
        m_device = (m_dir.path() / "device" / "Music").string();
        fs::create_directories(m_device);
    }
    // The sink is set outside the fixture, so it is taken back here; otherwise this test's
    // recorder would stay installed after the test.
    void TearDown() override { SetMainWindowSink(nullptr); }

    // Each call registers its script under the same class, replacing the one before, so a test can
    // build several tasks with different scripts. A handler that was already made keeps the script
    // it was given. The task holds a plain pointer to m_source, so it must not outlive the
    // fixture.
    std::unique_ptr<CDeviceSyncTask> MakeTask(const std::shared_ptr<FakeHandlerScript>& script, int state = SYNC_READY)
    {
        m_source.Add(FakeClass(1), script);
        auto task = std::make_unique<CDeviceSyncTask>("Fake Player", "Channel", "Episode", "http://127.0.0.1/e.mp3",
                                                      m_media, CTime(1200000000));
        task->SetPlugins(&m_source);
        task->SetPluginClass(FakeClass(1));
        task->SetState(state);
        return task;
    }

    TempDir m_dir;
    std::string m_media, m_device;
    FakePluginSource m_source;
    std::shared_ptr<SyncEventRecorder> m_events;
};

constexpr unsigned T_START = NOTIFY_TRANSCODE_STARTED, T_PROG = NOTIFY_TRANSCODE_PROGRESS,
                   T_DONE = NOTIFY_TRANSCODE_FINISHED, T_ERR = NOTIFY_TRANSCODE_ERROR, S_START = NOTIFY_SYNC_STARTED,
                   S_PROG = NOTIFY_SYNC_PROGRESS, S_DONE = NOTIFY_SYNC_FINISHED, S_ERR = NOTIFY_SYNC_ERROR;

} // namespace

TEST_F(DeviceSyncTaskTest, RunWalksTheStatesPostingEveryStepAndLeavingTheErrorTexts)
{
    struct Case {
        const char* name;
        int startState;
        HRESULT transcode;
        const char* transcodeError;
        // False names a folder that is not created, so the fake's Synchronize returns
        // QY_E_DEVICE_ABSENT and the row's synchronize result is not reached.
        bool deviceThere;
        HRESULT synchronize;
        const char* syncError;
        int endState;
        std::string errorMessage;
        // The whole list is compared in order, so a missing, extra or misplaced event fails the
        // row.
        std::vector<unsigned> codes;
    };
    // Begin, two Progress calls and End: four progress events per step.
    const std::vector<unsigned> tp = {T_PROG, T_PROG, T_PROG, T_PROG}, sp = {S_PROG, S_PROG, S_PROG, S_PROG};
    // Flattens the pieces into one list: {{T_START}, tp, {T_ERR}} becomes six codes, the start,
    // four progress events and the error.
    auto join = [](std::initializer_list<std::vector<unsigned>> parts) {
        std::vector<unsigned> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // In the absent-device row no S_PROG follows S_START, because the fake returns before it
    // reports progress; the task then posts T_DONE a second time and is back at SYNC_TRANSCODED
    // with no error text. In the row without a reason, the text goes straight from the prefix to
    // the code.
    const Case cases[] = {
        {"both steps", SYNC_READY, S_OK, "", true, S_OK, "", SYNC_DONE, "",
         join({{T_START}, tp, {T_DONE, S_START}, sp, {S_DONE}})},
        {"transcode fails", SYNC_READY, E_FAIL, "no codec", true, S_OK, "", SYNC_TRANSCODE_FAILED,
         "Transcoding error: no codec; code=0x80004005", join({{T_START}, tp, {T_ERR}})},
        {"copy fails", SYNC_READY, S_OK, "", true, QY_E_NO_FOLDER, "no folder", SYNC_FAILED,
         "Synchronization error: no folder; code=0x80080004", join({{T_START}, tp, {T_DONE, S_START}, sp, {S_ERR}})},
        {"copy fails without a reason", SYNC_READY, S_OK, "", true, QY_E_NO_FOLDER, "", SYNC_FAILED,
         "Synchronization error: code=0x80080004", join({{T_START}, tp, {T_DONE, S_START}, sp, {S_ERR}})},
        {"device absent waits", SYNC_READY, S_OK, "", false, S_OK, "", SYNC_TRANSCODED, "",
         join({{T_START}, tp, {T_DONE, S_START, T_DONE}})},
        {"transcoded copies only", SYNC_TRANSCODED, S_OK, "", true, S_OK, "", SYNC_DONE, "",
         join({{S_START}, sp, {S_DONE}})},
        {"done does nothing", SYNC_DONE, S_OK, "", true, S_OK, "", SYNC_DONE, "", {}},
        {"failed stays failed", SYNC_TRANSCODE_FAILED, S_OK, "", true, S_OK, "", SYNC_TRANSCODE_FAILED, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is shared by the rows and tells tasks apart by address. A new task may get
        // the address of the one just destroyed, so old events must go first.
        m_events->Clear();
        auto script = std::make_shared<FakeHandlerScript>();
        script->transcode = c.transcode;
        script->transcodeError = c.transcodeError;
        script->synchronize = c.synchronize;
        script->syncError = c.syncError;
        script->deviceFolder = c.deviceThere ? m_device : (m_dir.path() / "unplugged").string();
        auto task = MakeTask(script, c.startState);
        // This row skips the transcode, the step that otherwise names the file to copy, so the
        // name is set by hand.
        if (c.startState == SYNC_TRANSCODED)
            task->SetMediaFileName(m_media);
        // The plug-in is made even when the start state leaves nothing to do, which is why one
        // initialisation is expected in the last two rows as well.
        task->Run(0);
        EXPECT_EQ(task->GetState(), c.endState);
        EXPECT_EQ(task->GetErrorMessage(), c.errorMessage);
        EXPECT_EQ(m_events->Codes(task.get()), c.codes);
        // The plug-in is made and initialised once, and uninitialised with the task.
        EXPECT_EQ(script->initializes, 1);
        task.reset();
        EXPECT_EQ(script->uninitializes, 1);
    }
    EXPECT_EQ(m_events->sends, 0) << "a task never waits on the main window";
}

TEST_F(DeviceSyncTaskTest, APluginThatCannotBeMadeOrStartedFailsTheRunWithItsCode)
{
    // The class is registered but CreateObject returns this code, which is the 0x80040154 in the
    // expected text.
    m_source.AddBroken(FakeClass(7), REGDB_E_CLASSNOTREG);
    CDeviceSyncTask broken("Fake Player", "C", "I", "http://127.0.0.1/x", m_media, CTime());
    broken.SetPlugins(&m_source);
    broken.SetPluginClass(FakeClass(7));
    broken.SetState(SYNC_READY);
    broken.Run(0);
    EXPECT_EQ(broken.GetState(), SYNC_FAILED);
    EXPECT_EQ(broken.GetErrorMessage(), "Synchronization error: code=0x80040154");
    // The run fails before either step begins, so the error is the one event: no start and no
    // progress.
    EXPECT_EQ(m_events->Codes(&broken), std::vector<unsigned>{S_ERR});

    auto script = std::make_shared<FakeHandlerScript>();
    // Here the handler is created and its Initialize fails instead. The code again ends up in the
    // synchronization text, and Transcode is not called.
    script->initialize = E_NOINTERFACE;
    auto task = MakeTask(script);
    task->Run(0);
    EXPECT_EQ(task->GetState(), SYNC_FAILED);
    EXPECT_EQ(task->GetErrorMessage(), "Synchronization error: code=0x80004002");
    EXPECT_EQ(script->transcodes, 0);
}

TEST_F(DeviceSyncTaskTest, AConvertedFileGoesAfterTheCopyAndStaysWhileTheDeviceIsAway)
{
    auto script = std::make_shared<FakeHandlerScript>();
    script->convert = true;
    script->deviceFolder = (m_dir.path() / "unplugged").string();
    auto task = MakeTask(script);
    task->Run(0);
    // The fake handler builds its output name by adding this ending to the input path.
    const std::string converted = m_media + ".conv";
    ASSERT_EQ(task->GetState(), SYNC_TRANSCODED);
    EXPECT_TRUE(task->IsWaitingForDevice());
    EXPECT_EQ(task->GetMediaFileName(), converted);
    EXPECT_TRUE(fs::exists(converted)) << "kept for the copy when the device comes";

    // The device comes: the run copies the converted file without converting again, then deletes it.
    script->deviceFolder = m_device;
    // The handler looks at the script's folder again in each Synchronize call, so the change above
    // is enough for the copy to find the device.
    task->Run(0);
    EXPECT_EQ(task->GetState(), SYNC_DONE);
    EXPECT_FALSE(task->IsWaitingForDevice());
    EXPECT_EQ(script->transcodes, 1);
    EXPECT_TRUE(fs::exists(fs::path(m_device) / "episode.mp3.conv"));
    EXPECT_FALSE(fs::exists(converted));
    EXPECT_TRUE(fs::exists(m_media)) << "the downloaded file itself stays";

    // A pass-through: the output is the input, which stays after the copy.
    auto plain = std::make_shared<FakeHandlerScript>();
    plain->deviceFolder = m_device;
    auto second = MakeTask(plain);
    second->Run(0);
    EXPECT_FALSE(second->IsWaitingForDevice()) << "converted and copied at once: it never waited";
    EXPECT_EQ(second->GetState(), SYNC_DONE);
    EXPECT_EQ(second->GetMediaFileName(), m_media);
    EXPECT_TRUE(fs::exists(m_media));
}

TEST_F(DeviceSyncTaskTest, CancelStopsThroughThePluginAndResetMakesTheTaskReadyAgain)
{
    auto script = std::make_shared<FakeHandlerScript>();
    script->deviceFolder = m_device;
    // Starting as done lets the Run below create the handler without transcoding or copying, so
    // the cancels are tested alone.
    auto task = MakeTask(script, SYNC_DONE);
    task->Cancel(); // no plug-in yet: nothing to ask, the state stays
    EXPECT_EQ(task->GetState(), SYNC_DONE);
    task->Run(0); // makes the plug-in only
    task->Cancel();
    EXPECT_EQ(task->GetState(), SYNC_CANCELLED);
    // The handler the task already holds reads this at its next Cancel and begins to refuse.
    script->cancel = E_FAIL;
    task->SetState(SYNC_COPYING);
    task->Cancel(); // the plug-in refuses: the state stays
    EXPECT_EQ(task->GetState(), SYNC_COPYING);
    task->Suspend();
    EXPECT_EQ(task->GetState(), SYNC_COPYING);
    // The three are the accepted Cancel, the refused one and Suspend, which also asks the plug-in.
    // The first Cancel came before there was a handler and is not counted.
    EXPECT_EQ(script->cancels, 3);

    // A task that waits for its device and is reset (resync) waits no longer: converted again first.
    auto away = std::make_shared<FakeHandlerScript>();
    away->deviceFolder = (m_dir.path() / "unplugged").string();
    auto waiting = MakeTask(away);
    waiting->Run(0);
    ASSERT_TRUE(waiting->IsWaitingForDevice());
    waiting->Reset();
    EXPECT_FALSE(waiting->IsWaitingForDevice());
    EXPECT_EQ(waiting->GetState(), SYNC_READY);

    // A task still waiting for its download keeps that state through Reset; the finished, failed
    // and cancelled ones become ready.
    struct {
        int state;
        int reset;
    } const resets[] = {{SYNC_WAITING_FOR_DOWNLOAD, SYNC_WAITING_FOR_DOWNLOAD}, {SYNC_DONE, SYNC_READY},
                        {SYNC_FAILED, SYNC_READY}, {SYNC_CANCELLED, SYNC_READY}};
    for (const auto& r : resets) {
        task->SetState(r.state);
        // The percent and the error text are filled in for each row, so the checks below show that
        // Reset clears them whatever the state was.
        task->SetPercent(42.0);
        task->SetErrorMessage("old");
        task->Reset();
        EXPECT_EQ(task->GetState(), r.reset);
        EXPECT_EQ(task->GetPercent(), 0.0);
        EXPECT_EQ(task->GetErrorMessage(), "");
    }
}

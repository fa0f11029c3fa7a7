// The progress sinks: the percentages they write into the task, their events, and their interfaces.
#include <gtest/gtest.h>

#include <cmath>

#include "FakeSyncPlugins.h"
#include "core/MainWindowMessages.h"
#include "devicesync/SyncProgressSinks.h"

using namespace quillet::test;

namespace {

// Feeds Begin, Progress and End calls to the transcode and copy sinks and reads the outcome back
// from the task they write into. The first test walks a table, checking the percentage after each
// call and, at the end of a row, the units done and that each call posted one event. The second
// test uses the version 3 calls and then queries the sink for its interfaces.
struct Call {
    char kind; // 'B' Begin, 'P' Progress, 'E' End
    uint32_t ticks;
};

struct SinkCase {
    const char* name;
    bool transcode;
    std::vector<Call> calls;
    // Must be as long as calls, since both are read with the same index.
    std::vector<double> percents; // the task's percent after each call
    uint64_t bytesDone;           // the task's units done at the end
};

} // namespace

TEST(SyncProgressSinksTest, PercentsFollowTheCallsWithoutDividingByNothing)
{
    // 50 of 200 gives 25. With a total of 0 progress stays at 0, and End gives 100 regardless.
    // Past the total the sinks differ: 250 of 100 stops at 100 for a transcode, while 150 of 100
    // gives 150 for a copy. The copy rows expect no units done.
    const SinkCase cases[] = {
        {"transcode", true, {{'B', 200}, {'P', 50}, {'P', 200}, {'E', 0}}, {0, 25, 100, 100}, 200},
        {"transcode past its total stops at it", true, {{'B', 100}, {'P', 250}}, {0, 100}, 100},
        {"begin with no total, then end", true, {{'B', 0}, {'E', 0}}, {0, 100}, 0},
        {"progress after a begin with no total", true, {{'B', 0}, {'P', 7}}, {0, 0}, 0},
        {"copy", false, {{'B', 400}, {'P', 100}, {'E', 0}}, {0, 25, 100}, 0},
        {"copy past its total goes past 100", false, {{'B', 100}, {'P', 150}}, {0, 150}, 0},
        {"copy progress after a begin with no total", false, {{'B', 0}, {'P', 9}, {'E', 0}}, {0, 0, 100}, 0},
    };
    auto events = std::make_shared<SyncEventRecorder>();
    SetMainWindowSink(events);
    for (const SinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        events->Clear();
        CDeviceSyncTask task("D", "C", "I", "http://127.0.0.1/u", "/tmp/f.mp3", CTime());
        // The two sinks are different types, so each is cast to the shared interface to give the
        // conditional one type.
        IQYProgress* sink = c.transcode ? static_cast<IQYProgress*>(new CTranscodeProgressHelper(&task))
                                        : static_cast<IQYProgress*>(new CSyncProgressHelper(&task));
        sink->AddRef();
        for (size_t i = 0; i < c.calls.size(); ++i) {
            const Call& call = c.calls[i];
            const HRESULT hr = call.kind == 'B' ? sink->Begin(call.ticks)
                             : call.kind == 'P' ? sink->Progress(call.ticks)
                                                : sink->End();
            EXPECT_EQ(hr, S_OK);
            // Dividing by a total of 0 would give an infinity or a NaN, which this check catches.
            EXPECT_TRUE(std::isfinite(task.GetPercent()));
            EXPECT_DOUBLE_EQ(task.GetPercent(), c.percents[i]) << "after call " << i;
        }
        EXPECT_EQ(task.GetBytesDone(), c.bytesDone);
        // Every call posts one event of the sink's kind.
        const unsigned code = c.transcode ? NOTIFY_TRANSCODE_PROGRESS : NOTIFY_SYNC_PROGRESS;
        EXPECT_EQ(events->Count(code, &task), static_cast<int>(c.calls.size()));
        // Gives back the reference taken above while the task, which the sink points to, is still
        // alive.
        sink->Release();
    }
    EXPECT_EQ(events->sends, 0);
    SetMainWindowSink(nullptr);
}

TEST(SyncProgressSinksTest, TheVersionThreeCallsCountTheSameAndTheSinkAnswersItsInterfaces)
{
    CDeviceSyncTask task("D", "C", "I", "http://127.0.0.1/u", "/tmp/f.mp3", CTime());
    // Declared after the task, so the sink is released before the task it writes to is destroyed.
    CQYPtr<IQYProgress3> sink(new CSyncProgressHelper(&task));
    sink->Begin3(QYGUID{}, 1000, nullptr);
    sink->Progress3(QYGUID{}, 250, nullptr);
    EXPECT_DOUBLE_EQ(task.GetPercent(), 25.0);
    sink->End2(E_FAIL); // the completion code is not looked at
    EXPECT_DOUBLE_EQ(task.GetPercent(), 100.0);

    for (const QYGUID& iid : {IID_IQYUnknown, IID_IQYProgress, IID_IQYProgress2, IID_IQYProgress3}) {
        void* object = nullptr;
        EXPECT_EQ(sink->QueryInterface(iid, &object), S_OK);
        EXPECT_EQ(object, static_cast<IQYProgress3*>(sink.get()));
        // Drops the reference that the successful query added.
        static_cast<IQYUnknown*>(object)->Release();
    }
    // Starts as non-null, so the check below proves that a refused query clears the pointer.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(sink->QueryInterface(IID_IQYSyncHandler, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(sink->QueryInterface(IID_IQYProgress, nullptr), E_INVALIDARG);
}

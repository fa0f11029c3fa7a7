#include "core/TaskPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Exception.h"
#include "support/TestEnvironment.h"

using namespace std::chrono_literals;
using quillet::test::Scaled;
using quillet::test::WaitUntil;

namespace {

enum class Kind { Quick, Block, BlockIgnoringCancel, ThrowFramework, ThrowStd, ThrowOther };

// What happened to the tasks of one test, by task id; tasks never outlive it.
class Journal {
public:
    explicit Journal(int n) : m_runs(n), m_cancels(n), m_deletes(n), m_cancelFlag(n), m_release(n) {}

    int Runs(int id) { return Get(m_runs, id); }
    int Cancels(int id) { return Get(m_cancels, id); }
    int Deletes(int id) { return Get(m_deletes, id); }
    int Running()
    {
        std::lock_guard lk(m_lock);
        return m_running;
    }
    std::vector<int> Order()
    {
        std::lock_guard lk(m_lock);
        return m_order;
    }
    std::vector<int> CancelOrder()
    {
        std::lock_guard lk(m_lock);
        return m_cancelOrder;
    }
    void Release(int id)
    {
        std::lock_guard lk(m_lock);
        m_release[id] = true;
        m_cv.notify_all();
    }
    void ReleaseAll()
    {
        std::lock_guard lk(m_lock);
        std::fill(m_release.begin(), m_release.end(), true);
        m_cv.notify_all();
    }

    void OnRun(int id, Kind kind)
    {
        std::unique_lock lk(m_lock);
        m_order.push_back(id);
        ++m_runs[id];
        ++m_running;
        if (kind == Kind::Block || kind == Kind::BlockIgnoringCancel)
            m_cv.wait(lk, [&] { return m_release[id] || (kind == Kind::Block && m_cancelFlag[id]); });
        --m_running;
        lk.unlock();
        switch (kind) {
        case Kind::ThrowFramework: throw CException("run failed");
        case Kind::ThrowStd: throw std::runtime_error("run failed");
        case Kind::ThrowOther: throw 42;
        default: break;
        }
    }
    void OnCancel(int id)
    {
        std::lock_guard lk(m_lock);
        m_cancelOrder.push_back(id);
        ++m_cancels[id];
        m_cancelFlag[id] = true;
        m_cv.notify_all();
    }
    void OnDelete(int id)
    {
        std::lock_guard lk(m_lock);
        ++m_deletes[id];
    }

private:
    int Get(std::vector<int>& v, int id)
    {
        std::lock_guard lk(m_lock);
        return v[id];
    }
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<int> m_runs, m_cancels, m_deletes;
    std::vector<bool> m_cancelFlag, m_release;
    std::vector<int> m_order, m_cancelOrder;
    int m_running = 0;
};

class TestTask : public CTask {
public:
    TestTask(Journal& j, int id, bool autoDelete, Kind kind = Kind::Quick) : m_j(j), m_id(id), m_kind(kind)
    {
        SetAutoDelete(autoDelete);
    }
    ~TestTask() override
    {
        if (m_onDelete)
            m_onDelete();
        m_j.OnDelete(m_id);
    }
    void Run(uintptr_t) override { m_j.OnRun(m_id, m_kind); }
    void Cancel() override
    {
        m_j.OnCancel(m_id);
        if (m_onCancel)
            m_onCancel();
    }
    void Suspend() override {}

    std::function<void()> m_onCancel;
    std::function<void()> m_onDelete;

private:
    Journal& m_j;
    int m_id;
    Kind m_kind;
};

TEST(TaskPoolTest, OneWorkerRunsTasksFirstInFirstOutAndQueuesATaskOnce)
{
    Journal j(6);
    CTaskPool pool("Synchronization");
    EXPECT_TRUE(pool.Start(1));
    std::vector<std::unique_ptr<TestTask>> tasks;
    tasks.push_back(std::make_unique<TestTask>(j, 0, false, Kind::Block));
    pool.AddTask(tasks[0].get());
    ASSERT_TRUE(WaitUntil([&] { return j.Running() == 1; }));
    for (int id = 1; id < 6; ++id) {
        tasks.push_back(std::make_unique<TestTask>(j, id, false));
        pool.AddTask(tasks.back().get());
    }
    pool.AddTask(tasks[3].get()); // still queued: ignored
    EXPECT_EQ(pool.GetQueueLength(), 5u);
    j.Release(0);
    ASSERT_TRUE(WaitUntil([&] { return j.Runs(5) == 1; }));
    pool.Stop();
    EXPECT_EQ(j.Order(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    for (int id = 0; id < 6; ++id)
        EXPECT_EQ(j.Deletes(id), 0) << "a task that is not auto-delete stays its owner's";
}

TEST(TaskPoolTest, ManyWorkersRunEveryTaskOnceAndSurviveThrowingTasks)
{
    const int n = 2000;
    Journal j(n);
    CTaskPool pool("FeedManager");
    pool.Start(8);
    const Kind kinds[] = {Kind::Quick, Kind::ThrowFramework, Kind::ThrowStd, Kind::ThrowOther};
    for (int id = 0; id < n; ++id)
        pool.AddTask(new TestTask(j, id, true, kinds[id % 4]));
    ASSERT_TRUE(WaitUntil([&] {
        for (int id = 0; id < n; ++id)
            if (j.Deletes(id) == 0)
                return false;
        return true;
    }));
    pool.Stop();
    for (int id = 0; id < n; ++id) {
        EXPECT_EQ(j.Runs(id), 1) << id;
        EXPECT_EQ(j.Deletes(id), 1) << id;
    }
}

TEST(TaskPoolTest, TwoWorkersRunTwoTasksAtATimeInQueueOrder)
{
    Journal j(5);
    CTaskPool pool("DownloadManager");
    pool.Start(2);
    for (int id = 0; id < 5; ++id)
        pool.AddTask(new TestTask(j, id, true, Kind::Block));
    ASSERT_TRUE(WaitUntil([&] { return j.Running() == 2; }));
    auto first = j.Order();
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<int>{0, 1}));
    EXPECT_EQ(pool.GetQueueLength(), 3u);
    // Each finished task frees one worker, which takes the head of the queue.
    for (int id = 0; id < 3; ++id) {
        j.Release(id);
        ASSERT_TRUE(WaitUntil([&] { return j.Order().size() == size_t(id) + 3 && j.Running() == 2; }));
        EXPECT_EQ(j.Order().back(), id + 2);
    }
    j.ReleaseAll();
    pool.Stop();
}

TEST(TaskPoolTest, IdleHandlerRunsOnceWhenTheLastTaskOfABurstEnds)
{
    Journal j(8);
    CTaskPool pool("FeedManager");
    std::atomic<int> idle{0};
    std::atomic<int> finishedAtIdle{-1};
    pool.SetIdleHandler([&] {
        int deleted = 0;
        for (int id = 0; id < 8; ++id)
            deleted += j.Deletes(id);
        finishedAtIdle = deleted; // every task of the burst is over and let go
        if (++idle == 1)
            throw std::runtime_error("the handler's failure stays its own");
    });
    pool.Start(3);
    for (int id = 0; id < 5; ++id)
        pool.AddTask(new TestTask(j, id, true, Kind::Block));
    ASSERT_TRUE(WaitUntil([&] { return j.Running() == 3; }));
    // Tasks end one by one while others still run or wait: no idle call yet.
    for (int id = 0; id < 4; ++id) {
        j.Release(id);
        ASSERT_TRUE(WaitUntil([&] { return j.Deletes(id) == 1; }));
    }
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(idle, 0);
    j.Release(4);
    ASSERT_TRUE(WaitUntil([&] { return idle == 1; }));
    EXPECT_EQ(finishedAtIdle, 5);

    // The workers go on after the handler threw; the next burst ends with the next call.
    for (int id = 5; id < 8; ++id)
        pool.AddTask(new TestTask(j, id, true, Kind::Block));
    ASSERT_TRUE(WaitUntil([&] { return j.Running() == 3; }));
    j.ReleaseAll();
    ASSERT_TRUE(WaitUntil([&] { return idle == 2; }));
    EXPECT_EQ(finishedAtIdle, 8);
    pool.Stop();
    EXPECT_EQ(idle, 2);
}

// Two tasks of a burst end together: the idle handler waits for the one still being deleted by its
// worker, whichever worker's task ended last.
TEST(TaskPoolTest, IdleHandlerWaitsForATaskStillBeingDeleted)
{
    Journal j(2);
    CTaskPool pool("Downloads");
    std::atomic<int> idle{0}, deletedAtIdle{-1};
    pool.SetIdleHandler([&] {
        deletedAtIdle = j.Deletes(0) + j.Deletes(1);
        ++idle;
    });
    pool.Start(2);
    auto* slow = new TestTask(j, 0, true, Kind::Block);
    std::atomic<bool> deleting{false};
    // Its deletion lasts until the handler has been called, or a while when it is not.
    slow->m_onDelete = [&] {
        deleting = true;
        WaitUntil([&] { return idle > 0; }, 300ms);
    };
    pool.AddTask(slow);
    pool.AddTask(new TestTask(j, 1, true, Kind::Block));
    ASSERT_TRUE(WaitUntil([&] { return j.Running() == 2; }));
    j.Release(0);
    ASSERT_TRUE(WaitUntil([&] { return deleting.load(); }));
    j.Release(1);
    ASSERT_TRUE(WaitUntil([&] { return idle == 1; }));
    EXPECT_EQ(deletedAtIdle, 2) << "the handler ran while a task of the burst was still being deleted";
    pool.Stop();
    EXPECT_EQ(idle, 1);
}

TEST(TaskPoolTest, CancelTaskCancelsAndDeletesByTheRules)
{
    Journal j(4);
    CTaskPool pool("FeedManager");
    pool.Start(1);
    pool.AddTask(new TestTask(j, 0, true, Kind::Block)); // running
    ASSERT_TRUE(WaitUntil([&] { return j.Running() == 1; }));
    auto* queued = new TestTask(j, 1, true);
    pool.AddTask(queued);
    TestTask neither(j, 2, false);

    // A queued auto-delete task: taken out, cancelled, deleted once, never run.
    pool.CancelTask(queued);
    EXPECT_EQ(j.Cancels(1), 1);
    EXPECT_EQ(j.Deletes(1), 1);
    EXPECT_EQ(pool.GetQueueLength(), 0u);

    // A task the pool does not hold: cancelled, not deleted.
    pool.CancelTask(&neither);
    EXPECT_EQ(j.Cancels(2), 1);
    EXPECT_EQ(j.Deletes(2), 0);

    // A running task owned by the caller: cancelled, and Run returns because it honours Cancel.
    TestTask running(j, 3, false, Kind::Block);
    j.Release(0);
    ASSERT_TRUE(WaitUntil([&] { return j.Deletes(0) == 1; }));
    pool.AddTask(&running);
    ASSERT_TRUE(WaitUntil([&] { return j.Running() == 1; }));
    pool.CancelTask(&running);
    ASSERT_TRUE(WaitUntil([&] { return j.Running() == 0; }));
    EXPECT_EQ(j.Cancels(3), 1);
    EXPECT_EQ(j.Runs(1), 0);
    pool.Stop();
    EXPECT_EQ(j.Deletes(0), 1);
    EXPECT_EQ(j.Deletes(3), 0);
}

TEST(TaskPoolTest, RunningAutoDeleteTaskIsDeletedOnceEvenWhenItFinishesDuringItsCancel)
{
    Journal j(1);
    CTaskPool pool("FeedManager");
    pool.Start(1);
    auto* task = new TestTask(j, 0, true, Kind::BlockIgnoringCancel);
    // Cancel lets Run finish and then stays inside Cancel while the worker is done with the task:
    // the worker must not delete the task under the running Cancel, and nobody deletes it twice.
    task->m_onCancel = [&j] {
        j.Release(0);
        WaitUntil([&] { return j.Running() == 0; });
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(j.Deletes(0), 0);
    };
    pool.AddTask(task);
    ASSERT_TRUE(WaitUntil([&] { return j.Running() == 1; }));
    pool.CancelTask(task);
    EXPECT_EQ(j.Cancels(0), 1);
    EXPECT_EQ(j.Deletes(0), 1);
    pool.Stop();
    EXPECT_EQ(j.Deletes(0), 1);
}

TEST(TaskPoolTest, CancelTaskPassesAnExceptionOfCancelOnAndStillLetsGoOfTheTask)
{
    Journal j(1);
    CTaskPool pool("FeedManager");
    pool.Start(1);
    pool.AddTask(nullptr);
    auto* task = new TestTask(j, 0, true, Kind::Block);
    task->m_onCancel = [] { throw CException("cancel failed"); };
    pool.AddTask(task);
    ASSERT_TRUE(WaitUntil([&] { return j.Running() == 1; }));
    EXPECT_THROW(pool.CancelTask(task), CException);
    ASSERT_TRUE(WaitUntil([&] { return j.Deletes(0) == 1; }));
    pool.Stop();
}

class CancelAllTest : public ::testing::TestWithParam<bool> {};

TEST_P(CancelAllTest, CancelsQueuedThenRunningAndDeletesOnlyWhatItTookFromTheQueue)
{
    Journal j(6);
    CTaskPool pool("FeedManager");
    pool.Start(1);
    pool.AddTask(new TestTask(j, 0, true, Kind::Block));
    ASSERT_TRUE(WaitUntil([&] { return j.Running() == 1; }));
    TestTask owned(j, 4, false);
    pool.AddTask(new TestTask(j, 1, true));
    pool.AddTask(&owned);
    pool.AddTask(new TestTask(j, 2, true));
    pool.AddTask(new TestTask(j, 3, true));
    GetParam() ? pool.CancelAllAndDelete() : pool.CancelAll();

    EXPECT_EQ(j.CancelOrder(), (std::vector<int>{1, 4, 2, 3, 0}));
    EXPECT_EQ(pool.GetQueueLength(), 0u);
    ASSERT_TRUE(WaitUntil([&] { return j.Deletes(0) == 1; }));
    for (int id : {1, 2, 3})
        EXPECT_EQ(j.Deletes(id), 1) << id;
    EXPECT_EQ(j.Deletes(4), 0);

    // Nothing queued before the cancel runs afterwards; the worker goes on with new tasks.
    pool.AddTask(new TestTask(j, 5, true));
    ASSERT_TRUE(WaitUntil([&] { return j.Runs(5) == 1; }));
    EXPECT_EQ(j.Runs(1) + j.Runs(2) + j.Runs(3) + j.Runs(4), 0);
    pool.Stop();
}

INSTANTIATE_TEST_SUITE_P(Both, CancelAllTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AndDelete" : "Only"; });

TEST(TaskPoolTest, CancelAllSwallowsExceptionsOfCancel)
{
    Journal j(2);
    CTaskPool pool("FeedManager");
    pool.Start(1);
    pool.AddTask(new TestTask(j, 0, true, Kind::Block));
    ASSERT_TRUE(WaitUntil([&] { return j.Running() == 1; }));
    auto* failing = new TestTask(j, 1, true);
    failing->m_onCancel = [] { throw std::runtime_error("cancel failed"); };
    pool.AddTask(failing);
    EXPECT_NO_THROW(pool.CancelAll());
    EXPECT_EQ(j.Cancels(0), 1);
    EXPECT_EQ(j.Deletes(1), 1);
    pool.Stop();
}

TEST(TaskPoolTest, StopCancelsTheRunningTaskAndEndsEveryWorker)
{
    Journal j(2);
    CTaskPool never("Synchronization");
    never.Stop(); // a pool never started: nothing happens
    EXPECT_FALSE(never.IsStarted());

    CTaskPool pool("DownloadManager");
    pool.Start(4);
    pool.AddTask(new TestTask(j, 0, true, Kind::Block));
    ASSERT_TRUE(WaitUntil([&] { return j.Running() == 1; }));
    auto begin = std::chrono::steady_clock::now();
    pool.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 9000ms);
    EXPECT_EQ(j.Cancels(0), 1);
    EXPECT_EQ(j.Deletes(0), 1);
    EXPECT_EQ(pool.GetLiveWorkerCount(), 0u);
    EXPECT_FALSE(pool.IsStarted());

    // Started again, the pool works as before.
    pool.Start(1);
    pool.AddTask(new TestTask(j, 1, true));
    ASSERT_TRUE(WaitUntil([&] { return j.Deletes(1) == 1; }));
}

TEST(TaskPoolTest, StopLetsGoOfAWorkerStuckInRunAfterTheTimeLimit)
{
    Journal j(1);
    {
        CTaskPool pool("FeedManager");
        pool.Start(2);
        pool.AddTask(new TestTask(j, 0, true, Kind::BlockIgnoringCancel));
        ASSERT_TRUE(WaitUntil([&] { return j.Running() == 1; }));
        auto begin = std::chrono::steady_clock::now();
        pool.Stop();
        auto waited = std::chrono::steady_clock::now() - begin;
        EXPECT_GE(waited, 9900ms);
        EXPECT_LT(waited, 10000ms + Scaled(10000ms)) << "the ten seconds the pool waits, and little more";
        EXPECT_EQ(j.Deletes(0), 0);
    } // the pool is gone while the task still runs
    j.Release(0);
    ASSERT_TRUE(WaitUntil([&] { return j.Deletes(0) == 1; }));
}

TEST(TaskPoolTest, LoweringThenRaisingTheThreadCountKeepsTheRunningWorkers)
{
    Journal j(12);
    CTaskPool pool("FeedManager");
    pool.Start(2);
    pool.SetThreadCount(4); // workers 2 and 3 come at once
    EXPECT_EQ(pool.GetLiveWorkerCount(), 4u);
    for (int id = 0; id < 4; ++id)
        pool.AddTask(new TestTask(j, id, true, Kind::Block));
    ASSERT_TRUE(WaitUntil([&] { return j.Running() == 4; }));

    pool.SetThreadCount(1);
    pool.SetThreadCount(4);
    EXPECT_EQ(pool.GetThreadCount(), 4u);
    EXPECT_EQ(pool.GetLiveWorkerCount(), 4u) << "surplus workers reused, none orphaned or doubled";
    for (int id = 0; id < 4; ++id)
        j.Release(id);
    ASSERT_TRUE(WaitUntil([&] { return j.Deletes(3) == 1 && j.Running() == 0; }));

    // Still four workers: four blocking tasks run at the same time.
    for (int id = 4; id < 8; ++id)
        pool.AddTask(new TestTask(j, id, true, Kind::Block));
    ASSERT_TRUE(WaitUntil([&] { return j.Running() == 4; }));
    for (int id = 4; id < 8; ++id)
        j.Release(id);
    ASSERT_TRUE(WaitUntil([&] { return j.Deletes(7) == 1 && j.Running() == 0; }));

    // Lowered for good: each surplus worker ends after its next task.
    pool.SetThreadCount(1);
    EXPECT_EQ(pool.GetLiveWorkerCount(), 4u);
    for (int id = 8; id < 12; ++id)
        pool.AddTask(new TestTask(j, id, true, Kind::Block));
    ASSERT_TRUE(WaitUntil([&] { return j.Running() == 4; }));
    for (int id = 8; id < 12; ++id)
        j.Release(id);
    ASSERT_TRUE(WaitUntil([&] { return pool.GetLiveWorkerCount() == 1; }));
    pool.Stop();
    for (int id = 0; id < 12; ++id)
        EXPECT_EQ(j.Deletes(id), 1) << id;
}

// Many threads adding, cancelling and resizing at once: every auto-delete task is deleted exactly
// once and every task of the caller's own is cancelled or run without being deleted.
TEST(TaskPoolTest, StressAddCancelResizeAndStop)
{
    for (int round = 0; round < 20; ++round) {
        const int perThread = 200, adders = 3, owned = 50;
        const int n = perThread * adders + owned;
        Journal j(n);
        std::vector<std::unique_ptr<TestTask>> mine;
        for (int i = 0; i < owned; ++i)
            mine.push_back(std::make_unique<TestTask>(j, perThread * adders + i, false));
        {
            CTaskPool pool("FeedManager");
            pool.Start(4);
            std::atomic<bool> done{false};
            std::vector<std::thread> threads;
            for (int t = 0; t < adders; ++t)
                threads.emplace_back([&, t] {
                    for (int i = 0; i < perThread; ++i)
                        pool.AddTask(new TestTask(j, t * perThread + i, true));
                });
            threads.emplace_back([&] {
                while (!done) {
                    for (auto& task : mine) {
                        pool.AddTask(task.get());
                        pool.CancelTask(task.get());
                    }
                }
            });
            threads.emplace_back([&] {
                unsigned counts[] = {1, 6, 2, 8};
                for (int i = 0; !done; ++i) {
                    pool.SetThreadCount(counts[i % 4]);
                    if (i % 3 == 0)
                        pool.CancelAll();
                    std::this_thread::yield();
                }
            });
            for (int t = 0; t < adders; ++t)
                threads[t].join();
            done = true;
            for (size_t t = adders; t < threads.size(); ++t)
                threads[t].join();
            pool.Stop();
        }
        for (int id = 0; id < perThread * adders; ++id) {
            ASSERT_EQ(j.Deletes(id), 1) << "round " << round << " task " << id;
            ASSERT_LE(j.Runs(id), 1);
        }
        for (int id = perThread * adders; id < n; ++id)
            ASSERT_EQ(j.Deletes(id), 0);
        mine.clear();
    }
}

} // namespace

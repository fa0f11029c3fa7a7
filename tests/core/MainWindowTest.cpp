#include "core/MainWindow.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Message {
    unsigned message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Message&) const = default;
};

// Stands in for the main frame: a "user-interface" thread handles every message in arrival order
// and records it; the handler's result is wParam + lParam.
class RecordingSink : public IMainWindowSink {
public:
    RecordingSink() : m_ui([this] { Loop(); }) {}
    ~RecordingSink() override
    {
        {
            std::lock_guard lk(m_lock);
            m_stop = true;
            m_cv.notify_all();
        }
        m_ui.join();
    }

    bool Post(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        std::lock_guard lk(m_lock);
        m_queue.push_back({{message, wParam, lParam}, nullptr});
        m_cv.notify_all();
        return true;
    }
    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        if (std::this_thread::get_id() == m_ui.get_id())
            return Handle({message, wParam, lParam});
        std::promise<LRESULT> done;
        auto result = done.get_future();
        {
            std::lock_guard lk(m_lock);
            m_queue.push_back({{message, wParam, lParam}, &done});
            m_cv.notify_all();
        }
        return result.get();
    }

    std::vector<Message> Handled()
    {
        std::lock_guard lk(m_lock);
        return m_handled;
    }

private:
    LRESULT Handle(const Message& m)
    {
        std::lock_guard lk(m_lock);
        m_handled.push_back(m);
        return LRESULT(m.wParam) + m.lParam;
    }
    void Loop()
    {
        std::unique_lock lk(m_lock);
        for (;;) {
            m_cv.wait(lk, [&] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            auto [m, done] = m_queue.front();
            m_queue.pop_front();
            lk.unlock();
            LRESULT r = Handle(m);
            if (done)
                done->set_value(r);
            lk.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<std::pair<Message, std::promise<LRESULT>*>> m_queue;
    std::vector<Message> m_handled;
    bool m_stop = false;
    std::thread m_ui;
};

TEST(MainWindowTest, WithoutAWindowNothingIsDeliveredAndZeroReturned)
{
    SetMainWindowSink(nullptr);
    EXPECT_EQ(PostToMainWindow(WM_QLT_TASK_EVENT, NOTIFY_FEED_LOAD_STARTED, 0), 0);
    EXPECT_EQ(SendToMainWindow(WM_QLT_STATUS_EVENT, NOTIFY_REFRESH_COUNT, 3), 0);
}

TEST(MainWindowTest, MessagesFromManyThreadsReachTheWindowAndSendsWaitForTheHandler)
{
    auto sink = std::make_shared<RecordingSink>();
    SetMainWindowSink(sink);
    const int threads = 6, perThread = 200;
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                WPARAM code = NOTIFY_DOWNLOAD_CHANGED;
                LPARAM tag = t * 10000 + i;
                if (i % 2) {
                    if (PostToMainWindow(WM_QLT_TASK_EVENT, code, tag) != 1)
                        ++failures;
                    continue;
                }
                if (SendToMainWindow(WM_QLT_SYNC_EVENT, code, tag) != LRESULT(code) + tag)
                    ++failures;
                // Handled before the send returned.
                auto handled = sink->Handled();
                if (std::find(handled.begin(), handled.end(), Message{WM_QLT_SYNC_EVENT, code, tag}) ==
                    handled.end())
                    ++failures;
            }
        });
    for (auto& w : workers)
        w.join();
    SetMainWindowSink(nullptr);
    EXPECT_EQ(failures, 0);
    auto sendsDone = sink.use_count();
    EXPECT_EQ(sendsDone, 1) << "the removed sink is no longer referenced";
    sink.reset(); // handles what is still queued, then ends its thread
}

TEST(MainWindowTest, InstallingAndRemovingWhilePostingIsSafe)
{
    std::atomic<bool> done{false};
    std::thread poster([&] {
        while (!done) {
            PostToMainWindow(WM_QLT_REFRESH_EVENT, NOTIFY_REFRESH_TICK, 0);
            SendToMainWindow(WM_QLT_SETTINGS_CHANGED, 0, 0);
        }
    });
    for (int i = 0; i < 200; ++i)
        SetMainWindowSink(i % 2 ? nullptr : std::make_shared<RecordingSink>());
    done = true;
    poster.join();
    SetMainWindowSink(nullptr);
    EXPECT_EQ(GetMainWindowSink(), nullptr);
}

} // namespace

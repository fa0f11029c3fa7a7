// A main-window sink for the refresh tests: handles every message at once on the calling thread,
// records it (with what its CFeedUpdateInfo said) and deletes the records the main window owns.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channels/FeedUpdateInfo.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "support/TestEnvironment.h"

namespace quillet::test {

struct LoadEvent {
    unsigned message = 0;
    WPARAM code = 0;
    LPARAM value = 0;       // lParam of the messages that carry no record
    bool sent = false;      // Send (true) or Post
    std::string url;        // of the record
    std::string errorText;  // of the record
    int loadMode = -1;      // of the record
    bool updateFollows = false; // of the record
    std::string text;       // of a message box (WM_QLT_MESSAGE_BOX)
};

class LoadEventSink : public IMainWindowSink {
public:
    // Installs itself as the main window; removed by Uninstall or the destructor.
    static std::shared_ptr<LoadEventSink> Install()
    {
        auto sink = std::make_shared<LoadEventSink>();
        SetMainWindowSink(sink);
        return sink;
    }
    ~LoadEventSink() override = default;
    static void Uninstall() { SetMainWindowSink(nullptr); }

    bool Post(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        if (onPost)
            onPost(message, wParam, lParam);
        Record(message, wParam, lParam, false);
        return true;
    }
    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        if (onSend)
            onSend(message, wParam);
        Record(message, wParam, lParam, true);
        return 0;
    }

    std::vector<LoadEvent> Events()
    {
        std::lock_guard lock(m_lock);
        return m_events;
    }
    // The events of one URL, or of one message with no record, in arrival order.
    std::vector<LoadEvent> EventsOf(const std::string& url)
    {
        std::vector<LoadEvent> out;
        for (const LoadEvent& e : Events())
            if (e.url == url)
                out.push_back(e);
        return out;
    }
    int Count(unsigned message, WPARAM code)
    {
        int n = 0;
        for (const LoadEvent& e : Events())
            n += e.message == message && e.code == code;
        return n;
    }
    // Waits until `count` events (message, code) have arrived; false after the time-out (scaled by
    // quillet::test::TimeFactor()).
    bool WaitFor(unsigned message, WPARAM code, int count, int timeoutMs = 30000)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, quillet::test::Scaled(std::chrono::milliseconds(timeoutMs)), [&] {
            int n = 0;
            for (const LoadEvent& e : m_events)
                n += e.message == message && e.code == code;
            return n >= count;
        });
    }
    void Clear()
    {
        std::lock_guard lock(m_lock);
        m_events.clear();
    }

    // Called at the start of every Send, on the sending thread (before it is recorded).
    std::function<void(unsigned message, WPARAM code)> onSend;
    // Called at the start of every Post, on the posting thread, with what it carries (before the
    // record is deleted).
    std::function<void(unsigned message, WPARAM code, LPARAM value)> onPost;

private:
    void Record(unsigned message, WPARAM code, LPARAM lParam, bool sent)
    {
        LoadEvent e{message, code, lParam, sent};
        if (message == WM_QLT_MESSAGE_BOX && lParam)
            e.text = reinterpret_cast<const MessageBoxRequest*>(lParam)->text;
        if (message == WM_QLT_TASK_EVENT && code == NOTIFY_SEARCH_FEED_UPDATED) {
            // A copy of the search, not a record.
            std::unique_ptr<CSearchFeed> search(reinterpret_cast<CSearchFeed*>(lParam));
            e.value = 0;
            if (search)
                e.url = search->FeedURL;
        } else if (message == WM_QLT_TASK_EVENT && code != NOTIFY_LIBRARY_ITEMS_ADDED) {
            std::unique_ptr<CFeedUpdateInfo> info(reinterpret_cast<CFeedUpdateInfo*>(lParam));
            e.value = 0;
            if (info) {
                e.url = info->GetFeedURL();
                e.errorText = info->ErrorText;
                e.loadMode = info->LoadMode;
                e.updateFollows = info->UpdateFollows;
            }
        }
        std::lock_guard lock(m_lock);
        m_events.push_back(std::move(e));
        m_changed.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<LoadEvent> m_events;
};

} // namespace quillet::test

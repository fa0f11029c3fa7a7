// Shared fixture of the transfer tests: an application object whose media folders are temporary
// folders, the program's content-type list, a real database file, a loopback HTTP server and a main
// window that records what the downloads post.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "channels/ContentType.h"
#include "core/MainWindow.h"
#include "core/MainWindowMessages.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "support/HttpTestServer.h"
#include "support/TestEnvironment.h"
#include "transfers/Download.h"

class CLibraryItem;

namespace quillet::test {

// Records every posted transfer event (code, download). Like the main window, it owns the arrays of
// library items that the download policy posts (their items stay the library's): it keeps them, for
// Arrays, and frees them.
class EventRecorder : public IMainWindowSink {
public:
    struct Event {
        unsigned code;
        LPARAM object;
    };
    bool Post(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_QLT_TASK_EVENT) {
            std::lock_guard<std::mutex> guard(m_lock);
            if (wParam == NOTIFY_LIBRARY_ITEMS_ADDED)
                m_arrays.emplace_back(reinterpret_cast<std::vector<CLibraryItem*>*>(lParam));
            m_events.push_back({static_cast<unsigned>(wParam), lParam});
            m_signal.notify_all();
        }
        return true;
    }
    // The arrays of library items posted since the last ClearArrays.
    std::vector<std::vector<CLibraryItem*>> Arrays() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::vector<CLibraryItem*>> copy;
        for (const auto& array : m_arrays)
            copy.push_back(*array);
        return copy;
    }
    void ClearArrays()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_arrays.clear();
    }
    LRESULT Send(unsigned, WPARAM, LPARAM) override { return 0; }

    int Count(unsigned code, const CDownload* download) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        int n = 0;
        for (const Event& e : m_events)
            n += e.code == code && e.object == reinterpret_cast<LPARAM>(download);
        return n;
    }
    // Waits until the download has posted the code (at most `seconds`, scaled by TimeFactor()).
    bool WaitFor(unsigned code, const CDownload* download, int seconds = 30)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_signal.wait_for(guard, quillet::test::Scaled(std::chrono::seconds(seconds)), [&] {
            for (const Event& e : m_events)
                if (e.code == code && e.object == reinterpret_cast<LPARAM>(download))
                    return true;
            return false;
        });
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.clear();
    }
    // The codes the download posted, in the order they were posted.
    std::vector<unsigned> Codes(const CDownload* download) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<unsigned> codes;
        for (const Event& e : m_events)
            if (e.object == reinterpret_cast<LPARAM>(download))
                codes.push_back(e.code);
        return codes;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_signal;
    std::vector<Event> m_events;
    std::vector<std::unique_ptr<std::vector<CLibraryItem*>>> m_arrays;
};

class DownloadFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool typesLoaded = [] { return InitializeContentTypes().empty(); }();
        ASSERT_TRUE(typesLoaded);
        CQLTSettings& settings = m_app.GetSettings();
        settings.m_videoFolder = (m_media / "Videos").string();
        settings.m_audioFolder = (m_media / "Music").string();
        settings.m_torrentsFolder = (m_media / "Torrents").string();
        settings.m_dataFolder = (m_media / "Data").string();
        settings.SetInt("ProxyType", 1);
        for (const char* folder : {"Videos", "Music", "Torrents", "Data"})
            std::filesystem::create_directories(m_media / folder);
        m_recorder = std::make_shared<EventRecorder>();
        SetMainWindowSink(m_recorder);
    }
    void TearDown() override { SetMainWindowSink(nullptr); }

    CQLTDatabase& Database()
    {
        if (!m_database) {
            m_database = std::make_unique<CQLTDatabase>(m_dbDir.str(), "plovertan");
            m_database->Open(false);
        }
        return *m_database;
    }

    // Polls until the download's state (without a status refresh) is `state`.
    static bool WaitForState(const CDownload* download, int state, int seconds = 30)
    {
        return quillet::test::WaitUntil([&] { return download->GetStateValue() == state; },
                                        std::chrono::seconds(seconds));
    }

    static std::string Bytes(size_t size, unsigned seed = 1)
    {
        std::string s(size, '\0');
        uint32_t x = seed * 2654435761u + 1;
        for (char& c : s) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        return s;
    }

    CQLTApp m_app;
    TempDir m_media;
    TempDir m_dbDir;
    std::unique_ptr<CQLTDatabase> m_database;
    HttpTestServer m_server;
    std::shared_ptr<EventRecorder> m_recorder;
};

} // namespace quillet::test

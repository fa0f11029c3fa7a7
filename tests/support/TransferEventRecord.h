// A record of the transfer events on their way to the main window, for window tests whose waits on
// transfers must say what they saw when they fail: each event as it was posted (the thread, the
// download's state then) and as the window handled it (the state then, the transfer list's rows and
// the transfer count once the views had it), in the order the window handled them.
//
//   TransferEventRecord record(program, [&] { return View()->GetShownTransfers(); });
//   ASSERT_TRUE(PumpUntil(...)) << record.Describe(download);
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <wx/thread.h>

#include "core/MainWindow.h"
#include "core/MainWindowMessages.h"
#include "support/RunningProgram.h"
#include "transfers/Download.h"

namespace quillet::test {

// The name of a transfer event code ("QUEUED" for NOTIFY_DOWNLOAD_QUEUED); empty for other codes.
inline std::string TransferEventName(unsigned code)
{
    switch (code) {
    case NOTIFY_DOWNLOAD_STARTED:
        return "STARTED";
    case NOTIFY_DOWNLOAD_QUEUED:
        return "QUEUED";
    case NOTIFY_DOWNLOAD_SCHEDULED:
        return "SCHEDULED";
    case NOTIFY_DOWNLOAD_CHANGED:
        return "CHANGED";
    case NOTIFY_DOWNLOAD_COMPLETE:
        return "COMPLETE";
    case NOTIFY_DOWNLOAD_SUSPENDED:
        return "SUSPENDED";
    case NOTIFY_DOWNLOAD_CANCELLED:
        return "CANCELLED";
    case NOTIFY_DOWNLOAD_ERROR:
        return "ERROR";
    case NOTIFY_DOWNLOAD_UPDATED:
        return "UPDATED";
    default:
        return {};
    }
}

class TransferEventRecord {
public:
    // Starts recording: wraps the main window's sink (put back by the destructor) and adds a
    // recording view to the program's document, after the views there already (so it sees each hint
    // once the transfer list has). `rows` gives the transfer list's rows.
    TransferEventRecord(RunningProgram& program, std::function<std::vector<CDownload*>()> rows)
        : m_program(program), m_state(std::make_shared<Shared>())
    {
        m_state->rows = std::move(rows);
        m_sink = std::make_shared<Sink>(GetMainWindowSink(), m_state);
        SetMainWindowSink(m_sink);
        m_view = program.AddRecorderView();
        if (m_view)
            m_view->onHint = [state = m_state, frame = program.Frame()](const HintRecorderView::Hint& hint) {
                state->Handled(hint.number, static_cast<CDownload*>(hint.object),
                               frame ? frame->GetTransferCount() : -1);
            };
    }
    ~TransferEventRecord()
    {
        if (GetMainWindowSink() == m_sink)
            SetMainWindowSink(m_sink->inner);
        if (m_view && m_program.Doc())
            m_view->onHint = nullptr;
    }
    TransferEventRecord(const TransferEventRecord&) = delete;
    TransferEventRecord& operator=(const TransferEventRecord&) = delete;

    // Names a download in the record (by default its URL's last part).
    void Name(CDownload* download, const std::string& name)
    {
        std::lock_guard lk(m_state->lock);
        m_state->names[download] = name;
    }

    // What was seen: the download's state now, every event of it (or of every download when null)
    // as posted and as handled, and the transfer list's rows and the count after each.
    std::string Describe(CDownload* download = nullptr)
    {
        std::lock_guard lk(m_state->lock);
        std::ostringstream out;
        if (download)
            out << "download " << m_state->NameOf(download) << " is in state " << download->GetStateValue() << "\n";
        out << "transfer events (# handled, code, download: state when posted [thread, post #, ms] -> state "
               "when handled [ms]; rows listed then; count then), in ms since the record began (now "
            << m_state->Now() << "):\n";
        for (const Entry& e : m_state->entries) {
            if (download && e.download != download)
                continue;
            out << "  #" << e.handledAt << " " << TransferEventName(e.code) << " " << m_state->NameOf(e.download)
                << ": ";
            if (e.posted)
                out << e.postedState << " [" << (e.postedOnMain ? "ui" : "worker") << ", post #" << e.postedAt << ", "
                    << e.postedMs << " ms]";
            else
                out << "? [not seen posted]";
            out << " -> " << e.handledState << " [" << e.handledMs << " ms]; rows [" << e.rows << "]; count " << e.count
                << "\n";
        }
        // What waits: each post not handled yet, in the order of posting.
        std::vector<std::pair<Post, std::pair<unsigned, CDownload*>>> waiting;
        for (const auto& [key, posts] : m_state->posts)
            if (!download || key.second == download)
                for (const Post& post : posts)
                    waiting.push_back({post, key});
        std::sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) { return a.first.at < b.first.at; });
        out << "  posted and not handled yet: " << waiting.size() << "\n";
        for (const auto& [post, key] : waiting)
            out << "    " << TransferEventName(key.first) << " " << m_state->NameOf(key.second) << ": " << post.state
                << " [" << (post.onMain ? "ui" : "worker") << ", post #" << post.at << ", " << post.ms << " ms]\n";
        return out.str();
    }

private:
    struct Post {
        size_t at;
        int state;
        bool onMain;
        long ms;
    };
    struct Entry {
        size_t handledAt;
        unsigned code;
        CDownload* download;
        bool posted;
        size_t postedAt;
        int postedState;
        bool postedOnMain;
        long postedMs;
        long handledMs;
        int handledState;
        std::string rows;
        int count;
    };
    struct Shared {
        std::mutex lock;
        std::function<std::vector<CDownload*>()> rows;
        std::map<std::pair<unsigned, CDownload*>, std::deque<Post>> posts;
        std::vector<Entry> entries;
        std::map<CDownload*, std::string> names;
        size_t postCount = 0;
        const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

        long Now() const
        {
            return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count());
        }

        std::string NameOf(CDownload* download)
        {
            if (!download)
                return "(none)";
            auto it = names.find(download);
            if (it != names.end())
                return it->second;
            const std::string url = download->GetURL();
            return names[download] = url.substr(url.find_last_of('/') + 1);
        }
        void Posted(unsigned code, CDownload* download)
        {
            std::lock_guard lk(lock);
            posts[{code, download}].push_back({++postCount, download->GetStateValue(), wxIsMainThread(), Now()});
        }
        void Handled(unsigned code, CDownload* download, int count)
        {
            if (TransferEventName(code).empty() || !download)
                return;
            const std::vector<CDownload*> listed = rows ? rows() : std::vector<CDownload*>{};
            std::lock_guard lk(lock);
            Entry e{entries.size() + 1, code, download, false, 0, 0, false, 0, Now(), download->GetStateValue(), {}, count};
            auto& queue = posts[{code, download}];
            if (!queue.empty()) {
                e.posted = true;
                e.postedAt = queue.front().at;
                e.postedState = queue.front().state;
                e.postedOnMain = queue.front().onMain;
                e.postedMs = queue.front().ms;
                queue.pop_front();
            }
            for (CDownload* row : listed)
                e.rows += (e.rows.empty() ? "" : " ") + NameOf(row);
            entries.push_back(std::move(e));
        }
    };
    class Sink : public IMainWindowSink {
    public:
        Sink(std::shared_ptr<IMainWindowSink> wrapped, std::shared_ptr<Shared> shared)
            : inner(std::move(wrapped)), m_shared(std::move(shared))
        {
        }
        bool Post(unsigned message, WPARAM wParam, LPARAM lParam) override
        {
            // Noted before it is passed on: the window may handle it at once.
            if (message == WM_QLT_TASK_EVENT && lParam && !TransferEventName(static_cast<unsigned>(wParam)).empty())
                m_shared->Posted(static_cast<unsigned>(wParam), reinterpret_cast<CDownload*>(lParam));
            return inner && inner->Post(message, wParam, lParam);
        }
        LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override
        {
            return inner ? inner->Send(message, wParam, lParam) : 0;
        }
        std::shared_ptr<IMainWindowSink> inner;

    private:
        std::shared_ptr<Shared> m_shared;
    };

    RunningProgram& m_program;
    std::shared_ptr<Shared> m_state;
    std::shared_ptr<Sink> m_sink;
    HintRecorderView* m_view = nullptr;
};

} // namespace quillet::test

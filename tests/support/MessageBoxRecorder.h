// A main-window sink for engine tests that records the message boxes shown (text and style) and
// answers each with a fixed button. Installed for its lifetime.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/MainWindow.h"
#include "core/MainWindowMessages.h"
#include "core/MessageBox.h"

namespace quillet::test {

// The sink is held by shared pointer here and handed to SetMainWindowSink, so the test can read
// the record for as long as this object lives. The sink's mutex guards the list, because a box may
// be sent from another thread than the one that reads it.
class MessageBoxRecorder {
public:
    struct Box {
        std::string text;
        unsigned style;
    };

    explicit MessageBoxRecorder(int answer = IDOK) : m_sink(std::make_shared<Sink>(answer))
    {
        SetMainWindowSink(m_sink);
    }
    // Sets no sink rather than the one that was there before, so recorders do not nest.
    ~MessageBoxRecorder() { SetMainWindowSink(nullptr); }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    std::vector<Box> Boxes() const
    {
        std::lock_guard lk(m_sink->lock);
        return m_sink->boxes;
    }
    // Works on the copy that Boxes() returns, so the lock is not held while the texts are
    // gathered.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const Box& box : Boxes())
            texts.push_back(box.text);
        return texts;
    }
    void Clear()
    {
        std::lock_guard lk(m_sink->lock);
        m_sink->boxes.clear();
    }

private:
    struct Sink : IMainWindowSink {
        explicit Sink(int a) : answer(a) {}
        // A posted message counts as accepted and is dropped.
        bool Post(unsigned, WPARAM, LPARAM) override { return true; }
        LRESULT Send(unsigned message, WPARAM, LPARAM lParam) override
        {
            if (message != WM_QLT_MESSAGE_BOX)
                return 0;
            auto* request = reinterpret_cast<const MessageBoxRequest*>(lParam);
            std::lock_guard lk(lock);
            // Box has a string of its own, so the record outlives the sender's request.
            boxes.push_back({request->text, request->style});
            return answer;
        }
        int answer;
        mutable std::mutex lock;
        std::vector<Box> boxes;
    };
    std::shared_ptr<Sink> m_sink;
};

} // namespace quillet::test

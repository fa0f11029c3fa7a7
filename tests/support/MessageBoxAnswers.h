// A main-window sink for window tests that stands in for the user before message boxes: it records
// each box's text and gives the next scripted answer (a fixed answer once the script is used up).
// Every other message goes on to the sink it wraps, so the running program's window still works.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/MainWindow.h"
#include "core/MainWindowMessages.h"
#include "core/MessageBox.h"

namespace quillet::test {

class MessageBoxAnswers : public IMainWindowSink {
public:
    MessageBoxAnswers(std::shared_ptr<IMainWindowSink> inner, int lastAnswer)
        : m_inner(std::move(inner)), m_lastAnswer(lastAnswer)
    {
    }
    bool Post(unsigned message, WPARAM wParam, LPARAM lParam) override { return m_inner->Post(message, wParam, lParam); }
    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_QLT_MESSAGE_BOX)
            return m_inner->Send(message, wParam, lParam);
        texts.push_back(reinterpret_cast<const MessageBoxRequest*>(lParam)->text);
        int answer = answers.empty() ? m_lastAnswer : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return answer;
    }

    // The sink it wraps (to put back when the test is done).
    std::shared_ptr<IMainWindowSink> Inner() const { return m_inner; }

    std::deque<int> answers;
    std::vector<std::string> texts;

private:
    std::shared_ptr<IMainWindowSink> m_inner;
    int m_lastAnswer;
};

} // namespace quillet::test

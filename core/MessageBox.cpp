#include "core/MessageBox.h"

#include <algorithm>
#include <cstdio>

#include "core/MainWindow.h"
#include "core/MainWindowMessages.h"
#include "core/ProgramEnd.h"
#include "platform/HttpClient.h"

int DefaultMessageBoxAnswer(unsigned style)
{
    switch (style & 0xF) {
    case MB_OK:
        return IDOK;
    case MB_YESNO:
        return IDNO;
    default:
        return IDCANCEL;
    }
}

namespace {
thread_local CMessageBoxBatch* t_batch = nullptr;
} // namespace

CMessageBoxBatch::CMessageBoxBatch() : m_outer(t_batch) { t_batch = this; }

CMessageBoxBatch::~CMessageBoxBatch()
{
    t_batch = m_outer;
    if (m_outer) {
        for (const std::string& line : m_texts)
            m_outer->Take(line, m_style);
        return;
    }
    if (m_texts.empty())
        return;
    std::string text;
    for (const std::string& line : m_texts)
        text += (text.empty() ? "" : "\n") + line;
    try {
        ShowMessageBox(text, m_style);
    } catch (...) {
        // The box could not be shown (the command is being left by an exception): the text is not lost.
        std::fprintf(stderr, "Quillet: %s\n", text.c_str());
    }
}

bool CMessageBoxBatch::Take(const std::string& text, unsigned style)
{
    if ((style & 0xF) != MB_OK)
        return false;
    if (m_texts.empty())
        m_style = style;
    if (std::find(m_texts.begin(), m_texts.end(), text) == m_texts.end())
        m_texts.push_back(text);
    return true;
}

int ShowMessageBox(const std::string& message, unsigned style)
{
    // Whatever a box says, the addresses in it go without their user names and passwords.
    const std::string text = StripUserInfoInText(message);
    if (t_batch && t_batch->Take(text, style))
        return IDOK;
    MessageBoxRequest request{text, style};
    // Once the program is ending nobody is asked: a box would hold the end until someone answered.
    if (GetMainWindowSink() && !IsProgramEndRequested()) {
        auto answer = static_cast<int>(SendToMainWindow(WM_QLT_MESSAGE_BOX, 0, reinterpret_cast<LPARAM>(&request)));
        if (answer != 0)
            return answer;
    }
    std::fprintf(stderr, "Quillet: %s\n", text.c_str());
    return DefaultMessageBoxAnswer(style);
}

#include "core/MessageBox.h"

#include <cstdio>

#include "core/MainWindow.h"
#include "core/MainWindowMessages.h"
#include "core/ProgramEnd.h"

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

int ShowMessageBox(const std::string& text, unsigned style)
{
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

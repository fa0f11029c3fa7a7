// Message boxes from any thread: the text goes to the main window, which shows it with the
// application's title on the user-interface thread and answers with the button pressed.
#pragma once

#include <string>
#include <vector>

// Styles (buttons and icon, combined with |) and answers, with their usual values.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_TOPMOST = 0x40000, // above every other window (a box of a start that has no window of its own)
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// What WM_QLT_MESSAGE_BOX carries in lParam.
struct MessageBoxRequest {
    std::string text;
    unsigned style = MB_OK;
};

// Shows the text (every URL in it without its user name and password) and returns the button pressed.
// With no main window the text goes to standard error
// and the answer is the one that changes nothing: IDOK for MB_OK, IDNO for Yes/No, IDCANCEL otherwise.
// So it is once the program's end has been asked for (core/ProgramEnd.h).
int ShowMessageBox(const std::string& text, unsigned style = MB_OK);

// The answer ShowMessageBox gives when nobody can be asked.
int DefaultMessageBoxAnswer(unsigned style);

// One report for one command, however many items or tries it goes through: while a batch lives on
// a thread, the plain boxes (OK only) shown on that thread are held back, each text once, and shown
// together in one box when the batch ends (the texts one a line in the order they came, with the
// style of the first). Questions are still asked at once. A batch inside another hands its texts on
// to the outer one.
class CMessageBoxBatch {
public:
    CMessageBoxBatch();
    ~CMessageBoxBatch();
    CMessageBoxBatch(const CMessageBoxBatch&) = delete;
    CMessageBoxBatch& operator=(const CMessageBoxBatch&) = delete;

    // Takes the box when it is a plain one (returning true); a question is not taken.
    bool Take(const std::string& text, unsigned style);

private:
    CMessageBoxBatch* m_outer;
    std::vector<std::string> m_texts;
    unsigned m_style = MB_OK;
};

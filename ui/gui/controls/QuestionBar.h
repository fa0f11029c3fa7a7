// A bar above a view that asks the person a question about one thing (a channel's address, say):
// the question, the thing on a line of its own, and the answers as buttons below them at the right.
// It takes the width it is given down to that of its buttons: the question wraps, and the thing's
// line gives up its middle (whole in its tool tip). The buttons send their command events.
#pragma once

#include <string>

#include <wx/panel.h>

class wxBoxSizer;
class wxStaticText;

class CQuestionBar : public wxPanel {
public:
    explicit CQuestionBar(wxWindow* parent);

    void AddButton(int id, const wxString& label);
    // Shows the bar with the question and its subject; the parent lays itself out again.
    void ShowQuestion(const std::string& question, const std::string& subject);
    // Hides the bar.
    void Dismiss();

private:
    void Rewrap();

    wxStaticText* m_question = nullptr;
    wxStaticText* m_subject = nullptr;
    wxBoxSizer* m_buttons = nullptr;
    wxString m_questionText;
    int m_wrapWidth = -1; // the width the question was wrapped to
};

/*
 * Keeps a question, its subject and a row of answer buttons in a panel that starts hidden.
 * ShowQuestion stores the unwrapped question and has Rewrap break it to the current width; later
 * size events go through Rewrap again. A parent must exist, as it is laid out after these changes.
 */
#include "ui/gui/controls/QuestionBar.h"

#include <wx/button.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

CQuestionBar::CQuestionBar(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK));
    SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT));
    const int margin = FromDIP(6);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_question = new wxStaticText(this, wxID_ANY, wxString());
    m_subject = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                 wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE);
    // Neither text sets the bar's width: the question wraps and the subject shortens.
    m_subject->SetMinSize(wxSize(0, -1));
    m_buttons = new wxBoxSizer(wxHORIZONTAL);
    m_buttons->AddStretchSpacer();
    sizer->Add(m_question, 0, wxLEFT | wxRIGHT | wxTOP, margin);
    sizer->Add(m_subject, 0, wxEXPAND | wxLEFT | wxRIGHT, margin);
    sizer->Add(m_buttons, 0, wxEXPAND | wxALL, margin);
    SetSizer(sizer);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        Rewrap();
    });
    Hide();
}

void CQuestionBar::AddButton(int id, const wxString& label)
{
    m_buttons->Add(new wxButton(this, id, label), 0, wxLEFT, FromDIP(4));
}

void CQuestionBar::ShowQuestion(const std::string& question, const std::string& subject)
{
    m_questionText = wxString::FromUTF8(question);
    m_subject->SetLabel(wxString::FromUTF8(subject));
    m_subject->SetToolTip(wxString::FromUTF8(subject));
    // Makes Rewrap handle the new text even if the width is the same as before.
    m_wrapWidth = -1;
    Show();
    Rewrap();
    GetParent()->Layout();
}

void CQuestionBar::Dismiss()
{
    Hide();
    GetParent()->Layout();
}

void CQuestionBar::Rewrap()
{
    const int width = GetClientSize().GetWidth() - 2 * FromDIP(6);
    // Laying out the parent below can send another size event; the unchanged width ends that round
    // here.
    if (width <= 0 || width == m_wrapWidth)
        return;
    m_wrapWidth = width;
    // Wrap puts line breaks into the label itself, so start from the stored text or breaks for a
    // narrower width would stay.
    m_question->SetLabel(m_questionText);
    m_question->Wrap(width);
    // The bar's height follows the question's lines.
    InvalidateBestSize();
    GetParent()->Layout();
}

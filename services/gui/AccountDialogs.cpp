/*
 * Builds two small modal dialogs and the prompt that turns the log-in dialog into a yes or no
 * answer with two strings. AskLogin runs CLoginDialog and reads the typed texts through its
 * getters after OK. Those getters serve copies that TransferDataFromWindow took from the edits, so
 * they are empty until OK has been pressed. CSynchronizeDialog copies nothing: its choice is held
 * by the radio buttons and has to be read while the dialog still exists. Both dialogs share one
 * button column.
 */
#include "services/gui/AccountDialogs.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ui/gui/frame/DialogOwner.h"

namespace {

// OK and Cancel in a column at the dialog's right, OK the default.
wxSizer* MakeButtonColumn(wxWindow* dialog)
{
    // The standard ids let wxDialog handle both buttons itself: OK validates, transfers the data
    // and ends the dialog, Cancel just ends it.
    auto* ok = new wxButton(dialog, wxID_OK, "OK");
    auto* cancel = new wxButton(dialog, wxID_CANCEL, "Cancel");
    ok->SetDefault();
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(ok, 0, wxEXPAND | wxBOTTOM, dialog->FromDIP(4));
    column->Add(cancel, 0, wxEXPAND);
    return column;
}

} // namespace

CLoginDialog::CLoginDialog(wxWindow* parent, const std::string& host) : wxDialog(parent, wxID_ANY, "Login")
{
    const int gap = FromDIP(8);
    // The dialog's controls in their order: OK, Cancel, the two labels and edits, the group.
    wxSizer* buttons = MakeButtonColumn(this);
    std::string ask = "Enter a username and password";
    if (!host.empty())
        ask += " for [" + host + "]";
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, wxString::FromUTF8(ask));
    wxStaticBox* box = m_group = group->GetStaticBox();
    auto* userLabel = new wxStaticText(box, wxID_ANY, "User Name");
    // Dialog units follow the font: four horizontal units make one average character, so 120 units
    // give room for about 30 characters.
    const int editWidth = ConvertDialogToPixels(wxSize(120, 0)).x;
    m_userEdit = new wxTextCtrl(box, IDC_USER_NAME, wxEmptyString, wxDefaultPosition, wxSize(editWidth, -1));
    auto* passwordLabel = new wxStaticText(box, wxID_ANY, "Password");
    m_passwordEdit = new wxTextCtrl(box, IDC_PASSWORD, wxEmptyString, wxDefaultPosition, wxSize(editWidth, -1),
                                    wxTE_PASSWORD);

    auto* grid = new wxFlexGridSizer(2, FromDIP(6), gap);
    grid->AddGrowableCol(1);
    grid->Add(userLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_userEdit, 1, wxEXPAND);
    grid->Add(passwordLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_passwordEdit, 1, wxEXPAND);
    group->Add(grid, 1, wxEXPAND | wxALL, gap);
    // As wide as its request, which the box's frame does not count when it names a server.
    group->SetMinSize(wxSize(box->GetTextExtent(box->GetLabel()).x + 4 * gap, -1));

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(group, 1, wxEXPAND | wxALL, gap);
    top->Add(buttons, 0, wxTOP | wxRIGHT | wxBOTTOM, gap);
    SetSizerAndFit(top);
    m_userEdit->SetFocus();
    CentreOnParent();
}

CLoginDialog::~CLoginDialog()
{
    // The typed password is not left behind in freed memory.
    volatile char* p = m_password.data();
    // The writes go through a volatile pointer because the compiler could otherwise drop them as
    // stores to a string about to die.
    for (size_t i = 0; i < m_password.size(); ++i)
        p[i] = 0;
}

bool CLoginDialog::TransferDataFromWindow()
{
    // wxDialog calls this on OK, before the modal loop ends. Returning true accepts whatever was
    // typed, empty texts included.
    m_userName = m_userEdit->GetValue().utf8_string();
    m_password = m_passwordEdit->GetValue().utf8_string();
    return true;
}

CSynchronizeDialog::CSynchronizeDialog(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Synchronize")
{
    const int gap = FromDIP(8);
    wxSizer* buttons = MakeButtonColumn(this);
    // wxRB_GROUP starts the group and the next button joins it by being created right after, so
    // the two exclude each other.
    m_retrieve = new wxRadioButton(this, IDC_RETRIEVE, "Retrieve settings from server", wxDefaultPosition,
                                   wxDefaultSize, wxRB_GROUP);
    m_send = new wxRadioButton(this, IDC_SEND, "Send settings to server");
    auto* choices = new wxBoxSizer(wxVERTICAL);
    choices->Add(m_retrieve, 0, wxBOTTOM, FromDIP(6));
    choices->Add(m_send, 0);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(choices, 1, wxEXPAND | wxALL, gap * 2);
    top->Add(buttons, 0, wxTOP | wxRIGHT | wxBOTTOM, gap);
    SetSizerAndFit(top);
    CentreOnParent();
}

bool CLoginDialogPrompt::AskLogin(const std::string& host, std::string& user, std::string& password)
{
    CLoginDialog dialog(DialogOwner(), host);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    // Reached after OK; on Cancel the caller's strings keep what they held.
    user = dialog.GetUserName();
    password = dialog.GetPassword();
    return true;
}

// The account dialogs: "Login" (a user name and password, for the online service and for any web
// page that asks for HTTP authentication) and "Synchronize" (whether to retrieve the settings from
// the service or send them to it).
#pragma once

#include <string>

#include <wx/dialog.h>

#include "services/PageDiscovery.h"

class wxRadioButton;
class wxStaticBox;
class wxTextCtrl;

class CLoginDialog : public wxDialog {
public:
    enum : int { IDC_PASSWORD = 1063, IDC_USER_NAME = 1088 };

    // `host`: the server that asks, named in the box ("Enter a username and password for [host]");
    // empty for the online service's own log-in.
    explicit CLoginDialog(wxWindow* parent = nullptr, const std::string& host = {});
    ~CLoginDialog() override;

    // The typed texts once the dialog ended with OK; empty otherwise.
    std::string GetUserName() const { return m_userName; }
    std::string GetPassword() const { return m_password; }

    wxTextCtrl* GetUserNameEdit() const { return m_userEdit; }
    wxTextCtrl* GetPasswordEdit() const { return m_passwordEdit; }
    wxStaticBox* GetGroupBox() const { return m_group; }

    bool TransferDataFromWindow() override;

private:
    std::string m_userName;
    std::string m_password;
    wxTextCtrl* m_userEdit = nullptr;
    wxTextCtrl* m_passwordEdit = nullptr;
    wxStaticBox* m_group = nullptr;
};

class CSynchronizeDialog : public wxDialog {
public:
    enum : int { IDC_RETRIEVE = 1077, IDC_SEND = 1078 };

    explicit CSynchronizeDialog(wxWindow* parent);

    wxRadioButton* GetRetrieveButton() const { return m_retrieve; }
    wxRadioButton* GetSendButton() const { return m_send; }

private:
    wxRadioButton* m_retrieve = nullptr;
    wxRadioButton* m_send = nullptr;
};

// The log-in prompt of the engine (services/PageDiscovery.h) as the modal log-in dialog over the
// active window.
class CLoginDialogPrompt : public ILoginPrompt {
public:
    bool AskLogin(const std::string& host, std::string& user, std::string& password) override;
};

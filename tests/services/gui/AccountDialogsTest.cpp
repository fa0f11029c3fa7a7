// The account dialogs as the user meets them: the log-in dialog gives its texts only after OK, masks
// the password and names the server that asks; the synchronize dialog's OK is taken whichever choice is made.
#include "services/gui/AccountDialogs.h"

#include <gtest/gtest.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <functional>

#include "support/WindowShot.h"

using quillet::test::SaveWindowShot;

namespace {

// Runs `act` on the first modal dialog of type T from inside its modal loop.
template <class T>
void AnswerNext(wxTimer& timer, std::function<void(T*)> act)
{
    timer.Bind(wxEVT_TIMER, [&timer, act](wxTimerEvent&) {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<T*>(window); dialog && dialog->IsModal() && dialog->IsShownOnScreen()) {
                act(dialog);
                return;
            }
        timer.StartOnce(20);
    });
    timer.StartOnce(20);
}

void Press(wxDialog* dialog, int id)
{
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(dialog->FindWindow(id));
    dialog->FindWindow(id)->ProcessWindowEvent(click);
}

} // namespace

TEST(AccountDialogsTest, LoginGivesItsTextsOnlyAfterOK)
{
    for (int button : {wxID_CANCEL, wxID_OK}) {
        SCOPED_TRACE(button == wxID_OK ? "OK" : "Cancel");
        CLoginDialog dialog(nullptr);
        EXPECT_EQ(dialog.GetTitle(), "Login");
        EXPECT_TRUE(dialog.GetPasswordEdit()->HasFlag(wxTE_PASSWORD));
        EXPECT_EQ(dialog.GetUserNameEdit()->GetId(), CLoginDialog::IDC_USER_NAME);
        EXPECT_EQ(dialog.GetPasswordEdit()->GetId(), CLoginDialog::IDC_PASSWORD);
        wxTimer timer;
        AnswerNext<CLoginDialog>(timer, [button](CLoginDialog* d) {
            d->GetUserNameEdit()->SetValue("ann");
            d->GetPasswordEdit()->SetValue("secret");
            d->Update();
            if (button == wxID_OK)
                SaveWindowShot(d, "LoginDialog.png");
            Press(d, button);
        });
        EXPECT_EQ(dialog.ShowModal(), button);
        EXPECT_EQ(dialog.GetUserName(), button == wxID_OK ? "ann" : "");
        EXPECT_EQ(dialog.GetPassword(), button == wxID_OK ? "secret" : "");
    }
}

// The box names the server that asks for the log-in, if any, after its own request, and is wide
// enough to show that whole.
TEST(AccountDialogsTest, LoginNamesTheServerThatAsks)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "Enter a username and password"},
        {"example.org", "Enter a username and password for [example.org]"},
        {"127.0.0.1:8080", "Enter a username and password for [127.0.0.1:8080]"},
        {"members.feeds.example.org:8443", "Enter a username and password for [members.feeds.example.org:8443]"},
    };
    for (const auto& [host, text] : cases) {
        SCOPED_TRACE(host);
        CLoginDialog dialog(nullptr, host);
        EXPECT_EQ(dialog.GetTitle(), "Login");
        wxStaticBox* box = dialog.GetGroupBox();
        EXPECT_EQ(box->GetLabel().utf8_string(), text);
        EXPECT_GT(box->GetSize().x, box->GetTextExtent(box->GetLabel()).x) << "the request shows whole";
    }
}

TEST(AccountDialogsTest, SynchronizeTakesOKWhateverIsChosen)
{
    for (int choice : {0, int(CSynchronizeDialog::IDC_RETRIEVE), int(CSynchronizeDialog::IDC_SEND)}) {
        SCOPED_TRACE(choice);
        CSynchronizeDialog dialog(nullptr);
        EXPECT_EQ(dialog.GetTitle(), "Synchronize");
        EXPECT_EQ(dialog.GetRetrieveButton()->GetLabel(), "Retrieve settings from server");
        EXPECT_EQ(dialog.GetSendButton()->GetLabel(), "Send settings to server");
        wxTimer timer;
        AnswerNext<CSynchronizeDialog>(timer, [choice](CSynchronizeDialog* d) {
            if (choice)
                wxDynamicCast(d->FindWindow(choice), wxRadioButton)->SetValue(true);
            if (choice == CSynchronizeDialog::IDC_SEND)
                SaveWindowShot(d, "SynchronizeDialog.png");
            Press(d, wxID_OK);
        });
        EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    }
}

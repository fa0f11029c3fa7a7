// The document's account and contact commands: log-in, synchronise, feedback and comments.
#include <wx/utils.h>

#include "channels/FeedManager.h"
#include "core/ErrorReport.h"
#include "core/FileUtils.h"
#include "core/MessageBox.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "core/gui/QLTDoc.h"
#include "platform/Shell.h"
#include "services/AccountCommands.h"
#include "services/gui/AccountDialogs.h"
#include "transfers/LibraryItem.h"
#include "ui/gui/frame/DialogOwner.h"
#include "channels/Feed.h"

// Carries out the user's account and contact commands. The log-in, synchronise and feedback
// handlers need the application's settings, so each does nothing when there is no application
// object. Viewing comments works from the document's own state instead: GetCommentsLink finds the
// link of the playing or selected item, and OnViewComments opens it or tells the user there is
// none.
void CQLTDoc::OnLogin()
{
    CQLTApp* app = GetQLTApp();
    if (!app)
        return;
    CLoginDialogPrompt prompt;
    LoginAccount(prompt, app->GetSettings());
}

void CQLTDoc::OnSynchronize()
{
    CQLTApp* app = GetQLTApp();
    if (!app)
        return;
    CSynchronizeDialog dialog(DialogOwner());
    if (dialog.ShowModal() != wxID_OK)
        return;
    // Made after the dialog has closed, so the busy cursor covers the synchronising and not the
    // user's time in the dialog.
    wxBusyCursor wait;
    SynchronizeAccountData(app->GetSettings());
}

void CQLTDoc::OnSendFeedback()
{
    CQLTApp* app = GetQLTApp();
    if (!app)
        return;
    const std::string address = app->GetSettings().GetString(FEEDBACK_ADDRESS_SETTING, DEFAULT_FEEDBACK_ADDRESS);
    const std::string link = MakeFeedbackLink(address, app->GetVersion());
    wxBusyCursor wait;
    OpenWithShellOrSay(link, "The feedback mail to [" + address +
                                 "] could not be started: the desktop has no mail program for it.");
}

std::string CQLTDoc::GetCommentsLink()
{
    std::string feedURL, guid;
    if (m_mediaState == 1 && m_pPlayingItem) {
        feedURL = m_pPlayingItem->GetFeedURL();
        guid = m_pPlayingItem->GetItemGUID();
    } else if (m_mediaState == 2 && m_pSelectedItem) {
        // An item listed under a tag carries the tag's URL, so the lookup needs the address of the
        // channel it is stored under.
        feedURL = m_pSelectedItem->GetStoredFeedURL();
        guid = m_pSelectedItem->ItemGUID;
    }
    std::string link;
    const std::string text = "Exception getting item links [" + guid + "].";
    // A failed lookup is reported under the item's GUID and leaves the link empty.
    RunGuarded(text, 2, text, [&] { link = m_feedManager->GetItemLinks(GetThreadDatabase(), feedURL, guid); });
    return link;
}

void CQLTDoc::OnViewComments()
{
    const std::string link = GetCommentsLink();
    // A channel says what its comments link is: only a web page is ever opened.
    if (!IsWebLink(link)) {
        ShowMessageBox("No appropriate comments link exists for this item.", MB_OK);
        return;
    }
    wxBusyCursor wait;
    CShell::Open(link);
}

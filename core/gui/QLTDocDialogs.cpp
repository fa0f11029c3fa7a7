// The document's commands that run a dialog: options, clean-up, channel properties.
#include <wx/utils.h>

#include "channels/FeedManager.h"
#include "core/MessageBox.h"
#include "core/gui/QLTDoc.h"
#include "platform/HttpClient.h"
#include "ui/gui/dialogs/FeedPropertiesDialog.h"
#include "ui/gui/dialogs/SmallDialogs.h"
#include "ui/gui/frame/DialogOwner.h"
#include "ui/gui/options/OptionsSheet.h"

void CQLTDoc::OnOptions() { ShowOptionsSheet(DialogOwner()); }

void CQLTDoc::OnCleanup()
{
    CCleanupDialog dialog(DialogOwner());
    if (dialog.ShowModal() != wxID_OK)
        return;
    CleanupItems(dialog.GetDeleteReadItems(), dialog.GetDeleteViewedMedia(), dialog.GetMaxAgeDays());
}

bool CQLTDoc::ShowFeedProperties(const std::string& url)
{
    // Only a channel the channel manager knows (subscribed, or stored and loaded at start-up): the
    // document's lookup would make an empty channel of any other address.
    CFeed* feed = !url.empty() && m_feedManager->FindFeed(url) ? GetFeed(url, false) : nullptr;
    if (!feed) {
        ShowMessageBox("Unable to load channel [" + StripUrlUserInfo(url) + "].", MB_OK | MB_ICONERROR);
        return false;
    }
    CFeedPropertiesDialog dialog(DialogOwner(), this, feed);
    return dialog.ShowModal() == wxID_OK;
}

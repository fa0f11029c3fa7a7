/*
 * Translates a message box request into a wxMessageDialog, shows it modally and translates the
 * pressed button back into an ID code.
 */
#include "ui/gui/dialogs/MessageBoxDialog.h"

#include <wx/msgdlg.h>

#include "core/QLTApp.h"

int ShowMessageBoxDialog(wxWindow* owner, const MessageBoxRequest& request)
{
    long style = 0;
    // The low four bits hold one button set and the next four one icon, so each is compared as a
    // whole value, not bit by bit. An unlisted button set gets OK alone.
    switch (request.style & 0xF) {
    case MB_OKCANCEL:
        style = wxOK | wxCANCEL;
        break;
    case MB_YESNO:
        style = wxYES_NO;
        break;
    case MB_YESNOCANCEL:
        style = wxYES_NO | wxCANCEL;
        break;
    default:
        style = wxOK;
        break;
    }
    switch (request.style & 0xF0) {
    case MB_ICONERROR:
        style |= wxICON_ERROR;
        break;
    case MB_ICONQUESTION:
        style |= wxICON_QUESTION;
        break;
    case MB_ICONWARNING:
        style |= wxICON_WARNING;
        break;
    case MB_ICONINFORMATION:
        style |= wxICON_INFORMATION;
        break;
    default:
        break;
    }
    if (request.style & MB_TOPMOST)
        style |= wxSTAY_ON_TOP;
    wxMessageDialog dialog(owner, wxString::FromUTF8(request.text), QUILLET_PRODUCT_NAME, style);
    switch (dialog.ShowModal()) {
    case wxID_OK:
        return IDOK;
    case wxID_YES:
        return IDYES;
    case wxID_NO:
        return IDNO;
    default:
        // Cancel and closing the box both end here, and the answer depends on the button set
        // requested.
        return DefaultMessageBoxAnswer(request.style);
    }
}

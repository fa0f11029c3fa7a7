/*
 * Builds a small modal dialog around one HTML tip page and stores whether that tip may come again.
 * ShowTip asks IsTipWanted first and creates the dialog only if the answer is yes. The tip number
 * names both the page file and the setting, so tip 224 uses Tip224.html and the setting "224".
 */
#include "ui/gui/frame/TipDialog.h"

#include <string>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/statline.h>

#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "platform/ProgramData.h"
#include "ui/gui/controls/HtmlCtrl.h"

namespace {
std::string TipSettingName(int tip)
{
    return std::to_string(tip);
}

// The tip's page in the program's data folder.
wxString TipPagePath(int tip)
{
    return wxString::FromUTF8(GetProgramDataFile("Tip" + std::to_string(tip) + ".html"));
}
} // namespace

CTipDialog::CTipDialog(int tip, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxEmptyString), m_tip(tip)
{
    // Laid out in dialog units, 233 x 108.
    auto du = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    auto dsize = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };

    m_page = new CHtmlCtrl;
    if (m_page->Create(this, IDC_TIP_PAGE, du(0, 0), dsize(233, 73))) {
        m_page->SetHostFlags(HTMLCTRL_NO_3D_BORDER | HTMLCTRL_FLAT_SCROLL_BARS);
        const wxString page = TipPagePath(tip);
        // Without the page file the dialog still opens, with nothing loaded into the page area.
        if (wxFileName::FileExists(page))
            m_page->Navigate(wxFileName::FileNameToURL(wxFileName(page)).utf8_string());
    }
    new wxStaticLine(this, wxID_ANY, du(0, 79), wxSize(dsize(235, 1).x, 2));
    m_dontShow = new wxCheckBox(this, IDC_DONT_SHOW, "Do not show this tip again", du(6, 88), dsize(99, 10));
    auto* ok = new wxButton(this, wxID_OK, "OK", du(175, 86), dsize(50, 14));
    ok->SetDefault();
    SetClientSize(dsize(233, 108));
    CentreOnParent();
    Bind(wxEVT_BUTTON, &CTipDialog::OnOK, this, wxID_OK);
}

bool CTipDialog::IsTipWanted(int tip)
{
    CQLTApp* app = GetQLTApp();
    // With no application object there is no setting to ask, and the tip counts as wanted.
    return !app || app->GetSettings().GetInt(TipSettingName(tip), 1) != 0;
}

bool CTipDialog::ShowTip(int tip, wxWindow* parent)
{
    if (!IsTipWanted(tip))
        return false;
    CTipDialog dialog(tip, parent);
    dialog.ShowModal();
    return true;
}

// This handler does not skip the event, so it has to end the modal loop itself, once the setting
// is stored.
void CTipDialog::OnOK(wxCommandEvent&)
{
    if (CQLTApp* app = GetQLTApp())
        app->GetSettings().SetInt(TipSettingName(m_tip), m_dontShow->IsChecked() ? 0 : 1);
    EndModal(wxID_OK);
}

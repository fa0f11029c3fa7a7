/*
 * Asks for a line of tags and passes it, unparsed, to the active document together with the items.
 * TagItems drives it: it runs the dialog, whose OK handler stores the edit's text in m_tags before
 * closing, and reads m_tags once ShowModal has returned.
 */
#include "ui/gui/dialogs/TagListDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/gui/QLTDoc.h"
#include "ui/gui/controls/ProgramIcons.h"

CTagListDialog::CTagListDialog(const CTagItemList* items, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Tag This!"), m_items(items)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, "Enter a list of comma-delimited tags (spaces are okay)"), 0,
               wxLEFT | wxRIGHT | wxTOP, 10);
    m_edit = new wxTextCtrl(this, ID_TAG_LIST_EDIT, wxEmptyString, wxDefaultPosition, FromDIP(wxSize(480, -1)),
                            wxTE_PROCESS_ENTER);
    // With wxTE_PROCESS_ENTER, Enter arrives here instead of pressing the default button. Sending
    // the OK button's event to the dialog makes Enter take the same path as a click.
    m_edit->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(this);
        ProcessWindowEvent(ok);
    });
    sizer->Add(m_edit, 0, wxEXPAND | wxALL, 10);
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(new wxStaticBitmap(this, wxID_ANY, ProgramIcon(283, 24)), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
    bottom->AddStretchSpacer();
    bottom->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(bottom, 0, wxEXPAND | wxBOTTOM | wxRIGHT, 10);
    SetSizerAndFit(sizer);
    // The event is not skipped, so wxDialog's own OK handling does not run and EndModal has to be
    // called here.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        m_tags = m_edit->GetValue().utf8_string();
        EndModal(wxID_OK);
    }, wxID_OK);
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& event) {
        // Skipped so that the dialog's standard initialisation runs as well.
        event.Skip();
        m_edit->SetFocus();
    });
    CentreOnParent();
}

void CTagListDialog::TagItems(wxWindow* parent, const CTagItemList& items)
{
    CTagListDialog dialog(&items, parent);
    if (dialog.ShowModal() != wxID_OK)
        return;
    // Without an active document nothing is tagged. The text is handed over even when it is empty.
    if (CQLTDoc* doc = CQLTDoc::GetActive())
        doc->TagItems(dialog.GetTags(), items);
}

/*
 * Two modal dialogs that differ in who does the work. The clean-up dialog loads its controls from
 * m_answers, writes them back on OK and leaves the purge to its caller. The copy dialog lists a
 * proposed name for each non-null item and copies the files itself in its OK handler, before
 * ShowModal returns. Its rows hold plain pointers to the caller's items, so those must live until
 * the dialog is done.
 */
#include "ui/gui/dialogs/SmallDialogs.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filepicker.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/valtext.h>

#include "core/MessageBox.h"
#include "transfers/LibraryItem.h"
#include "ui/gui/controls/ListColumnWidths.h"
#include "ui/options/OptionPages.h"

namespace {
wxString W(const std::string& text) { return wxString::FromUTF8(text); }
std::string U(const wxString& text) { return std::string(text.utf8_str()); }
} // namespace

// ---- clean-up

CCleanupDialog::CCleanupDialog(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Cleanup")
{
    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, "Clean up viewed or old channel items");
    // The controls are made as children of the static box itself, the parent wxWidgets wants for
    // what a box encloses.
    wxWindow* box = group->GetStaticBox();
    m_read = new wxCheckBox(box, 1014, "Delete all read items");
    m_viewed = new wxCheckBox(box, 1015, "Delete all viewed media files");
    m_older = new wxCheckBox(box, 1064, "Delete items older than");
    // The validator refuses typed characters other than digits, but the field can still be left
    // empty.
    m_days = new wxTextCtrl(box, 1086, "", wxDefaultPosition, wxSize(50, -1), 0, wxTextValidator(wxFILTER_DIGITS));
    // Not linked to the text field by the toolkit: its up and down events reach the number through
    // `step` below.
    auto* spin = new wxSpinButton(box, 1060, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    spin->SetRange(0, 100000);
    group->Add(m_read, 0, wxALL, 4);
    group->Add(m_viewed, 0, wxALL, 4);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(m_older, 0, wxALIGN_CENTER_VERTICAL);
    row->Add(m_days, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    row->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
    row->Add(new wxStaticText(box, wxID_ANY, "days"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    group->Add(row, 0, wxALL, 4);
    outer->Add(group, 1, wxEXPAND | wxALL, 10);
    outer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(outer);

    // Defaults: items older than 15 days.
    m_older->SetValue(m_answers.olderThan);
    m_days->ChangeValue(W(m_answers.days));
    // The enabled state of the field doubles as the switch for `step`, so the arrows do nothing
    // while the box is clear.
    m_older->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { m_days->Enable(m_older->GetValue()); });
    // Works on the text as it stands, so typed numbers are stepped too: "15" becomes "16" on up
    // and "14" on down. At "0", down gives max(0, -1), which stays 0. The handlers hold copies of
    // this lambda, since the local one ends with the constructor.
    auto step = [this](int delta) {
        if (m_days->IsEnabled())
            m_days->SetValue(std::to_string(std::max(0, BoxIntegerOrZero(U(m_days->GetValue())) + delta)));
    };
    spin->Bind(wxEVT_SPIN_UP, [step](wxSpinEvent&) { step(1); });
    spin->Bind(wxEVT_SPIN_DOWN, [step](wxSpinEvent&) { step(-1); });
    Bind(wxEVT_BUTTON, &CCleanupDialog::OnOK, this, wxID_OK);
    CentreOnParent();
}

void CCleanupDialog::OnOK(wxCommandEvent&)
{
    // m_answers changes here and not while the user clicks, so after Cancel the getters still give
    // the starting defaults. The days stay text, and are stored even when the age box is clear.
    m_answers.deleteReadItems = m_read->GetValue();
    m_answers.deleteViewedMedia = m_viewed->GetValue();
    m_answers.olderThan = m_older->GetValue();
    m_answers.days = U(m_days->GetValue());
    EndModal(wxID_OK);
}

// ---- copy files

CCopyFilesDialog::CCopyFilesDialog(const std::vector<CLibraryItem*>& items, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Copy Files", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_items(items)
{
    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_FILE_SAVE_AS, wxART_MESSAGE_BOX)), 0,
             wxRIGHT, 10);
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(new wxStaticText(this, wxID_ANY, "Destination folder"), 0, wxBOTTOM, 3);
    m_destination = new wxDirPickerCtrl(this, 1072, "", "Destination folder", wxDefaultPosition, wxDefaultSize,
                                        wxDIRP_USE_TEXTCTRL | wxDIRP_DIR_MUST_EXIST);
    right->Add(m_destination, 0, wxEXPAND | wxBOTTOM, 8);
    m_list = new wxListCtrl(this, 1071, wxDefaultPosition, wxSize(300, 200), wxLC_REPORT | wxLC_SINGLE_SEL);
    m_list->AppendColumn("File Name", wxLIST_FORMAT_LEFT, FromDIP(280));
    long row = 0;
    // Null items get no row, and `row` counts apart from `i` to keep the rows without gaps: for
    // {A, null, B}, A lands in row 0 and B in row 1.
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (!m_items[i])
            continue;
        const long at = m_list->InsertItem(row++, W(MakeCopyFileName(*m_items[i])));
        // Ties the row to its item for OnOK, which cannot use the row number as an index into
        // m_items once a null was skipped.
        m_list->SetItemPtrData(at, reinterpret_cast<wxUIntPtr>(m_items[i]));
    }
    // The names show whole (the dialog grows with them, up to a part of the screen).
    FitListColumn(m_list, 0);
    FitListWidthToColumns(m_list);
    right->Add(m_list, 1, wxEXPAND);
    top->Add(right, 1, wxEXPAND);
    outer->Add(top, 1, wxEXPAND | wxALL, 10);
    outer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(outer);

    Bind(wxEVT_BUTTON, &CCopyFilesDialog::OnOK, this, wxID_OK);
    CentreOnParent();
}

std::vector<std::string> CCopyFilesDialog::GetNames() const
{
    // Taken from the rows, so the result is shorter than the vector given to the constructor when
    // that held nulls.
    std::vector<std::string> names;
    for (long i = 0; i < m_list->GetItemCount(); ++i)
        names.push_back(U(m_list->GetItemText(i)));
    return names;
}

void CCopyFilesDialog::SetDestination(const std::string& folder) { m_destination->SetPath(W(folder)); }

void CCopyFilesDialog::OnOK(wxCommandEvent&)
{
    // EndModal just asks the modal loop to end. The rest of this handler still runs, with the
    // dialog and its controls intact, and ShowModal returns to the caller after the copying.
    EndModal(wxID_OK);
    const std::string folder = U(m_destination->GetPath());
    std::vector<CopyFileRow> rows;
    for (long i = 0; i < m_list->GetItemCount(); ++i) {
        auto* item = reinterpret_cast<CLibraryItem*>(m_list->GetItemData(i));
        // Pairs the readable name shown in the list with the item's own file name, the source of
        // the copy.
        rows.push_back({U(m_list->GetItemText(i)), item ? item->GetFileName() : std::string()});
    }
    wxBusyCursor wait;
    // Must be in scope before the copying starts, since the error messages come through the
    // callback while it runs.
    CMessageBoxBatch report; // the files that could not be copied, in one box
    CopyFilesToFolder(folder, rows, [](const std::string& message) { ShowMessageBox(message, MB_OK | MB_ICONERROR); });
}

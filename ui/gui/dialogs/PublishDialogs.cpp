/*
 * Runs two modal dialogs against online services: one ticks publish locations, the other posts a
 * short text to a blog. In the first, Reload fills m_locations and the list together, and a row's
 * item data is the index of its location in m_locations; OnAdd and OnOK go back from row to
 * location through it. Ticks live in the list control until OnOK copies the ticked locations to
 * m_chosen, which the caller reads after ShowModal. The second dialog does its work inside its own
 * OK handler, so its caller has nothing left to read.
 */
#include "ui/gui/dialogs/PublishDialogs.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "core/ErrorReport.h"
#include "core/MessageBox.h"
#include "core/QLTApp.h"
#include "services/PageDiscovery.h"
#include "services/Publishing.h"
#include "services/gui/PublishWindow.h"
#include "ui/dialogs/SmallDialogs.h"
#include "ui/gui/frame/DialogOwner.h"

namespace {
// FromUTF8 yields an empty string when the bytes are not valid UTF-8, so such a text shows as
// blank.
wxString W(const std::string& text) { return wxString::FromUTF8(text); }
std::string U(const wxString& text) { return std::string(text.utf8_str()); }
} // namespace

// ---- Select Destinations

CDestinationDialog::CDestinationDialog(wxWindow* parent, const std::vector<std::string>& chosenIDs)
    : wxDialog(parent, wxID_ANY, "Select Destinations", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(new wxStaticText(this, wxID_ANY, "Destination Type:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    m_type = new wxChoice(this, IDC_TYPE, wxDefaultPosition, wxSize(160, -1));
    top->Add(m_type, 0, wxALIGN_CENTER_VERTICAL);
    top->AddStretchSpacer(1);
    m_add = new wxButton(this, IDC_ADD, "Add...");
    top->Add(m_add, 0, wxALIGN_CENTER_VERTICAL);
    outer->Add(top, 0, wxEXPAND | wxALL, 10);
    m_list = new wxListCtrl(this, IDC_LIST, wxDefaultPosition, wxSize(400, 200), wxLC_REPORT | wxLC_SINGLE_SEL);
    // Has to come before Reload: CheckItem works just on a list whose check boxes have been
    // enabled.
    m_list->EnableCheckBoxes(true);
    m_list->AppendColumn("Name", wxLIST_FORMAT_LEFT, 120);
    m_list->AppendColumn("Location", wxLIST_FORMAT_LEFT, 100);
    m_list->AppendColumn("Email", wxLIST_FORMAT_LEFT, 100);
    m_list->AppendColumn("Type", wxLIST_FORMAT_LEFT, 60);
    outer->Add(m_list, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
    outer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(outer);
    // The fitted size becomes the lower limit, so resizing cannot squeeze the controls below their
    // layout.
    SetMinSize(GetSize());

    m_add->Bind(wxEVT_BUTTON, &CDestinationDialog::OnAdd, this);
    Bind(wxEVT_BUTTON, &CDestinationDialog::OnOK, this, wxID_OK);
    {
        // The first fetch runs inside the constructor. Both handlers end the exception here, so
        // that the dialog still opens after a failure, with an empty list and "Add..." usable.
        wxBusyCursor wait;
        try {
            Reload(chosenIDs);
        } catch (const CException& e) {
            ReportException("Error getting publish locations.", e, 2);
            ShowMessageBox("Unable to get your publish locations: " + e.GetMessage(), MB_OK | MB_ICONERROR);
        } catch (const std::exception& e) {
            ReportStdException("Error getting publish locations.", e, 2);
        }
    }
    CentreOnParent();
}

void CDestinationDialog::Reload(const std::vector<std::string>& chosenIDs)
{
    // Fetched into a local first: if the service call throws, m_locations and the rows stay as
    // they were and still match each other.
    std::vector<CPublishLocation> locations;
    CQLTWebService::GetPublishLocations(locations);
    m_locations = std::move(locations);
    m_list->DeleteAllItems();
    for (size_t i = 0; i < m_locations.size(); ++i) {
        const long row = m_list->InsertItem(static_cast<long>(i), W(m_locations[i].GetDescription()));
        // Later lookups use this index and not the row number, so they hold even if the rows'
        // order should differ from that of m_locations.
        m_list->SetItemData(row, static_cast<long>(i));
        const std::string& id = m_locations[i].GetPublishID();
        // Ticks are matched by publish id. An id that the service no longer returns finds no row,
        // and its tick is gone.
        if (std::find(chosenIDs.begin(), chosenIDs.end(), id) != chosenIDs.end())
            m_list->CheckItem(row, true);
    }
}

// Changes the control alone; m_chosen follows when OnOK runs.
void CDestinationDialog::CheckRow(long row, bool check) { m_list->CheckItem(row, check); }

void CDestinationDialog::OnAdd(wxCommandEvent&)
{
    CAddPublishLocationDialog add(this);
    if (add.ShowModal() != wxID_OK)
        return;
    // The ticks survive the fresh list.
    std::vector<std::string> chosen;
    // Collected before the reload, whose DeleteAllItems drops the ticks with the rows. Ids are
    // kept because row numbers may mean other locations once the new one is listed.
    for (long row = 0; row < m_list->GetItemCount(); ++row)
        if (m_list->IsItemChecked(row))
            chosen.push_back(m_locations[static_cast<size_t>(m_list->GetItemData(row))].GetPublishID());
    wxBusyCursor wait;
    // The reload comes after the add in the same guarded step, so an add that throws skips it and
    // the old rows and ticks remain.
    RunGuarded("Error adding new publish location.", 3, "Error adding new publish location.", [&] {
        CQLTApp* app = GetQLTApp();
        // Without an application object, the user id and password go out as empty strings.
        CQLTWebService::AddPublishLocation(app ? app->GetUserID() : std::string(),
                                           app ? app->GetPassword() : std::string(), add.m_blogURL,
                                           add.m_blogDescription, add.m_blogUser, add.GetBlogPassword());
        Reload(chosen);
    });
}

void CDestinationDialog::OnOK(wxCommandEvent&)
{
    // Emptied first so that the result holds just the present ticks. With rows 0 and 2 of three
    // ticked, m_chosen ends as copies of those two locations, in that order.
    m_chosen.clear();
    for (long row = 0; row < m_list->GetItemCount(); ++row)
        if (m_list->IsItemChecked(row))
            m_chosen.push_back(m_locations[static_cast<size_t>(m_list->GetItemData(row))]);
    EndModal(wxID_OK);
}

// ---- Blog This!

CBlogThisDialog::CBlogThisDialog(wxWindow* parent, const std::string& title, const std::string& content)
    : wxDialog(parent, wxID_ANY, "Blog This!", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, "Title"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    m_title = new wxTextCtrl(this, IDC_TITLE, W(title), wxDefaultPosition, wxSize(360, -1));
    row->Add(m_title, 1, wxEXPAND);
    outer->Add(row, 0, wxEXPAND | wxALL, 10);
    m_content = new wxTextCtrl(this, IDC_CONTENT, W(content), wxDefaultPosition, wxSize(400, 200), wxTE_MULTILINE);
    outer->Add(m_content, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
    auto* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_OK, "Blog It!"));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
    buttons->Realize();
    outer->Add(buttons, 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(outer);
    Bind(wxEVT_BUTTON, &CBlogThisDialog::OnOK, this, wxID_OK);
    CentreOnParent();
}

void CBlogThisDialog::OnOK(wxCommandEvent&)
{
    // Read anew at each press, so a second try uses the account as it is then.
    SBlogAccount account = ReadBlogAccount();
    SBlogPostResult result;
    {
        // The inner block ends the busy cursor before the message box opens.
        wxBusyCursor wait;
        result = PostToBlog(account, U(m_title->GetValue()), U(m_content->GetValue()), GetLoginPrompt().get());
    }
    // Overwrites the password's characters before the string is released. The volatile pointer
    // matters: the compiler may drop plain writes to memory that is not read again.
    volatile char* p = account.password.data();
    for (size_t i = 0; i < account.password.size(); ++i)
        p[i] = 0;
    ShowMessageBox(result.message, MB_OK | (result.posted ? MB_ICONINFORMATION : MB_ICONWARNING));
    // After a failed post the handler returns without EndModal, so the modal loop goes on and both
    // edits keep their text.
    if (result.posted)
        EndModal(wxID_OK);
}

void ShowBlogThisDialog(const std::string& itemTitle, const std::string& itemLink)
{
    const SBlogThisDraft draft = MakeBlogThisDraft(itemTitle, itemLink);
    CBlogThisDialog dialog(DialogOwner(), draft.title, draft.content);
    // The return value is not needed: posting and telling the user have both happened in OnOK by
    // then.
    dialog.ShowModal();
}

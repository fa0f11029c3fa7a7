#include "channels/gui/URLDialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "channels/FeedDiscovery.h"
#include "core/ErrorReport.h"
#include "core/MessageBox.h"
#include "core/QLTApp.h"
#include "core/ResourceStrings.h"
#include "platform/HttpClient.h"
#include "services/PageDiscovery.h"
#include "ui/gui/controls/ProgramIcons.h"
#include "ui/gui/frame/TipDialog.h"

namespace {

// The program's answers to the add-channel steps, shown over the dialog.
class CDialogHost : public IAddChannelHost {
public:
    explicit CDialogHost(wxWindow* dialog) : m_dialog(dialog) {}

    bool IsOnline() override
    {
        CQLTApp* app = GetQLTApp();
        return app && app->IsOnline();
    }
    bool DiscoverFeeds(const std::string& url, std::vector<std::unique_ptr<CFeedType>>& feeds) override
    {
        wxBusyCursor wait;
        return ::DiscoverFeeds(url, feeds, GetLoginPrompt().get());
    }
    void ReportInvalidURL(const CException& refusal) override
    {
        ReportException("CURLDialog::OnOK", refusal, 2);
        ShowMessageBox(LoadResourceString(IDS_INVALID_URL), MB_OK | MB_ICONWARNING);
    }
    void ShowDiscoveryTip() override { CTipDialog::ShowTip(TIP_CHANNEL_DISCOVERY, m_dialog); }
    bool AskAddAnyway() override
    {
        return ShowMessageBox("This does not appear to be a valid feed. Add anyway?", MB_YESNO | MB_ICONWARNING) ==
               IDYES;
    }

private:
    wxWindow* m_dialog;
};

} // namespace

CURLDialog::CURLDialog(std::vector<std::string>& results, wxWindow* parent) : CURLDialog({}, results, parent) {}

CURLDialog::CURLDialog(const std::string& initialURL, std::vector<std::string>& results, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Enter Channel URL"),
      m_state(std::make_unique<CAddChannel>(results, initialURL)), m_host(std::make_unique<CDialogHost>(this))
{
    Build();
    m_edit->ChangeValue(wxString::FromUTF8(initialURL));
    m_edit->SetFocus();
    ShowDiscoveredList(false);
    CentreOnParent();
}

CURLDialog::~CURLDialog() = default;

void CURLDialog::Build()
{
    // Created in the order of the dialog's controls (the tab order): OK, Cancel, the address group
    // with its edit, the icon, the links group with its list.
    auto* ok = new wxButton(this, wxID_OK, "OK");
    auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
    ok->SetDefault();
    auto* urlGroup = new wxStaticBoxSizer(
        new wxStaticBox(this, IDC_URL_GROUP, "Enter the channel or web page URL"), wxVERTICAL);
    m_edit = new wxTextCtrl(urlGroup->GetStaticBox(), IDC_URL_EDIT, wxEmptyString, wxDefaultPosition,
                            wxSize(ConvertDialogToPixels(wxSize(214, 14)).x, -1), wxTE_PROCESS_ENTER);
    urlGroup->Add(m_edit, 0, wxEXPAND | wxALL, FromDIP(6));
    auto* icon = new wxStaticBitmap(this, wxID_ANY, ProgramIcon(128, 32));
    m_linksGroup = new wxStaticBoxSizer(
        new wxStaticBox(this, IDC_LINKS_GROUP, "Auto-discovered channel URLs (check to select)"), wxVERTICAL);
    m_list = new wxListCtrl(m_linksGroup->GetStaticBox(), IDC_LINKS_LIST, wxDefaultPosition,
                            ConvertDialogToPixels(wxSize(218, 55)), wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_THEME);
    m_list->EnableCheckBoxes(true);
    // The check box shares the first column: it gets the box's room besides its 60 pixels.
    m_list->AppendColumn("Type", wxLIST_FORMAT_LEFT, FromDIP(60 + 24));
    m_list->AppendColumn("Title", wxLIST_FORMAT_LEFT, FromDIP(100));
    m_list->AppendColumn("URL", wxLIST_FORMAT_LEFT, FromDIP(160));
    m_linksGroup->Add(m_list, 1, wxEXPAND | wxALL, FromDIP(6));

    const int gap = FromDIP(8);
    auto* left = new wxFlexGridSizer(2, gap, gap);
    left->AddGrowableCol(1);
    left->AddGrowableRow(1);
    left->Add(icon, 0, wxALIGN_CENTER_VERTICAL);
    left->Add(urlGroup, 0, wxEXPAND);
    left->AddSpacer(0);
    left->Add(m_linksGroup, 1, wxEXPAND);

    auto* buttons = new wxBoxSizer(wxVERTICAL);
    buttons->Add(ok, 0, wxEXPAND | wxBOTTOM, FromDIP(4));
    buttons->Add(cancel, 0, wxEXPAND);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(left, 1, wxEXPAND | wxALL, gap);
    top->Add(buttons, 0, wxTOP | wxRIGHT | wxBOTTOM, gap);
    SetSizer(top);

    Bind(wxEVT_BUTTON, &CURLDialog::OnOK, this, wxID_OK);
    m_edit->Bind(wxEVT_TEXT_ENTER, &CURLDialog::OnOK, this);
    m_list->Bind(wxEVT_LIST_ITEM_CHECKED, &CURLDialog::OnItemChecked, this);
    m_list->Bind(wxEVT_LIST_ITEM_UNCHECKED, &CURLDialog::OnItemChecked, this);
}

void CURLDialog::ShowDiscoveredList(bool show)
{
    GetSizer()->Show(m_linksGroup, show, true);
    m_linksGroup->GetStaticBox()->Enable(show);
    m_list->Enable(show);
    m_listShown = show;
    // The dialog keeps its width and takes the height its shown part needs. Its own area is given that
    // size, not the window with its frame: until a window manager has framed a window like it, the
    // toolkit does not know the frame's size, and would take the frame out of the dialog's own area
    // once the manager tells it (and show the dialog where the manager puts it).
    SetMinSize(wxDefaultSize);
    const int width = GetClientSize().x;
    Layout();
    wxSize size = GetSizer()->GetMinSize();
    size.x = std::max(size.x, width);
    SetClientSize(size);
    Refresh();
}

void CURLDialog::OnItemChecked(wxListEvent& event)
{
    const long row = event.GetIndex();
    if (row >= 0)
        m_state->SetChecked(static_cast<size_t>(row), m_list->IsItemChecked(row));
}

void CURLDialog::FillList()
{
    m_list->DeleteAllItems();
    const auto& rows = m_state->GetRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const CFeedType& feed = *rows[i].feed;
        const long row = m_list->InsertItem(static_cast<long>(i), wxString::FromUTF8(CAddChannel::TypeLabel(feed.Type)));
        m_list->SetItem(row, 1, wxString::FromUTF8(feed.Title));
        m_list->SetItem(row, 2, wxString::FromUTF8(StripUrlUserInfo(feed.URL))); // subscribed as it is
        m_list->CheckItem(row, rows[i].checked);
    }
    // The addresses are what the user chooses by: the last column is as wide as the longest one,
    // and at least fills the list.
    if (!rows.empty()) {
        m_list->SetColumnWidth(2, wxLIST_AUTOSIZE);
        const int rest = m_list->GetClientSize().x - m_list->GetColumnWidth(0) - m_list->GetColumnWidth(1);
        if (m_list->GetColumnWidth(2) < rest)
            m_list->SetColumnWidth(2, rest);
    }
}

void CURLDialog::OnOK(wxCommandEvent&)
{
    const CAddChannel::Result result = m_state->OnOK(m_edit->GetValue().utf8_string(), *m_host);
    if (result == CAddChannel::Result::Invalid)
        return;
    if (m_edit->GetValue().utf8_string() != m_state->GetURL())
        m_edit->ChangeValue(wxString::FromUTF8(m_state->GetURL()));
    if (result == CAddChannel::Result::End) {
        EndModal(wxID_OK);
        return;
    }
    FillList();
    if (result == CAddChannel::Result::ShowList && !m_listShown)
        ShowDiscoveredList(true);
}

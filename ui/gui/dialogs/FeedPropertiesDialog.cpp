#include "ui/gui/dialogs/FeedPropertiesDialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "channels/Feed.h"
#include "core/MainWindow.h"
#include "core/MainWindowMessages.h"
#include "core/gui/QLTDoc.h"
#include "devicesync/DeviceSyncPluginManager.h"
#include "ui/gui/controls/HtmlCtrl.h"
#include "ui/options/OptionPages.h"

namespace {
wxString W(const std::string& text) { return wxString::FromUTF8(text); }
std::string U(const wxString& text) { return std::string(text.utf8_str()); }
} // namespace

CFeedPropertiesDialog::CFeedPropertiesDialog(wxWindow* parent, CQLTDoc* doc, CFeed* feed)
    : wxDialog(parent, wxID_ANY, "Channel Properties", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_doc(doc), m_feed(feed)
{
    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* columns = new wxBoxSizer(wxHORIZONTAL);

    // Left: the summary page over the details grid.
    auto* left = new wxBoxSizer(wxVERTICAL);
    m_summary = new CHtmlCtrl;
    m_summary->SetHostFlags(HTMLCTRL_NO_3D_BORDER | HTMLCTRL_NO_SCRIPTS);
    if (m_summary->Create(this, 1057, wxDefaultPosition, FromDIP(wxSize(320, 150)))) {
        left->Add(m_summary, 0, wxEXPAND | wxBOTTOM, 8);
    } else {
        delete m_summary;
        m_summary = nullptr;
        left->AddSpacer(FromDIP(150));
    }
    m_details = new wxPropertyGrid(this, 1013, wxDefaultPosition, FromDIP(wxSize(320, 260)),
                                   wxPG_DEFAULT_STYLE | wxPG_SPLITTER_AUTO_CENTER);
    m_details->SetFont(GetFont());
    m_details->Append(new wxPropertyCategory("Feed Details"));
    left->Add(m_details, 1, wxEXPAND);
    columns->Add(left, 1, wxEXPAND | wxRIGHT, 10);

    // Right: the choices.
    auto* right = new wxBoxSizer(wxVERTICAL);
    auto* refresh = new wxStaticBoxSizer(wxVERTICAL, this, "Refresh");
    wxWindow* box = refresh->GetStaticBox();
    m_manually = new wxRadioButton(box, 1074, "Manually", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_every = new wxRadioButton(box, 1068, "Every");
    m_minutes = new wxTextCtrl(box, 1073, "", wxDefaultPosition, wxSize(60, -1), 0, wxTextValidator(wxFILTER_DIGITS));
    auto* spin = new wxSpinButton(box, 1060, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    spin->SetRange(0, 100000);
    refresh->Add(m_manually, 0, wxALL, 4);
    auto* everyRow = new wxBoxSizer(wxHORIZONTAL);
    everyRow->Add(m_every, 0, wxALIGN_CENTER_VERTICAL);
    everyRow->Add(m_minutes, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    everyRow->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
    everyRow->Add(new wxStaticText(box, wxID_ANY, "minutes"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    refresh->Add(everyRow, 0, wxALL, 4);
    right->Add(refresh, 0, wxEXPAND | wxBOTTOM, 8);
    m_autoDownload = new wxCheckBox(this, 1022, "Automatically download new media items after refreshing");
    m_alert = new wxCheckBox(this, 1014, "Display an alert when new items have arrived");
    right->Add(m_autoDownload, 0, wxBOTTOM, 6);
    right->Add(m_alert, 0, wxBOTTOM, 8);
    auto* sync = new wxStaticBoxSizer(wxVERTICAL, this, "Synchronize with device(s)");
    m_devices = new wxListCtrl(sync->GetStaticBox(), 1065, wxDefaultPosition, FromDIP(wxSize(220, 90)),
                               wxLC_REPORT | wxLC_SINGLE_SEL);
    m_devices->EnableCheckBoxes(true);
    m_devices->AppendColumn("Sync To", wxLIST_FORMAT_LEFT, 200);
    sync->Add(m_devices, 1, wxEXPAND | wxALL, 4);
    right->Add(sync, 1, wxEXPAND | wxBOTTOM, 8);
    m_authenticate = new wxCheckBox(this, 1019, "Channel authentication");
    right->Add(m_authenticate, 0, wxBOTTOM, 4);
    auto* login = new wxFlexGridSizer(2, 4, 8);
    login->AddGrowableCol(1);
    m_user = new wxTextCtrl(this, 1064, "");
    m_password = new wxTextCtrl(this, 1066, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    login->Add(new wxStaticText(this, wxID_ANY, "User ID"), 0, wxALIGN_CENTER_VERTICAL);
    login->Add(m_user, 1, wxEXPAND);
    login->Add(new wxStaticText(this, wxID_ANY, "Password"), 0, wxALIGN_CENTER_VERTICAL);
    login->Add(m_password, 1, wxEXPAND);
    right->Add(login, 0, wxEXPAND | wxLEFT, 20);
    columns->Add(right, 0, wxEXPAND);

    outer->Add(columns, 1, wxEXPAND | wxALL, 10);
    outer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(outer);

    m_manually->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { SetRefreshMode(false); });
    m_every->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { SetRefreshMode(true); });
    m_authenticate->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnAuthentication(); });
    auto step = [this](int delta) {
        if (m_minutes->IsEnabled())
            m_minutes->SetValue(std::to_string(std::max(0, BoxIntegerOrZero(U(m_minutes->GetValue())) + delta)));
    };
    spin->Bind(wxEVT_SPIN_UP, [step](wxSpinEvent&) { step(1); });
    spin->Bind(wxEVT_SPIN_DOWN, [step](wxSpinEvent&) { step(-1); });
    Bind(wxEVT_BUTTON, &CFeedPropertiesDialog::OnOK, this, wxID_OK);

    // Every known device, in the manager's order; those bound to the channel are checked.
    if (m_doc) {
        std::vector<CDeviceSyncManagerInfo*> devices;
        m_doc->GetAllSyncManagers(devices);
        std::vector<std::string> bound;
        if (m_feed)
            m_doc->GetFeedDevices(m_feed->FeedURL, bound);
        for (CDeviceSyncManagerInfo* device : devices) {
            const long row = m_devices->InsertItem(m_devices->GetItemCount(), W(device->DeviceName));
            m_deviceIDs.push_back(device->DeviceID);
            if (std::find(bound.begin(), bound.end(), device->DeviceID) != bound.end())
                m_devices->CheckItem(row, true);
        }
    }
    if (m_feed) {
        m_summaryHtml = MakeFeedSummaryHtml(*m_feed);
        if (m_summary)
            m_summary->LoadHTML(m_summaryHtml);
        for (const auto& [name, text] : GetFeedDetails(*m_feed)) {
            wxPGProperty* item = m_details->Append(new wxStringProperty(W(name), wxPG_LABEL, W(text)));
            m_details->SetPropertyReadOnly(item, true);
        }
        Show(FeedPropertiesChoice::FromFeed(*m_feed));
    } else {
        Show(FeedPropertiesChoice{});
    }
    m_details->ExpandAll();
    CentreOnParent();
}

void CFeedPropertiesDialog::Show(const FeedPropertiesChoice& choice)
{
    m_minutes->ChangeValue(W(choice.minutes));
    SetRefreshMode(choice.every);
    m_autoDownload->SetValue(choice.autoDownload);
    m_alert->SetValue(choice.alertNewItems);
    m_authenticate->SetValue(choice.authenticate);
    m_user->ChangeValue(W(choice.user));
    m_password->ChangeValue(W(choice.password));
    m_user->Enable(choice.authenticate);
    m_password->Enable(choice.authenticate);
}

void CFeedPropertiesDialog::SetRefreshMode(bool every)
{
    m_manually->SetValue(!every);
    m_every->SetValue(every);
    m_minutes->Enable(every);
}

void CFeedPropertiesDialog::OnAuthentication()
{
    const bool on = m_authenticate->GetValue();
    m_user->Enable(on);
    m_password->Enable(on);
    if (!on) {
        m_user->ChangeValue("");
        m_password->ChangeValue("");
    }
}

FeedPropertiesChoice CFeedPropertiesDialog::ReadChoice() const
{
    FeedPropertiesChoice c;
    c.every = m_every->GetValue();
    c.minutes = U(m_minutes->GetValue());
    c.autoDownload = m_autoDownload->GetValue();
    c.alertNewItems = m_alert->GetValue();
    c.authenticate = m_authenticate->GetValue();
    c.user = U(m_user->GetValue());
    c.password = U(m_password->GetValue());
    return c;
}

void CFeedPropertiesDialog::OnOK(wxCommandEvent&)
{
    if (!m_feed || !m_doc) {
        EndModal(wxID_CANCEL);
        return;
    }
    const FeedPropertiesChoice choice = ReadChoice();
    // The device bindings, when there are devices to bind: with none listed, bindings the channel
    // may have are left as they are.
    if (m_devices->GetItemCount() > 0) {
        std::vector<std::string> checked;
        for (long i = 0; i < m_devices->GetItemCount(); ++i)
            if (m_devices->IsItemChecked(i))
                checked.push_back(m_deviceIDs[static_cast<size_t>(i)]);
        m_doc->SetFeedDevices(m_feed->FeedURL, checked);
    }
    choice.ApplyTo(*m_feed);
    m_doc->SaveFeed(m_feed);
    EndModal(wxID_OK);
    SendToMainWindow(WM_QLT_SETTINGS_CHANGED, 0, 0);
}

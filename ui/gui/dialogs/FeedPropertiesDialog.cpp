#include "ui/gui/dialogs/FeedPropertiesDialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/listctrl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>
#include <wx/radiobut.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textwrapper.h>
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

// The lines `text` takes in `window`'s font, wrapped at word ends within `width`.
int CountWrappedLines(wxWindow* window, const wxString& text, int width)
{
    class CCounter : public wxTextWrapper {
    public:
        int lines = 0;

    protected:
        void OnOutputLine(const wxString&) override { ++lines; }
    } counter;
    counter.Wrap(window, text, width);
    return counter.lines;
}

// The room of the screen that shows `window`.
wxRect ScreenArea(const wxWindow* window)
{
    const int display = wxDisplay::GetFromWindow(window);
    return wxDisplay(display < 0 ? 0u : static_cast<unsigned>(display)).GetClientArea();
}

// The summary page in `window`'s font, a line of it apart from the edges, title and description a
// half line apart.
std::string SummaryPage(wxWindow* window, const std::string& body)
{
    const wxFont font = window->GetFont();
    const int line = window->GetCharHeight();
    return "<html><head><style>body { margin: " + std::to_string(line) + "px; font-family: '" +
           U(font.GetFaceName()) + "'; font-size: " + std::to_string(font.GetPointSize()) +
           "pt; line-height: " + std::to_string(line) + "px; } h4 { margin: 0 0 " + std::to_string(line / 2) +
           "px 0; } p { margin: 0; }</style></head><body>" + body + "</body></html>";
}
} // namespace

CFeedPropertiesDialog::CFeedPropertiesDialog(wxWindow* parent, CQLTDoc* doc, CFeed* feed)
    : wxDialog(parent, wxID_ANY, "Channel Properties", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_doc(doc), m_feed(feed)
{
    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* columns = new wxBoxSizer(wxHORIZONTAL);

    // Over the whole width: the summary page, as tall as its text (FitContent).
    m_summary = new CHtmlCtrl;
    m_summary->SetHostFlags(HTMLCTRL_NO_3D_BORDER | HTMLCTRL_NO_SCRIPTS);
    if (!m_summary->Create(this, 1057)) {
        delete m_summary;
        m_summary = nullptr;
    }
    // Left: the details grid, showing each row and each label whole (FitContent).
    m_details = new wxPropertyGrid(this, 1013, wxDefaultPosition, wxDefaultSize, wxPG_DEFAULT_STYLE);
    m_details->SetFont(GetFont());
    m_details->Append(new wxPropertyCategory("Feed Details"));
    // Under the grid: the last error, which may be longer than a grid row can show, wrapped.
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(m_details, 1, wxEXPAND);
    m_errorText = new wxStaticText(this, wxID_ANY, "");
    m_errorText->Hide();
    left->Add(m_errorText, 0, wxEXPAND | wxTOP, FromDIP(6));
    columns->Add(left, 1, wxEXPAND | wxRIGHT, FromDIP(10));

    // Right: the choices.
    auto* right = new wxBoxSizer(wxVERTICAL);
    auto* refresh = new wxStaticBoxSizer(wxVERTICAL, this, "Refresh");
    wxWindow* box = refresh->GetStaticBox();
    m_manually = new wxRadioButton(box, 1074, "Manually", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_every = new wxRadioButton(box, 1068, "Every");
    m_minutes = new wxTextCtrl(box, 1073, "", wxDefaultPosition, wxDefaultSize, 0, wxTextValidator(wxFILTER_DIGITS));
    // Room for six digits.
    m_minutes->SetInitialSize(m_minutes->GetSizeFromTextSize(m_minutes->GetTextExtent("000000")));
    auto* spin = new wxSpinButton(box, 1060, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    spin->SetRange(0, 100000);
    refresh->Add(m_manually, 0, wxALL, FromDIP(4));
    auto* everyRow = new wxBoxSizer(wxHORIZONTAL);
    everyRow->Add(m_every, 0, wxALIGN_CENTER_VERTICAL);
    everyRow->Add(m_minutes, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(5));
    everyRow->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
    everyRow->Add(new wxStaticText(box, wxID_ANY, "minutes"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(5));
    refresh->Add(everyRow, 0, wxALL, FromDIP(4));
    right->Add(refresh, 0, wxEXPAND | wxBOTTOM, FromDIP(8));
    m_autoDownload = new wxCheckBox(this, 1022, "Automatically download new media items after refreshing");
    m_alert = new wxCheckBox(this, 1014, "Display an alert when new items have arrived");
    right->Add(m_autoDownload, 0, wxBOTTOM, FromDIP(6));
    right->Add(m_alert, 0, wxBOTTOM, FromDIP(8));
    auto* sync = new wxStaticBoxSizer(wxVERTICAL, this, "Synchronize with device(s)");
    m_devices = new wxListCtrl(sync->GetStaticBox(), 1065, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL);
    m_devices->EnableCheckBoxes(true);
    m_devices->AppendColumn("Sync To", wxLIST_FORMAT_LEFT, FromDIP(200));
    sync->Add(m_devices, 1, wxEXPAND | wxALL, FromDIP(4));
    right->Add(sync, 1, wxEXPAND | wxBOTTOM, FromDIP(8));
    m_authenticate = new wxCheckBox(this, 1019, "Channel authentication");
    right->Add(m_authenticate, 0, wxBOTTOM, FromDIP(4));
    auto* login = new wxFlexGridSizer(2, FromDIP(4), FromDIP(8));
    login->AddGrowableCol(1);
    m_user = new wxTextCtrl(this, 1064, "");
    m_password = new wxTextCtrl(this, 1066, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    login->Add(new wxStaticText(this, wxID_ANY, "User ID"), 0, wxALIGN_CENTER_VERTICAL);
    login->Add(m_user, 1, wxEXPAND);
    login->Add(new wxStaticText(this, wxID_ANY, "Password"), 0, wxALIGN_CENTER_VERTICAL);
    login->Add(m_password, 1, wxEXPAND);
    // Under the check box's text.
    right->Add(login, 0, wxEXPAND | wxLEFT, wxRendererNative::Get().GetCheckBoxSize(m_authenticate).GetWidth());
    columns->Add(right, 0, wxEXPAND);

    if (m_summary)
        outer->Add(m_summary, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
    outer->Add(columns, 1, wxEXPAND | wxALL, FromDIP(10));
    outer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    SetSizer(outer);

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
            m_summary->LoadHTML(SummaryPage(this, m_summaryHtml));
        for (const auto& [name, text] : GetFeedDetails(*m_feed)) {
            wxPGProperty* item = m_details->Append(new wxStringProperty(W(name), wxPG_LABEL, W(text)));
            m_details->SetPropertyReadOnly(item, true);
        }
        Show(FeedPropertiesChoice::FromFeed(*m_feed));
    } else {
        Show(FeedPropertiesChoice{});
    }
    m_details->ExpandAll();
    FitContent();
    CentreOnParent();
}

void CFeedPropertiesDialog::FitContent()
{
    // The grid: every row, and each label and value whole. The grid measures what it has in sight,
    // so it is given room for all of it first (its rows' height, the screen's width).
    int rows = 0;
    for (wxPropertyGridIterator it = m_details->GetIterator(wxPG_ITERATE_VISIBLE); !it.AtEnd(); ++it)
        ++rows;
    const int gridHeight = rows * m_details->GetRowHeight();
    m_details->SetSize(wxSize(ScreenArea(this).GetWidth(), gridHeight));
    // The error's text is shown whole under the grid, wrapped: the grid is not made as wide as it.
    wxPGProperty* errorRow = m_details->GetPropertyByName("ErrorMessage");
    const wxString error = errorRow ? errorRow->GetValueAsString() : wxString();
    if (errorRow)
        m_details->SetPropertyValue(errorRow, wxString());
    const wxSize grid = m_details->FitColumns();
    if (errorRow)
        m_details->SetPropertyValue(errorRow, error);
    const int labels = m_details->GetSplitterPosition();
    m_details->SetMinSize(wxSize(grid.GetWidth(), gridHeight));
    // The devices' list: its header over its rows, one at the least.
    const int deviceRows = std::max(1, m_devices->GetItemCount());
    wxRect row;
    const int rowHeight = m_devices->GetItemCount() > 0 && m_devices->GetItemRect(0, row)
                              ? row.GetHeight()
                              : std::max(m_devices->GetCharHeight(), wxRendererNative::Get().GetCheckBoxSize(this).GetHeight());
    m_devices->SetMinSize(wxSize(m_devices->GetColumnWidth(0),
                                 wxRendererNative::Get().GetHeaderButtonHeight(m_devices) + deviceRows * rowHeight));
    Fit();
    if (!error.empty()) {
        m_errorText->SetLabel(error);
        m_errorText->Wrap(m_details->GetSize().GetWidth());
        m_errorText->Show();
        Fit();
    }
    // The summary's text wraps at the width the rest of the dialog gives it.
    if (m_summary && m_feed) {
        m_summary->SetMinSize(wxSize(-1, SummaryHeight(m_summary->GetSize().GetWidth())));
        Fit();
    }
    // The grid shares out its width again when it is resized: the labels keep theirs.
    m_details->SetSplitterPosition(labels);
}

int CFeedPropertiesDialog::SummaryHeight(int width) const
{
    // The page's lines are the dialog font's lines (SummaryPage): the title's and the description's
    // lines wrapped at the width, the margins, and a line to spare, at most a third of the screen
    // (a longer text scrolls).
    const int line = GetCharHeight();
    const int textWidth = std::max(1, width - 2 * line);
    wxFont bold = GetFont();
    bold.MakeBold();
    int titleWidth = 0;
    GetTextExtent(wxString::FromUTF8(m_feed->Title), &titleWidth, nullptr, nullptr, nullptr, &bold);
    const int lines = 1 + titleWidth / textWidth +
                      CountWrappedLines(const_cast<CFeedPropertiesDialog*>(this), wxString::FromUTF8(m_feed->Description), textWidth);
    return std::min((lines + 3) * line, ScreenArea(this).GetHeight() / 3);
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

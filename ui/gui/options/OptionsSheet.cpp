/*
 * Builds the options dialog as a tree of pages, each copying its own group of stored options into
 * controls and back. The sheet creates the pages and loads them from one shared settings object.
 * Edits then stay in the controls until OK or Apply, where the opened pages are validated in
 * order, saved together and announced to the main window. A page never opened is neither checked
 * nor saved. In the other direction a page reports an edit through MarkModified, which finds the
 * sheet among its parents and enables Apply.
 */
#include "ui/gui/options/OptionsSheet.h"

#include <array>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datetime.h>
#include <wx/filepicker.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>
#include <wx/treebook.h>
#include <wx/valtext.h>

#include "core/MainWindow.h"
#include "core/MainWindowMessages.h"
#include "core/MessageBox.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/ResourceStrings.h"
#include "ui/options/OptionPages.h"

namespace {

// The option values are UTF-8 text and the controls hold wxString, so text crosses between them
// through this pair.
wxString W(const std::string& text) { return wxString::FromUTF8(text); }
std::string U(const wxString& text) { return std::string(text.utf8_str()); }

// Falls back to a settings object of its own when there is no application object. It is static, so
// the returned reference stays valid and every call without an application sees the same values.
CQLTSettings& Settings()
{
    static CQLTSettings own;
    CQLTApp* app = GetQLTApp();
    return app ? app->GetSettings() : own;
}

// A number-only box.
wxTextCtrl* NumberBox(wxWindow* parent, int id, int width = 60)
{
    // The validator filters what is typed. Text set from code does not pass through it.
    return new wxTextCtrl(parent, id, "", wxDefaultPosition, wxSize(width, -1), 0,
                          wxTextValidator(wxFILTER_DIGITS));
}

// A spin button that steps the number of `box` by one.
wxSpinButton* SpinFor(wxWindow* parent, int id, wxTextCtrl* box)
{
    auto* spin = new wxSpinButton(parent, id, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    // The button's own position is never read, just the direction of each click. The wide range
    // keeps it from soon reaching an end, where it would stop sending steps in that direction.
    spin->SetRange(-1000000, 1000000);
    auto step = [box](int delta) {
        // The spin button stays enabled when its box is switched off, so this check is what keeps
        // a click from changing a disabled number.
        if (!box->IsEnabled())
            return;
        // SetValue, unlike ChangeValue, sends wxEVT_TEXT, so a page listening to the box hears a
        // step just as it hears typing. A box showing 10 shows 11 after a step up.
        box->SetValue(std::to_string(BoxIntegerOrZero(U(box->GetValue())) + delta));
    };
    // The handlers hold the bare pointer to the box. The pages make both controls children of the
    // same window, so they go together.
    spin->Bind(wxEVT_SPIN_UP, [step](wxSpinEvent&) { step(1); });
    spin->Bind(wxEVT_SPIN_DOWN, [step](wxSpinEvent&) { step(-1); });
    return spin;
}

// Puts 5 pixels before each window but the first. The caller has to add the row to another sizer,
// which then owns it.
wxSizer* Row(std::initializer_list<wxWindow*> windows)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    bool first = true;
    for (wxWindow* w : windows) {
        row->Add(w, 0, wxALIGN_CENTER_VERTICAL | (first ? 0 : wxLEFT), 5);
        first = false;
    }
    return row;
}

// The pages create a group's controls as children of its GetStaticBox(), not of the page, as
// wxWidgets advises for controls that lie inside a static box.
wxStaticBoxSizer* Group(wxWindow* parent, const char* title) { return new wxStaticBoxSizer(wxVERTICAL, parent, title); }

// ---- General Settings

class CQLTPropertyPage : public COptionsPage {
public:
    // Creates the controls without values; LoadValues fills them once the sheet has built all its
    // pages. The refresh check box is made by hand instead of with AddCheck because it shares its
    // row with the minutes.
    explicit CQLTPropertyPage(wxWindow* parent) : COptionsPage(parent, "General Settings")
    {
        m_refresh = new wxCheckBox(this, 1028, "Automatically refresh channels every");
        m_minutes = NumberBox(this, 1078);
        m_content->Add(Row({m_refresh, m_minutes, SpinFor(this, 1060, m_minutes), new wxStaticText(this, wxID_ANY, "minutes")}),
                       0, wxBOTTOM, 6);
        m_resume = AddCheck(1023, "Automatically resume suspended downloads at startup");
        m_autoplay = AddCheck(1031, "Automatically play next media item in list");
        m_notify = AddCheck(1027, "Notify me when a download completes");
        wxStaticBoxSizer* counts = Group(this, "Channel counts");
        m_allItems = new wxCheckBox(counts->GetStaticBox(), 1025, "All items");
        m_mediaItems = new wxCheckBox(counts->GetStaticBox(), 1015, "Media items");
        counts->Add(Row({m_allItems, m_mediaItems}), 0, wxALL, 4);
        m_content->Add(counts, 0, wxEXPAND | wxBOTTOM, 6);
        m_showWeb = AddCheck(1021, "Show web page content");
        auto* files = new wxFlexGridSizer(2, 4, 6);
        // Column 1 holds the pickers, so they take the spare width while the labels keep theirs.
        files->AddGrowableCol(1);
        m_media = AddFile(files, 1048, "Media");
        m_contentCss = AddFile(files, 1049, "Content");
        m_script = AddFile(files, 1047, "Custom Script (Advanced)");
        m_content->Add(files, 0, wxEXPAND | wxTOP, 6);

        m_refresh->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
            m_minutes->Enable(m_refresh->GetValue());
            MarkModified();
        });
        for (wxCheckBox* box : {m_notify, m_resume, m_autoplay, m_mediaItems, m_allItems, m_showWeb})
            box->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { MarkModified(); });
        for (wxFilePickerCtrl* picker : {m_script, m_media, m_contentCss})
            picker->Bind(wxEVT_FILEPICKER_CHANGED, [this](wxFileDirPickerEvent&) { MarkModified(); });
    }

    void LoadValues(const CQLTSettings& settings) override
    {
        const GeneralOptions o = GeneralOptions::Load(settings);
        m_refresh->SetValue(o.refreshOn);
        m_minutes->ChangeValue(W(o.refreshMinutes));
        // SetValue on a check box sends no event, so the handler that enables the minutes does not
        // run during loading and the state has to be set here.
        m_minutes->Enable(o.refreshOn);
        m_resume->SetValue(o.autoResume);
        m_autoplay->SetValue(o.autoplayNext);
        m_notify->SetValue(o.notifyComplete);
        m_allItems->SetValue(o.countAllItems);
        m_mediaItems->SetValue(o.countMediaItems);
        m_showWeb->SetValue(o.showWebContent);
        m_media->SetPath(W(o.mediaStyleSheet));
        m_contentCss->SetPath(W(o.contentStyleSheet));
        m_script->SetPath(W(o.customScript));
    }
    // An empty message tells the sheet that the page accepts its values; this page puts no
    // condition on them.
    std::string Validate(wxWindow*&) override { return {}; }
    void SaveValues(CQLTSettings& settings) override
    {
        GeneralOptions o;
        o.refreshOn = m_refresh->GetValue();
        // Read even while the box is disabled, so the number is handed to Save whether or not
        // refreshing is on.
        o.refreshMinutes = U(m_minutes->GetValue());
        o.autoResume = m_resume->GetValue();
        o.autoplayNext = m_autoplay->GetValue();
        o.notifyComplete = m_notify->GetValue();
        o.countAllItems = m_allItems->GetValue();
        o.countMediaItems = m_mediaItems->GetValue();
        o.showWebContent = m_showWeb->GetValue();
        o.mediaStyleSheet = U(m_media->GetPath());
        o.contentStyleSheet = U(m_contentCss->GetPath());
        o.customScript = U(m_script->GetPath());
        o.Save(settings);
    }

private:
    wxCheckBox* AddCheck(int id, const char* label)
    {
        auto* box = new wxCheckBox(this, id, label);
        m_content->Add(box, 0, wxBOTTOM, 6);
        return box;
    }
    // Fills one row of the two-column grid, so the label must be added before the picker. The
    // label's text also serves as the title of the file dialog.
    wxFilePickerCtrl* AddFile(wxFlexGridSizer* grid, int id, const char* label)
    {
        grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        auto* picker = new wxFilePickerCtrl(this, id, "", label, wxFileSelectorDefaultWildcardStr, wxDefaultPosition,
                                            wxDefaultSize, wxFLP_OPEN | wxFLP_USE_TEXTCTRL);
        grid->Add(picker, 1, wxEXPAND);
        return picker;
    }

    wxCheckBox *m_refresh, *m_resume, *m_autoplay, *m_notify, *m_allItems, *m_mediaItems, *m_showWeb;
    wxTextCtrl* m_minutes;
    wxFilePickerCtrl *m_media, *m_contentCss, *m_script;
};

// ---- Download

class CDownloadPropertyPage : public COptionsPage {
public:
    explicit CDownloadPropertyPage(wxWindow* parent) : COptionsPage(parent, "Download")
    {
        wxStaticBoxSizer* schedule = Group(this, "Schedule when Quillet downloads new media");
        wxWindow* box = schedule->GetStaticBox();
        m_daily = new wxCheckBox(box, 1018, "Download each day at:");
        m_time = new wxTimePickerCtrl(box, 2016);
        schedule->Add(Row({m_daily, m_time}), 0, wxALL, 4);
        schedule->Add(new wxStaticText(box, wxID_ANY,
                                       "Quillet must be running at the scheduled times for this setting to take effect."),
                      0, wxALL, 4);
        m_content->Add(schedule, 0, wxEXPAND | wxBOTTOM, 8);

        wxStaticBoxSizer* limits = Group(this, "Download limits");
        box = limits->GetStaticBox();
        m_limitSize = new wxCheckBox(box, 1029, "Do not download files larger than");
        m_size = NumberBox(box, 1036);
        limits->Add(Row({m_limitSize, m_size, new wxStaticText(box, wxID_ANY, "Mb")}), 0, wxALL, 4);
        m_limitItems = new wxCheckBox(box, 1033, "Download only the");
        m_items = NumberBox(box, 1039);
        limits->Add(Row({m_limitItems, m_items, new wxStaticText(box, wxID_ANY, "most recent items from a channel")}), 0,
                    wxALL, 4);
        m_content->Add(limits, 0, wxEXPAND);

        // Each of the three check boxes switches the control beside it. LoadValues repeats the
        // same pairing, so a new pair needs both places.
        m_daily->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
            m_time->Enable(m_daily->GetValue());
            MarkModified();
        });
        m_limitSize->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
            m_size->Enable(m_limitSize->GetValue());
            MarkModified();
        });
        m_limitItems->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
            m_items->Enable(m_limitItems->GetValue());
            MarkModified();
        });
        for (wxTextCtrl* text : {m_size, m_items})
            text->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { MarkModified(); });
    }

    void LoadValues(const CQLTSettings& settings) override
    {
        const DownloadOptions o = DownloadOptions::Load(settings);
        m_daily->SetValue(o.daily);
        m_time->Enable(o.daily);
        // SetTime accepts hours from 0 to 23 and minutes and seconds from 0 to 59, so the loaded
        // time must lie within those ranges.
        m_time->SetTime(o.time.hour, o.time.minute, o.time.second);
        m_limitSize->SetValue(o.limitSize);
        // ChangeValue sends no wxEVT_TEXT. With SetValue, filling the box would run the handler
        // bound in the constructor and mark the sheet modified.
        m_size->ChangeValue(W(o.maxSizeMb));
        m_size->Enable(o.limitSize);
        m_limitItems->SetValue(o.limitItems);
        m_items->ChangeValue(W(o.itemCount));
        m_items->Enable(o.limitItems);
    }
    std::string Validate(wxWindow*& box) override
    {
        // Set before the outcome is known, which does no harm: the sheet looks at the box only
        // when the message is not empty.
        box = m_size;
        return Read().Validate();
    }
    void SaveValues(CQLTSettings& settings) override { Read().Save(settings); }

    wxTimePickerCtrl* GetTimePicker() const { return m_time; }

private:
    // Validate and SaveValues each take a fresh reading through this one method, so both see the
    // same values as long as the controls do not change in between. Disabled boxes are read too.
    DownloadOptions Read() const
    {
        DownloadOptions o;
        o.daily = m_daily->GetValue();
        // GetTime writes straight into the three fields through the pointers.
        m_time->GetTime(&o.time.hour, &o.time.minute, &o.time.second);
        o.limitSize = m_limitSize->GetValue();
        o.maxSizeMb = U(m_size->GetValue());
        o.limitItems = m_limitItems->GetValue();
        o.itemCount = U(m_items->GetValue());
        return o;
    }

    wxCheckBox *m_daily, *m_limitSize, *m_limitItems;
    wxTimePickerCtrl* m_time;
    wxTextCtrl *m_size, *m_items;
};

// ---- Search

class CSearchFeedPropertyPage : public COptionsPage {
public:
    explicit CSearchFeedPropertyPage(wxWindow* parent) : COptionsPage(parent, "Search")
    {
        wxStaticBoxSizer* group = Group(this, SearchOptions::GROUP_TITLE);
        wxWindow* box = group->GetStaticBox();
        m_adult = new wxCheckBox(box, 1016, "Allow adult content");
        group->Add(m_adult, 0, wxALL, 4);
        m_count = new wxChoice(box, 1063);
        // The chosen count travels as an index into this list, not as its text, so the entries
        // must be appended in exactly the order of Choices().
        for (const std::string& choice : SearchOptions::Choices())
            m_count->Append(W(choice));
        group->Add(Row({new wxStaticText(box, wxID_ANY, "Max results"), m_count}), 0, wxALL, 4);
        m_content->Add(group, 0, wxEXPAND);
        m_adult->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { MarkModified(); });
        m_count->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { MarkModified(); });
    }

    void LoadValues(const CQLTSettings& settings) override
    {
        const SearchOptions o = SearchOptions::Load(settings);
        m_adult->SetValue(o.adultContent);
        // Has to be an index into the list filled by the constructor; -1 would leave the control
        // without a choice.
        m_count->SetSelection(o.countChoice);
    }
    std::string Validate(wxWindow*&) override { return {}; }
    void SaveValues(CQLTSettings& settings) override
    {
        SearchOptions o;
        o.adultContent = m_adult->GetValue();
        o.countChoice = m_count->GetSelection();
        o.Save(settings);
    }

private:
    wxCheckBox* m_adult;
    wxChoice* m_count;
};

// ---- Folders

class CQLTFoldersPropertyPage : public COptionsPage {
public:
    explicit CQLTFoldersPropertyPage(wxWindow* parent) : COptionsPage(parent, "Folders")
    {
        m_video = AddFolder(2034, "Video Files Folder");
        m_audio = AddFolder(2035, "Audio Files Folder");
        m_torrents = AddFolder(2037, "BitTorrents Folder");
        m_data = AddFolder(2039, "Data Folder");
    }

    void LoadValues(const CQLTSettings& settings) override
    {
        const FolderOptions o = FolderOptions::Load(settings);
        m_video->SetPath(W(o.video));
        m_audio->SetPath(W(o.audio));
        m_torrents->SetPath(W(o.torrents));
        m_data->SetPath(W(o.data));
    }
    std::string Validate(wxWindow*&) override { return {}; }
    void SaveValues(CQLTSettings& settings) override
    {
        // The initialisers go by position: video, audio, torrents, data. All four are text, so a
        // swapped pair would still compile and would save one folder in place of another.
        FolderOptions{U(m_video->GetPath()), U(m_audio->GetPath()), U(m_torrents->GetPath()), U(m_data->GetPath())}
            .Save(settings);
    }

private:
    // Adds the label and the picker as two separate entries of the page's column, the picker
    // stretched to its width, and reports every change of the folder to the sheet.
    wxDirPickerCtrl* AddFolder(int id, const char* label)
    {
        m_content->Add(new wxStaticText(this, wxID_ANY, label), 0, wxBOTTOM, 2);
        auto* picker = new wxDirPickerCtrl(this, id, "", label, wxDefaultPosition, wxDefaultSize, wxDIRP_USE_TEXTCTRL);
        m_content->Add(picker, 0, wxEXPAND | wxBOTTOM, 8);
        picker->Bind(wxEVT_DIRPICKER_CHANGED, [this](wxFileDirPickerEvent&) { MarkModified(); });
        return picker;
    }

    wxDirPickerCtrl *m_video, *m_audio, *m_torrents, *m_data;
};

// ---- Connection::Network

class CNetworkPropertyPage : public COptionsPage {
public:
    explicit CNetworkPropertyPage(wxWindow* parent) : COptionsPage(parent, "Network")
    {
        m_downloads = NumberBox(this, 2000);
        m_content->Add(Row({m_downloads, SpinFor(this, 1060, m_downloads),
                            new wxStaticText(this, wxID_ANY, "Simultaneous downloads (Requires restart)")}),
                       0, wxBOTTOM, 10);
        // One group of three: the toolkit keeps them exclusive (a stored type that is none of the
        // three shows the first).
        m_auto = new wxRadioButton(this, 1067, "Auto-detect proxy server (default)", wxDefaultPosition, wxDefaultSize,
                                   wxRB_GROUP);
        // Created without wxRB_GROUP directly after the first button, these two join its group.
        // Another button with that style in between would split the group.
        m_direct = new wxRadioButton(this, 1068, "No proxy server");
        m_custom = new wxRadioButton(this, 1069, "Custom proxy server settings");
        for (wxRadioButton* radio : {m_auto, m_direct, m_custom}) {
            m_content->Add(radio, 0, wxBOTTOM, 4);
            // The pointer is captured by value because the loop variable changes with each round;
            // each handler keeps the button it belongs to.
            radio->Bind(wxEVT_RADIOBUTTON, [this, radio](wxCommandEvent&) {
                SetProxyType(radio == m_custom ? 3 : radio == m_direct ? 1 : 0);
                MarkModified();
            });
        }
        auto* grid = new wxFlexGridSizer(2, 4, 8);
        grid->AddGrowableCol(1);
        m_host = AddEdit(grid, 2001, "Host", 0, wxTextValidator());
        m_port = AddEdit(grid, 2002, "Port", 0, wxTextValidator(wxFILTER_DIGITS));
        m_user = AddEdit(grid, 2003, "Username", 0, wxTextValidator());
        m_password = AddEdit(grid, 2004, "Password", wxTE_PASSWORD, wxTextValidator());
        m_content->Add(grid, 0, wxEXPAND | wxLEFT, 20);
        for (wxTextCtrl* text : {m_downloads, m_host, m_port, m_user, m_password})
            text->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { MarkModified(); });
        // Agrees with the auto-detect button, which starts selected as the first of its group.
        // LoadValues sets the state that belongs to the stored type.
        EnableProxyEdits(false);
    }

    void LoadValues(const CQLTSettings& settings) override
    {
        const NetworkOptions o = NetworkOptions::Load(settings);
        m_downloads->ChangeValue(W(o.maxDownloads));
        SetProxyType(o.proxyType);
        m_host->ChangeValue(W(o.host));
        m_port->ChangeValue(W(o.port));
        m_user->ChangeValue(W(o.user));
        m_password->ChangeValue(W(o.password));
    }
    std::string Validate(wxWindow*& box) override
    {
        box = m_downloads;
        return Read().Validate();
    }
    void SaveValues(CQLTSettings& settings) override { Read().Save(settings); }

private:
    // The control keeps its own clone of the validator, so callers may pass a temporary. As in any
    // two-column grid, the label has to go in before the box.
    wxTextCtrl* AddEdit(wxFlexGridSizer* grid, int id, const char* label, long style, const wxValidator& validator)
    {
        grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        auto* text = new wxTextCtrl(this, id, "", wxDefaultPosition, wxSize(220, -1), style, validator);
        grid->Add(text, 1, wxEXPAND);
        return text;
    }
    // Type 1 selects no proxy, 3 the custom proxy, and any other number auto-detection. A stored 2
    // therefore shows the first button, and Read turns it into 0 when the page is saved. SetValue
    // on a radio button sends no event, so calling this from the buttons' own handler does not run
    // that handler again.
    void SetProxyType(int type)
    {
        (type == 1 ? m_direct : type == 3 ? m_custom : m_auto)->SetValue(true);
        EnableProxyEdits(type == 3);
    }
    void EnableProxyEdits(bool enable)
    {
        for (wxTextCtrl* text : {m_host, m_port, m_user, m_password})
            text->Enable(enable);
    }
    NetworkOptions Read() const
    {
        NetworkOptions o;
        o.maxDownloads = U(m_downloads->GetValue());
        // These numbers must stay in step with SetProxyType and the radio buttons' handler, which
        // use the same three.
        o.proxyType = m_auto->GetValue() ? 0 : m_direct->GetValue() ? 1 : m_custom->GetValue() ? 3 : 0;
        o.host = U(m_host->GetValue());
        o.port = U(m_port->GetValue());
        o.user = U(m_user->GetValue());
        o.password = U(m_password->GetValue());
        return o;
    }

    wxTextCtrl *m_downloads, *m_host, *m_port, *m_user, *m_password;
    wxRadioButton *m_auto, *m_direct, *m_custom;
};

// ---- Connection::BitTorrent

class CBitTorrentPropertyPage : public COptionsPage {
public:
    explicit CBitTorrentPropertyPage(wxWindow* parent) : COptionsPage(parent, "BitTorrent")
    {
        // One index ties everything together: ids[i], fields[i], m_boxes[i] and values[i] belong
        // to the same option. The ids do not ascend, so inserting or moving an option means
        // changing the same position in each of them.
        static const int ids[10] = {2006, 2005, 2007, 2008, 2012, 2011, 2013, 2014, 2009, 2010};
        static const char* const groups[3] = {"BitTorrent Downloads", "Per Torrent", "Port Ranges"};
        // Group g covers the indexes from groupStarts[g] up to, but not including, groupStarts[g +
        // 1]: 0 to 3, 4 to 7, then 8 and 9. The final 10 closes the last group and equals the
        // number of boxes.
        static const size_t groupStarts[4] = {0, 4, 8, 10};
        const auto& fields = BitTorrentOptions::Fields();
        for (size_t g = 0; g < 3; ++g) {
            wxStaticBoxSizer* group = Group(this, groups[g]);
            wxWindow* box = group->GetStaticBox();
            auto* grid = new wxFlexGridSizer(2, 4, 8);
            for (size_t i = groupStarts[g]; i < groupStarts[g + 1]; ++i) {
                grid->Add(new wxStaticText(box, wxID_ANY, fields[i].label), 0, wxALIGN_CENTER_VERTICAL);
                m_boxes[i] = NumberBox(box, ids[i], 80);
                m_boxes[i]->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { MarkModified(); });
                grid->Add(m_boxes[i]);
            }
            group->Add(grid, 0, wxALL, 4);
            m_content->Add(group, 0, wxEXPAND | wxBOTTOM, 6);
        }
    }

    void LoadValues(const CQLTSettings& settings) override
    {
        const BitTorrentOptions o = BitTorrentOptions::Load(settings);
        for (size_t i = 0; i < m_boxes.size(); ++i)
            m_boxes[i]->ChangeValue(W(o.values[i]));
    }
    // The options' own check supplies the message, which does not say which box it concerns. The
    // loop then looks for the first text that does not parse as an integer: if that is values[5],
    // the focus goes to m_boxes[5]. When all of them parse, the box stays null and the sheet shows
    // the message without moving the focus.
    std::string Validate(wxWindow*& box) override
    {
        BitTorrentOptions o = Read();
        std::string message = o.Validate();
        // Needed only as the place ParseBoxInteger writes to; the loop uses just its success or
        // failure.
        int value = 0;
        for (size_t i = 0; i < m_boxes.size() && !message.empty(); ++i)
            if (!ParseBoxInteger(o.values[i], value)) {
                box = m_boxes[i];
                break;
            }
        return message;
    }
    void SaveValues(CQLTSettings& settings) override { Read().Save(settings); }

private:
    BitTorrentOptions Read() const
    {
        BitTorrentOptions o;
        for (size_t i = 0; i < m_boxes.size(); ++i)
            o.values[i] = U(m_boxes[i]->GetValue());
        return o;
    }

    // The array's size bounds the loops that load, read and check the boxes, so it must match the
    // tables in the constructor.
    std::array<wxTextCtrl*, 10> m_boxes{};
};

} // namespace

// ---- page base

COptionsPage::COptionsPage(wxWindow* parent, const std::string& caption) : wxPanel(parent), m_caption(caption)
{
    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* title = new wxStaticText(this, wxID_ANY, W(caption));
    title->SetFont(title->GetFont().Bold().Larger());
    outer->Add(title, 0, wxALL, 8);
    // The derived constructors add their controls here. They can rely on it because the base
    // constructor has finished before theirs begin.
    m_content = new wxBoxSizer(wxVERTICAL);
    outer->Add(m_content, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizer(outer);
}

// Climbs the parents because the page sits inside the book control rather than directly in the
// sheet. With no sheet above it, the call does nothing.
void COptionsPage::MarkModified()
{
    for (wxWindow* w = GetParent(); w; w = w->GetParent())
        if (auto* sheet = dynamic_cast<COptionsSheet*>(w)) {
            sheet->SetModified(true);
            return;
        }
}

// The search covers this page and its descendants, including controls inside group boxes, so an id
// need only be unique within its page: 1060 occurs on two of them. The result is null when the id
// is absent or belongs to another kind of control.
wxTextCtrl* COptionsPage::Text(int id) const { return dynamic_cast<wxTextCtrl*>(FindWindow(id)); }

// ---- the sheet

COptionsSheet::COptionsSheet(wxWindow* parent)
{
    // Has to precede Create, which makes the book control according to this style.
    SetSheetStyle(wxPROPSHEET_TREEBOOK);
    Create(parent, wxID_ANY, W(LoadResourceString(IDS_OPTIONS_TITLE)), wxDefaultPosition, wxDefaultSize,
           wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    CreateButtons(wxOK | wxCANCEL | wxAPPLY);

    wxBookCtrlBase* book = GetBookCtrl();
    // The order of these calls is both the order in the tree and the order in which ApplyPages
    // validates and saves.
    AddOptionsPage(new CQLTPropertyPage(book), "General Settings");
    AddOptionsPage(new CDownloadPropertyPage(book), "Download");
    AddOptionsPage(new CSearchFeedPropertyPage(book), "Search");
    AddOptionsPage(new CQLTFoldersPropertyPage(book), "Folders");
    AddOptionsPage(new CNetworkPropertyPage(book), "Connection::Network");
    AddOptionsPage(new CBitTorrentPropertyPage(book), "Connection::BitTorrent");
    if (auto* tree = dynamic_cast<wxTreebook*>(book))
        for (size_t i = 0; i < tree->GetPageCount(); ++i)
            tree->ExpandNode(i);

    const CQLTSettings& settings = Settings();
    for (COptionsPage* page : m_pages)
        page->LoadValues(settings);
    // Comes after the loading, so a control that reported being filled cannot leave Apply enabled
    // at the start.
    SetModified(false);
    book->SetSelection(0);
    // The page-changed handler is bound only below, so it does not hear the selection of the first
    // page. Without this call, edits on that page would be skipped by ApplyPages.
    m_pages.front()->SetOpened();

    Bind(wxEVT_BUTTON, &COptionsSheet::OnOK, this, wxID_OK);
    Bind(wxEVT_BUTTON, &COptionsSheet::OnApply, this, wxID_APPLY);
    book->Bind(wxEVT_TREEBOOK_PAGE_CHANGED, &COptionsSheet::OnPageChanged, this);

    LayoutDialog();
    SetMinSize(wxSize(640, 480));
    // LayoutDialog fits the dialog to its contents, so the wanted size has to be set after it, and
    // the centring after the size.
    SetSize(FromDIP(wxSize(700, 520)));
    CentreOnParent();
}

// A title such as "Connection::Network" is cut at position 10: "Connection" names the parent node
// and the text from position 12, "Network", the child. There is a single parent node, made from
// the first such title, and AddSubPage attaches to the last top-level page. Titles with "::" must
// therefore share one parent and be added one after another, with no plain page between them.
// Without a tree book, the page is added flat under its whole title.
void COptionsSheet::AddOptionsPage(COptionsPage* page, const std::string& title)
{
    auto* tree = dynamic_cast<wxTreebook*>(GetBookCtrl());
    const size_t split = title.find("::");
    if (tree && split != std::string::npos) {
        const std::string parent = title.substr(0, split);
        // The parent node is made with its first child; selecting it shows that child.
        if (!m_connectionNode) {
            m_connectionNode = new wxPanel(tree);
            tree->AddPage(m_connectionNode, W(parent));
        }
        tree->AddSubPage(page, W(title.substr(split + 2)));
    } else {
        GetBookCtrl()->AddPage(page, W(title));
    }
    // The parent node's empty panel is left out, so positions here differ from the book's:
    // BitTorrent is m_pages[5] but page 6 of the book.
    m_pages.push_back(page);
}

// Compares with the caption given to the page's constructor, not the title in the tree: "Network"
// finds a page, "Connection::Network" gives null.
COptionsPage* COptionsSheet::FindPage(const std::string& caption) const
{
    for (COptionsPage* page : m_pages)
        if (page->GetCaption() == caption)
            return page;
    return nullptr;
}

// The page must not be null. Its position is looked up in the book because the parent node shifts
// the numbers against m_pages. SetOpened is called directly as well, since selecting the page
// already shown brings no page-changed event.
void COptionsSheet::SelectPage(COptionsPage* page)
{
    wxBookCtrlBase* book = GetBookCtrl();
    const int index = book->FindPage(page);
    if (index != wxNOT_FOUND)
        book->SetSelection(static_cast<size_t>(index));
    page->SetOpened();
}

void COptionsSheet::OnPageChanged(wxBookCtrlEvent& event)
{
    event.Skip();
    wxBookCtrlBase* book = GetBookCtrl();
    const int selected = event.GetSelection();
    if (selected == wxNOT_FOUND)
        return;
    wxWindow* shown = book->GetPage(static_cast<size_t>(selected));
    // The book numbers a node's children right after the node itself, so with the parent at 4 its
    // first child, Network, is page 5.
    if (shown == m_connectionNode && static_cast<size_t>(selected) + 1 < book->GetPageCount()) {
        // Deferred until the current change has been handled, rather than changing the page from
        // within its own notification. The new selection raises another event, and that one marks
        // the child as opened.
        CallAfter([book, selected] { book->SetSelection(static_cast<size_t>(selected) + 1); });
        return;
    }
    if (auto* page = dynamic_cast<COptionsPage*>(shown))
        page->SetOpened();
}

// Does nothing while there is no Apply button to be found.
void COptionsSheet::SetModified(bool modified)
{
    if (wxWindow* apply = FindWindow(wxID_APPLY))
        apply->Enable(modified);
}

// Works in two passes: every opened page must pass validation before the first one is saved, so a
// refused value on a late page leaves the settings as they were. Returns false at the first
// refusal.
bool COptionsSheet::ApplyPages()
{
    for (COptionsPage* page : m_pages) {
        if (!page->WasOpened())
            continue;
        // Reset for each page, since a page may refuse its values without naming a box.
        wxWindow* box = nullptr;
        const std::string message = page->Validate(box);
        if (!message.empty()) {
            // The page comes forward before the message, so the user sees what it is about. The
            // focus is set after the message box has closed, because the box takes the focus while
            // it is open.
            SelectPage(page);
            ShowMessageBox(message, MB_OK | MB_ICONWARNING);
            if (box)
                box->SetFocus();
            return false;
        }
    }
    // One save of every page's values.
    CQLTSettings& settings = Settings();
    // The saving has to come before the messages below, since the main window re-reads the
    // settings when it gets them.
    settings.SaveTogether([&] {
        for (COptionsPage* page : m_pages)
            if (page->WasOpened())
                page->SaveValues(settings);
    });
    // Once per page the user opened: the main window re-reads what it keeps.
    for (COptionsPage* page : m_pages)
        if (page->WasOpened())
            SendToMainWindow(WM_QLT_SETTINGS_CHANGED, 0, 0);
    // Only the Apply button is reset. The pages stay marked as opened, so the next Apply or OK
    // checks and saves them again, even if nothing has changed since.
    SetModified(false);
    return true;
}

// Closes the dialog only after a successful apply; on a refusal it stays open at the page
// concerned. The event is not skipped, so the dialog's standard OK handling, which would close it
// by itself, does not run.
void COptionsSheet::OnOK(wxCommandEvent&)
{
    if (ApplyPages())
        EndModal(wxID_OK);
}

void COptionsSheet::OnApply(wxCommandEvent&) { ApplyPages(); }

// Returns once the user has closed the sheet, which is then destroyed along with its pages. Cancel
// drops what is still in the controls, but values already saved with Apply remain.
void ShowOptionsSheet(wxWindow* parent)
{
    COptionsSheet sheet(parent);
    sheet.ShowModal();
}

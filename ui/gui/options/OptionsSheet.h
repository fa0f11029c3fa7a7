// The "Quillet Options" sheet: a property sheet with a tree of pages ("General Settings",
// "Download", "Search", "Folders", and "Connection" with "Network" and "BitTorrent" under it). Each
// page copies its values (ui/options/OptionPages.h) to its controls when it is made and back when
// the user confirms. OK and Apply check every page the user opened, store each of them and then
// tell the main window once per page that the settings changed (WM_QLT_SETTINGS_CHANGED, sent).
#pragma once

#include <string>
#include <vector>

#include <wx/bookctrl.h>
#include <wx/panel.h>
#include <wx/propdlg.h>

class CQLTSettings;
class wxTextCtrl;

// One page of the sheet.
class COptionsPage : public wxPanel {
public:
    COptionsPage(wxWindow* parent, const std::string& caption);

    // The settings into the controls (once, when the sheet is made).
    virtual void LoadValues(const CQLTSettings& settings) = 0;
    // Empty when the controls hold storable values; else the message, and `box` the control at fault.
    virtual std::string Validate(wxWindow*& box) = 0;
    // The controls into the settings.
    virtual void SaveValues(CQLTSettings& settings) = 0;

    const std::string& GetCaption() const { return m_caption; }
    bool WasOpened() const { return m_opened; }
    void SetOpened() { m_opened = true; }

protected:
    // Enables the sheet's Apply button.
    void MarkModified();
    // A box of the page by its id.
    wxTextCtrl* Text(int id) const;
    wxSizer* m_content = nullptr; // below the caption

private:
    std::string m_caption;
    bool m_opened = false;
};

class COptionsSheet : public wxPropertySheetDialog {
public:
    explicit COptionsSheet(wxWindow* parent);

    // The pages in the order they were added.
    const std::vector<COptionsPage*>& GetPages() const { return m_pages; }
    // The page with this caption ("General Settings", "Network", ...), or null.
    COptionsPage* FindPage(const std::string& caption) const;
    void SelectPage(COptionsPage* page);
    // Checks and stores the opened pages as OK does, without closing. False when a page refused.
    bool ApplyPages();
    void SetModified(bool modified);

private:
    void AddOptionsPage(COptionsPage* page, const std::string& title);
    void OnOK(wxCommandEvent& event);
    void OnApply(wxCommandEvent& event);
    void OnPageChanged(wxBookCtrlEvent& event);

    std::vector<COptionsPage*> m_pages;
    wxWindow* m_connectionNode = nullptr;
};

// The Options command: runs the sheet modally over `parent`.
void ShowOptionsSheet(wxWindow* parent);

// The clean-up dialog ("Cleanup") and the copy-files dialog ("Copy Files") of the main window.
#pragma once

#include <string>
#include <vector>

#include <wx/dialog.h>

#include "ui/dialogs/SmallDialogs.h"

class CLibraryItem;
class wxCheckBox;
class wxDirPickerCtrl;
class wxListCtrl;
class wxTextCtrl;

// Asks what to purge. The answers stay readable after the dialog has closed with OK.
class CCleanupDialog : public wxDialog {
public:
    explicit CCleanupDialog(wxWindow* parent);

    bool GetDeleteReadItems() const { return m_answers.deleteReadItems; }
    bool GetDeleteViewedMedia() const { return m_answers.deleteViewedMedia; }
    int GetMaxAgeDays() const { return m_answers.MaxAgeDays(); }

private:
    void OnOK(wxCommandEvent& event);

    CleanupChoice m_answers;
    wxCheckBox* m_read;
    wxCheckBox* m_viewed;
    wxCheckBox* m_older;
    wxTextCtrl* m_days;
};

// Copies library files to a folder under readable names. The items stay their owner's.
class CCopyFilesDialog : public wxDialog {
public:
    CCopyFilesDialog(const std::vector<CLibraryItem*>& items, wxWindow* parent);

    // The names listed, in the items' order.
    std::vector<std::string> GetNames() const;
    void SetDestination(const std::string& folder);

private:
    void OnOK(wxCommandEvent& event);

    std::vector<CLibraryItem*> m_items;
    wxDirPickerCtrl* m_destination;
    wxListCtrl* m_list;
};

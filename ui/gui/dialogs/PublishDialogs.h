// The publishing dialogs of the main window: "Select Destinations" (the user's publish locations at
// the online service, where new ones are added and the ones to publish to are ticked) and
// "Blog This!" (a short post to the user's own blog).
#pragma once

#include <string>
#include <vector>

#include <wx/dialog.h>

#include "services/QLTWebService.h"

class wxButton;
class wxChoice;
class wxListCtrl;
class wxTextCtrl;

class CDestinationDialog : public wxDialog {
public:
    enum : int { IDC_ADD = 1053, IDC_LIST = 1096, IDC_TYPE = 1099 };

    // Lists the service's locations at once; those whose publish id is in `chosenIDs` start ticked.
    explicit CDestinationDialog(wxWindow* parent, const std::vector<std::string>& chosenIDs = {});

    // The locations listed, and the ticked ones (in list order) once the dialog ended with OK.
    const std::vector<CPublishLocation>& GetLocations() const { return m_locations; }
    const std::vector<CPublishLocation>& GetChosen() const { return m_chosen; }

    wxListCtrl* GetList() const { return m_list; }
    wxButton* GetAddButton() const { return m_add; }
    // Ticks or clears a row (as the user's click on its box does).
    void CheckRow(long row, bool check);

    // "Add...": the add-location dialog, then the service's add and a fresh list. Failures are
    // reported ("Error adding new publish location.") and the list keeps what it had.
    void OnAdd(wxCommandEvent& event);

private:
    // Fills the list with the service's current locations, keeping the ticks of the ids given.
    void Reload(const std::vector<std::string>& chosenIDs);
    void OnOK(wxCommandEvent& event);

    std::vector<CPublishLocation> m_locations;
    std::vector<CPublishLocation> m_chosen;
    wxChoice* m_type = nullptr;
    wxButton* m_add = nullptr;
    wxListCtrl* m_list = nullptr;
};

class CBlogThisDialog : public wxDialog {
public:
    enum : int { IDC_TITLE = 1086, IDC_CONTENT = 1076 };

    explicit CBlogThisDialog(wxWindow* parent, const std::string& title = {}, const std::string& content = {});

    wxTextCtrl* GetTitleEdit() const { return m_title; }
    wxTextCtrl* GetContentEdit() const { return m_content; }

    // "Blog It!": posts to the blog of the settings and tells the user what happened. Only a post
    // that went out closes the dialog; otherwise the title and content stay for another try.
    void OnOK(wxCommandEvent& event);

private:
    wxTextCtrl* m_title = nullptr;
    wxTextCtrl* m_content = nullptr;
};

// "Blog This" of the lists: the dialog without parent, holding the item's draft (MakeBlogThisDraft:
// its title, and a link to the item's page when it has one, without any log-in).
void ShowBlogThisDialog(const std::string& itemTitle, const std::string& itemLink);

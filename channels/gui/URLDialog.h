// "Enter Channel URL": the modal dialog in which the user types a channel or web page address. OK
// runs the add-channel steps (channels/AddChannel.h): an address that is a feed is accepted at once;
// a page's announced feeds are listed below with check boxes (the dialog grows to show them) and a
// second OK returns the checked ones. The accepted addresses go to the caller's array.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "channels/AddChannel.h"

class wxListCtrl;
class wxListEvent;
class wxStaticBoxSizer;
class wxTextCtrl;

class CURLDialog : public wxDialog {
public:
    enum : int {
        IDC_LINKS_LIST = 1070,
        IDC_URL_GROUP = 1075,
        IDC_LINKS_GROUP = 1076,
        IDC_URL_EDIT = 2022,
    };

    CURLDialog(std::vector<std::string>& results, wxWindow* parent);
    CURLDialog(const std::string& initialURL, std::vector<std::string>& results, wxWindow* parent);
    ~CURLDialog() override;

    // Shows (expands the dialog to) or hides the discovered links; hidden, they are disabled too.
    void ShowDiscoveredList(bool show);
    bool IsListShown() const { return m_listShown; }

    wxTextCtrl* GetURLEdit() const { return m_edit; }
    wxListCtrl* GetLinksList() const { return m_list; }
    const CAddChannel& GetState() const { return *m_state; }

private:
    void Build();
    void OnOK(wxCommandEvent& event);
    void OnItemChecked(wxListEvent& event);
    void FillList();

    std::unique_ptr<CAddChannel> m_state;
    std::unique_ptr<IAddChannelHost> m_host;
    wxTextCtrl* m_edit = nullptr;
    wxListCtrl* m_list = nullptr;
    wxStaticBoxSizer* m_linksGroup = nullptr;
    bool m_listShown = false;
};

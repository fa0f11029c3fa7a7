// The "Channel Properties" dialog of one subscribed channel: its image, title and description as a
// page that runs no script, its fields in a read-only "Feed Details" grid, and the choices that OK
// stores through the document: its own refresh interval, downloading new media after each refresh,
// the new-items alert, the devices it is synchronised with, and its log-in. OK then tells the main
// window that settings changed (WM_QLT_SETTINGS_CHANGED, sent).
#pragma once

#include <string>
#include <vector>

#include <wx/dialog.h>

#include "ui/options/FeedProperties.h"

class CFeed;
class CHtmlCtrl;
class CQLTDoc;
class wxCheckBox;
class wxListCtrl;
class wxPropertyGrid;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

class CFeedPropertiesDialog : public wxDialog {
public:
    // `feed` is the document's channel of the URL (loaded by the caller; it stays the document's).
    CFeedPropertiesDialog(wxWindow* parent, CQLTDoc* doc, CFeed* feed);

    CHtmlCtrl* GetSummary() const { return m_summary; }
    wxPropertyGrid* GetDetails() const { return m_details; }
    // The summary page the dialog shows.
    const std::string& GetSummaryHtml() const { return m_summaryHtml; }
    // What the controls hold now.
    FeedPropertiesChoice ReadChoice() const;

private:
    void Show(const FeedPropertiesChoice& choice);
    void SetRefreshMode(bool every);
    void OnAuthentication();
    void OnOK(wxCommandEvent& event);
    // Each part as large as what it shows: the grid's rows and labels, the devices' rows, the
    // summary's lines at the width the rest gives it.
    void FitContent();
    int SummaryHeight(int width) const;

    CQLTDoc* m_doc;
    CFeed* m_feed;
    std::string m_summaryHtml;
    CHtmlCtrl* m_summary = nullptr;
    wxPropertyGrid* m_details = nullptr;
    wxStaticText* m_errorText = nullptr; // the last error, whole, wrapped under the grid; hidden without one
    wxRadioButton* m_manually;
    wxRadioButton* m_every;
    wxTextCtrl* m_minutes;
    wxCheckBox* m_autoDownload;
    wxCheckBox* m_alert;
    wxListCtrl* m_devices;
    std::vector<std::string> m_deviceIDs; // of the device rows, in row order
    wxCheckBox* m_authenticate;
    wxTextCtrl* m_user;
    wxTextCtrl* m_password;
};

// The publishing window: a top-level window of its own (the second document template: CPublishDoc
// with the editor view CHtmlEditView in a CPublishWindow) in which the user writes a post - a title and
// an HTML body in an editable web view, formatted through the editor's own commands - and publishes
// it to the publish locations chosen with "To...". Several can be open at once; nothing is saved.
#pragma once

#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/docview.h>

#include "services/QLTWebService.h"

class wxAuiToolBar;
class wxButton;
class wxComboBox;
class wxListCtrl;
class wxTextCtrl;
class wxWebView;
class wxWebViewEvent;
class CPublishWindow;

// Command ids of the publishing window.
enum : int {
    ID_PUBLISH_FONT_NAME = 10620,
    ID_PUBLISH_FONT_SIZE = 10621,
    ID_PUBLISH_BOLD = 10622,
    ID_PUBLISH_ITALIC = 10623,
    ID_PUBLISH_UNDERLINE = 10624,
    ID_PUBLISH_LINK = 10625,
    ID_PUBLISH_UNLINK = 10626,
    ID_PUBLISH_OUTDENT = 10627,
    ID_PUBLISH_INDENT = 10628,
    ID_PUBLISH_TEXT_COLOR = 10629,
    ID_PUBLISH_BACK_COLOR = 10630,
    ID_PUBLISH_NOW = 10706,
    ID_PUBLISH_HEADER_BAR = 200,
};

// The document of a publishing window: nothing of its own, never modified.
class CPublishDoc : public wxDocument {
public:
    bool IsModified() const override { return false; }
    wxString GetUserReadableName() const override { return "Publish Content"; }

private:
    wxDECLARE_DYNAMIC_CLASS(CPublishDoc);
};

// The editor view: makes the publishing window on creation and closes it with the document.
class CHtmlEditView : public wxView {
public:
    bool OnCreate(wxDocument* doc, long flags) override;
    bool OnClose(bool deleteWindow) override;
    void OnDraw(wxDC*) override {}
    CPublishWindow* GetPublishWindow() const { return m_window; }

private:
    CPublishWindow* m_window = nullptr;
    wxDECLARE_DYNAMIC_CLASS(CHtmlEditView);
};

// The header above the editor: "To..." with the chosen locations, the title and the attachments.
class CPublishHeaderCtrl : public wxPanel {
public:
    enum : int {
        IDC_TO = 1093, IDC_RECIPIENTS = 1094, IDC_TITLE_LABEL = 1097, IDC_TITLE = 1085,
        IDC_ATTACHMENTS_LABEL = 1092, IDC_ATTACHMENTS = 1082,
    };

    explicit CPublishHeaderCtrl(wxWindow* parent);

    std::string GetTitle() const;
    // The locations posts go to, as chosen in the destination dialog.
    const std::vector<CPublishLocation>& GetLocations() const { return m_locations; }
    void SetLocations(std::vector<CPublishLocation> locations);

    wxButton* GetToButton() const { return m_to; }
    wxTextCtrl* GetTitleEdit() const { return m_title; }
    wxTextCtrl* GetRecipientsEdit() const { return m_recipients; }

private:
    // "To...": the destination dialog; its ticked locations become the header's.
    void OnTo(wxCommandEvent& event);

    std::vector<CPublishLocation> m_locations;
    wxButton* m_to = nullptr;
    wxTextCtrl* m_recipients = nullptr;
    wxTextCtrl* m_title = nullptr;
    wxListCtrl* m_attachments = nullptr;
};

class CPublishWindow : public wxDocChildFrame {
public:
    CPublishWindow(wxDocument* doc, wxView* view, wxFrame* parent);

    CPublishHeaderCtrl* GetHeader() const { return m_header; }
    wxWebView* GetEditor() const { return m_editor; }
    wxAuiToolBar* GetFormattingBar() const { return m_formatting; }
    wxAuiToolBar* GetStandardBar() const { return m_standard; }
    // True once the editor's page is loaded and editable.
    bool IsEditorReady() const { return m_editorReady; }

    // The HTML inside the editor's body; empty without a page.
    std::string GetBody() const;
    // Runs one of the editor's commands ("bold", "createLink" ...) when the editor says it is
    // supported and enabled; otherwise nothing.
    void ExecEditorCommand(const std::string& command, const std::string& value = {});

    // Publish: the title and body to every chosen location; the confirmations go to the status bar,
    // failures are reported one by one. Without a chosen location the user is told so.
    void OnPublish(wxCommandEvent& event);

private:
    void CreateMenus();
    void CreateBars(wxSizer* sizer);
    void OnFormat(wxCommandEvent& event);
    void OnNavigating(wxWebViewEvent& event);

    CPublishHeaderCtrl* m_header = nullptr;
    wxWebView* m_editor = nullptr;
    wxAuiToolBar* m_standard = nullptr;
    wxAuiToolBar* m_formatting = nullptr;
    wxComboBox* m_fontName = nullptr;
    wxComboBox* m_fontSize = nullptr;
    bool m_editorReady = false;
};

// "Add Publish Location": the blog's address, description, user name and password. The password is
// only handed to the service call; nothing stores it.
class CAddPublishLocationDialog : public wxDialog {
public:
    enum : int { IDC_BLOG_URL = 1077, IDC_BLOG_DESCRIPTION = 1087, IDC_BLOG_USER = 1078, IDC_BLOG_PASSWORD = 1079 };

    explicit CAddPublishLocationDialog(wxWindow* parent);
    ~CAddPublishLocationDialog() override;

    bool TransferDataFromWindow() override;

    std::string m_blogURL;
    std::string m_blogDescription;
    std::string m_blogUser;
    const std::string& GetBlogPassword() const { return m_blogPassword; }

private:
    std::string m_blogPassword;
    wxTextCtrl* m_url = nullptr;
    wxTextCtrl* m_description = nullptr;
    wxTextCtrl* m_user = nullptr;
    wxTextCtrl* m_password = nullptr;
};

// Registers the publishing template with the document manager (invisible: never offered by File >
// New).
void RegisterPublishTemplate(wxDocManager* manager);
// A new publishing window (the main window's Publish Content); null when it could not be made.
CPublishWindow* OpenPublishWindow();

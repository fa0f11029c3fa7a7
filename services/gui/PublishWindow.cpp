/*
 * Implements a post editor on top of wxWidgets' document and view classes. OpenPublishWindow finds
 * the registered template and creates a document; that creates the view, whose OnCreate makes the
 * window. The window stacks a toolbar, the header with title and destinations, a formatting bar
 * and a web view holding an editable page. Menu items, tools and combo boxes end in
 * ExecEditorCommand, which runs a script in that page, and OnPublish reads the page's HTML back
 * and hands it on with the header's title and locations. The template has to be registered before
 * a window can be opened.
 */
#include "services/gui/PublishWindow.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/aui/auibar.h>
#include <wx/button.h>
#include <wx/colordlg.h>
#include <wx/combobox.h>
#include <wx/dcmemory.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>
#include <wx/utils.h>
#include <wx/webview.h>

#include "core/MessageBox.h"
#include "services/Publishing.h"
#include "ui/gui/controls/ProgramIcons.h"
#include "ui/gui/controls/TransparentStatic.h"
#include "ui/gui/dialogs/PublishDialogs.h"
#include "ui/gui/frame/ProgramImages.h"

// The template creates both objects from their class information, so each class needs this entry
// and a default constructor.
wxIMPLEMENT_DYNAMIC_CLASS(CPublishDoc, wxDocument);
wxIMPLEMENT_DYNAMIC_CLASS(CHtmlEditView, wxView);

namespace {

// W and U convert between the GUI's wxString and the UTF-8 std::string used elsewhere here. W
// gives an empty string for bytes that are not valid UTF-8.
wxString W(const std::string& text) { return wxString::FromUTF8(text); }
std::string U(const wxString& text) { return std::string(text.utf8_str()); }

// The editor's page: an editable body. Its scripts are the program's own (the content is the user's).
const char* const EDITOR_PAGE =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
    "html,body{height:100%;margin:0}"
    "body{box-sizing:border-box;padding:8px;font-family:sans-serif;font-size:11pt;outline:none}"
    "</style></head><body contenteditable=\"true\"></body></html>";

// A JavaScript string literal of the text.
std::string ScriptString(const std::string& text)
{
    // The result includes its quotes and can be pasted into script source as it is: a"b becomes
    // "a\"b", and a tab becomes \x09. A less-than sign is written as \x3c, so the literal holds no
    // markup. Bytes from 0x80 up pass unchanged, which keeps UTF-8 sequences whole; the loop reads
    // unsigned char because a signed one would make them negative and send them into the control
    // character branch.
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '<': out += "\\x3c"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// The colour buttons' pictures: a letter over a bar of the colour (text colour), or a filled box
// behind the letter (back colour).
wxBitmap ColourToolBitmap(const wxColour& colour, bool background)
{
    wxBitmap bitmap(16, 16, 32);
    {
        // The inner block ends the DC's life before the bitmap is returned, since a bitmap should
        // not be in use elsewhere while it is still selected into a DC.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(colour));
        // The box covers pixels 1 to 14 in both directions; the bar covers rows 12 to 15, the
        // bottom quarter of the picture.
        if (background)
            dc.DrawRectangle(1, 1, 14, 14);
        else
            dc.DrawRectangle(1, 12, 14, 4);
        wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
        font.SetPixelSize(wxSize(0, 11));
        font.MakeBold();
        dc.SetFont(font);
        dc.SetTextForeground(*wxBLACK);
        // The text colour's letter is centred in rows -1 to 11, which end just above the bar at
        // row 12. For the back colour the rows are 1 to 13, inside the box.
        dc.DrawLabel("A", wxRect(0, background ? 1 : -1, 16, 13), wxALIGN_CENTER);
    }
    return bitmap;
}

const char* const FONT_NAMES[] = {"Sans", "Serif", "Monospace", "Arial", "Courier New", "Georgia", "Times New Roman",
                                  "Verdana"};
// These are the seven steps of HTML's font size scale, which the fontSize command takes, not point
// sizes.
const char* const FONT_SIZES[] = {"1", "2", "3", "4", "5", "6", "7"};

} // namespace

// ---- document and view --------------------------------------------------------------------------

bool CHtmlEditView::OnCreate(wxDocument* doc, long flags)
{
    // The base class goes first, and its refusal stops the window from being made. The parent is
    // null when there is no application object or its top window is not a wxFrame.
    if (!wxView::OnCreate(doc, flags))
        return false;
    auto* parent = wxDynamicCast(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxFrame);
    m_window = new CPublishWindow(doc, this, parent);
    SetFrame(m_window);
    m_window->Show();
    return true;
}

bool CHtmlEditView::OnClose(bool deleteWindow)
{
    // The base class closes the document here and may refuse, in which case the window has to stay
    // as it is. CPublishDoc reports itself as unmodified, so there is no question about saving.
    if (!wxView::OnClose(deleteWindow))
        return false;
    Activate(false);
    if (deleteWindow && m_window) {
        // The link back to the view is cut first, because Destroy may delete a top-level window
        // later, when the view may already be gone. With deleteWindow false the frame is already
        // being closed by its own handler, so just the pointers are cleared below.
        m_window->SetView(nullptr);
        m_window->Destroy();
    }
    m_window = nullptr;
    SetFrame(nullptr);
    return true;
}

void RegisterPublishTemplate(wxDocManager* manager)
{
    // The result of new is not kept: the template's constructor adds it to the manager, which owns
    // and deletes it.
    new wxDocTemplate(manager, "Publish", "", "", "", "Quillet.Publish", "Quillet.PublishView",
                      CLASSINFO(CPublishDoc), CLASSINFO(CHtmlEditView), wxTEMPLATE_INVISIBLE);
}

CPublishWindow* OpenPublishWindow()
{
    wxDocManager* manager = wxDocManager::GetDocumentManager();
    if (!manager)
        return nullptr;
    for (wxList::compatibility_iterator node = manager->GetTemplates().GetFirst(); node; node = node->GetNext()) {
        auto* tmpl = static_cast<wxDocTemplate*>(node->GetData());
        // The template is found by its document class, so neither its place in the list nor its
        // description matters.
        if (tmpl->GetDocClassInfo() != CLASSINFO(CPublishDoc))
            continue;
        wxDocument* doc = tmpl->CreateDocument("", wxDOC_NEW);
        if (!doc)
            return nullptr;
        // CreateDocument has already made the view and its window but does not call OnNewDocument,
        // so that is left to this code.
        doc->OnNewDocument();
        auto* view = dynamic_cast<CHtmlEditView*>(doc->GetFirstView());
        return view ? view->GetPublishWindow() : nullptr;
    }
    return nullptr;
}

// ---- header -------------------------------------------------------------------------------------

CPublishHeaderCtrl::CPublishHeaderCtrl(wxWindow* parent) : wxPanel(parent, 1)
{
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    auto* grid = new wxFlexGridSizer(2, 6, 8);
    grid->AddGrowableCol(1, 1);
    // Rows count from 0, so the third one, with the attachments, takes the spare height while the
    // button and title rows keep theirs.
    grid->AddGrowableRow(2, 1);
    m_to = new wxButton(this, IDC_TO, "To...");
    m_to->SetBitmap(ThemeIcon({"mail-send", "mail-forward", wxART_GO_FORWARD}, 16));
    // Read-only because the text merely mirrors m_locations; SetLocations changes both together,
    // so what is shown matches what a post goes to.
    m_recipients = new wxTextCtrl(this, IDC_RECIPIENTS, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    m_recipients->SetHint("Choose where to publish with To...");
    auto* titleLabel = new CTransparentStatic(this, IDC_TITLE_LABEL, "Title:", wxDefaultPosition, wxDefaultSize,
                                              CTransparentStatic::CENTER_IMAGE);
    m_title = new wxTextCtrl(this, IDC_TITLE, "");
    auto* attachmentsLabel = new CTransparentStatic(this, IDC_ATTACHMENTS_LABEL, "Attachments:", wxDefaultPosition,
                                                    wxDefaultSize, CTransparentStatic::CENTER_IMAGE);
    m_attachments = new wxListCtrl(this, IDC_ATTACHMENTS, wxDefaultPosition, wxSize(-1, 40), wxLC_LIST);
    grid->Add(m_to, 0, wxEXPAND);
    grid->Add(m_recipients, 1, wxEXPAND);
    grid->Add(titleLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_title, 1, wxEXPAND);
    grid->Add(attachmentsLabel, 0, wxALIGN_TOP | wxTOP, 4);
    grid->Add(m_attachments, 1, wxEXPAND);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(grid, 1, wxEXPAND | wxALL, 6);
    SetSizer(outer);
    m_to->Bind(wxEVT_BUTTON, &CPublishHeaderCtrl::OnTo, this);
}

std::string CPublishHeaderCtrl::GetTitle() const { return U(m_title->GetValue()); }

void CPublishHeaderCtrl::SetLocations(std::vector<CPublishLocation> locations)
{
    m_locations = std::move(locations);
    // ChangeValue, unlike SetValue, sends no text event.
    m_recipients->ChangeValue(W(JoinLocationDescriptions(m_locations)));
}

void CPublishHeaderCtrl::OnTo(wxCommandEvent&)
{
    // The dialog is given the ids of the present locations. After OK its list replaces the old one
    // rather than adding to it, so an empty choice clears the destinations; on Cancel the header
    // stays unchanged.
    std::vector<std::string> chosen;
    for (const CPublishLocation& location : m_locations)
        chosen.push_back(location.GetPublishID());
    CDestinationDialog dialog(wxGetTopLevelParent(this), chosen);
    if (dialog.ShowModal() == wxID_OK)
        SetLocations(dialog.GetChosen());
}

// ---- window -------------------------------------------------------------------------------------

CPublishWindow::CPublishWindow(wxDocument* doc, wxView* view, wxFrame* parent)
    : wxDocChildFrame(doc, view, parent, wxID_ANY, "Publish Content", wxDefaultPosition, wxSize(760, 600))
{
    const wxBitmap picture = LoadProgramBitmap("Quillet32.png");
    if (picture.IsOk()) {
        wxIcon icon;
        icon.CopyFromBitmap(picture);
        SetIcon(icon);
    }
    CreateMenus();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The bars go into the sizer before the editor does, and this order is their order from top to
    // bottom.
    CreateBars(sizer);
    CreateStatusBar();

    // New returns null when no web view backend is available. The window then opens without an
    // editor, which is why the methods using m_editor test it first.
    m_editor = wxWebView::New(this, wxID_ANY, "about:blank");
    if (m_editor) {
        m_editor->EnableContextMenu(true);
        // The handlers are bound before SetPage is called, so the events of that load cannot be
        // missed.
        m_editor->Bind(wxEVT_WEBVIEW_NAVIGATING, &CPublishWindow::OnNavigating, this);
        // A link or script that asks for a window of its own gets none.
        m_editor->Bind(wxEVT_WEBVIEW_NEWWINDOW, [](wxWebViewEvent& event) { event.Veto(); });
        m_editor->Bind(wxEVT_WEBVIEW_LOADED, [this](wxWebViewEvent& event) {
            if (event.GetURL() != "about:blank" || m_editorReady)
                return;
            // The first load is the blank page the view starts with; the editor's page follows.
            wxString result;
            // Both loads report about:blank, so the address cannot tell them apart. The body can:
            // the starting page's is not editable and answers "no", the editor page's answers
            // "yes". Once the flag is set, later loads return early above.
            if (m_editor->RunScript("document.body && document.body.isContentEditable ? 'yes' : 'no'", &result) &&
                result == "yes")
                m_editorReady = true;
        });
        m_editor->SetPage(EDITOR_PAGE, "about:blank");
        sizer->Add(m_editor, 1, wxEXPAND);
    }
    SetSizer(sizer);
    Layout();
    Bind(wxEVT_MENU, &CPublishWindow::OnPublish, this, ID_PUBLISH_NOW);
    // Binds the whole id range 10622 to 10630, so a new formatting command needs an id inside it
    // and a case in OnFormat. Tools send the same event type as menu items, so the one binding
    // serves the menu and the toolbar. The font boxes' ids, 10620 and 10621, lie outside because
    // CreateBars binds their own events.
    Bind(wxEVT_MENU, &CPublishWindow::OnFormat, this, ID_PUBLISH_BOLD, ID_PUBLISH_BACK_COLOR);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, wxID_CLOSE);
    // Each id gets its own handler, with the id captured by value, and looks up its editor command
    // in the table below.
    for (int id : {wxID_UNDO, wxID_REDO, wxID_CUT, wxID_COPY, wxID_PASTE, wxID_SELECTALL})
        Bind(wxEVT_MENU, [this, id](wxCommandEvent&) {
            if (!m_editor)
                return;
            static const std::pair<int, const char*> commands[] = {
                {wxID_UNDO, "undo"}, {wxID_REDO, "redo"}, {wxID_CUT, "cut"},
                {wxID_COPY, "copy"}, {wxID_PASTE, "paste"}, {wxID_SELECTALL, "selectAll"}};
            for (auto [commandId, command] : commands)
                if (commandId == id)
                    ExecEditorCommand(command);
        }, id);
    CentreOnScreen();
}

void CPublishWindow::CreateMenus()
{
    auto* file = new wxMenu;
    file->Append(ID_PUBLISH_NOW, "&Publish\tCtrl+Enter", "Publish to selected destinations");
    file->AppendSeparator();
    file->Append(wxID_CLOSE, "&Close\tCtrl+W");
    auto* edit = new wxMenu;
    edit->Append(wxID_UNDO, "&Undo");
    edit->Append(wxID_REDO, "&Redo");
    edit->AppendSeparator();
    edit->Append(wxID_CUT, "Cu&t");
    edit->Append(wxID_COPY, "&Copy");
    edit->Append(wxID_PASTE, "&Paste");
    edit->AppendSeparator();
    edit->Append(wxID_SELECTALL, "Select &All");
    auto* format = new wxMenu;
    format->Append(ID_PUBLISH_BOLD, "&Bold");
    format->Append(ID_PUBLISH_ITALIC, "&Italic");
    format->Append(ID_PUBLISH_UNDERLINE, "&Underline");
    format->AppendSeparator();
    format->Append(ID_PUBLISH_LINK, "&Link...");
    format->Append(ID_PUBLISH_UNLINK, "&Remove Link");
    format->AppendSeparator();
    format->Append(ID_PUBLISH_OUTDENT, "&Decrease Indent");
    format->Append(ID_PUBLISH_INDENT, "I&ncrease Indent");
    format->AppendSeparator();
    format->Append(ID_PUBLISH_TEXT_COLOR, "&Text Color...");
    format->Append(ID_PUBLISH_BACK_COLOR, "Bac&k Color...");
    // The menus belong to the bar once appended, and the bar to the frame after SetMenuBar, so
    // nothing is deleted here.
    auto* bar = new wxMenuBar;
    bar->Append(file, "&File");
    bar->Append(edit, "&Edit");
    bar->Append(format, "F&ormat");
    SetMenuBar(bar);
}

void CPublishWindow::CreateBars(wxSizer* sizer)
{
    // HORZ_TEXT puts a tool's label beside its picture. Publish is the one tool with a label; the
    // others pass an empty one and show just their picture.
    const long style = wxAUI_TB_DEFAULT_STYLE | wxAUI_TB_HORZ_TEXT | wxAUI_TB_PLAIN_BACKGROUND;
    m_standard = new wxAuiToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, style);
    m_standard->SetName("Standard");
    m_standard->AddTool(ID_PUBLISH_NOW, "Publish", ThemeIcon({"document-send", "mail-send", wxART_GO_FORWARD}, 24),
                        "Publish to selected destinations");
    m_standard->AddSeparator();
    m_standard->AddTool(wxID_CUT, "", ThemeIcon({"edit-cut", wxART_CUT}, 24), "Cut");
    m_standard->AddTool(wxID_COPY, "", ThemeIcon({"edit-copy", wxART_COPY}, 24), "Copy");
    m_standard->AddTool(wxID_PASTE, "", ThemeIcon({"edit-paste", wxART_PASTE}, 24), "Paste");
    m_standard->AddSeparator();
    m_standard->AddTool(wxID_UNDO, "", ThemeIcon({"edit-undo", wxART_UNDO}, 24), "Undo");
    m_standard->AddTool(wxID_REDO, "", ThemeIcon({"edit-redo", wxART_REDO}, 24), "Redo");
    // Realize works out the layout from the tools added so far, so it has to follow the last of
    // them.
    m_standard->Realize();
    sizer->Add(m_standard, 0, wxEXPAND);

    m_header = new CPublishHeaderCtrl(this);
    m_header->SetMinSize(wxSize(-1, 114));
    sizer->Add(m_header, 0, wxEXPAND);

    m_formatting = new wxAuiToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                    wxAUI_TB_DEFAULT_STYLE | wxAUI_TB_PLAIN_BACKGROUND);
    m_formatting->SetName("Formatting");
    wxArrayString names, sizes;
    for (const char* name : FONT_NAMES)
        names.Add(name);
    for (const char* size : FONT_SIZES)
        sizes.Add(size);
    // The combo boxes are children of the toolbar, not of the window, as AddControl places its own
    // children.
    m_fontName = new wxComboBox(m_formatting, ID_PUBLISH_FONT_NAME, "", wxDefaultPosition, wxSize(150, -1), names,
                                wxCB_READONLY);
    m_fontName->SetToolTip("Font");
    m_fontSize = new wxComboBox(m_formatting, ID_PUBLISH_FONT_SIZE, "", wxDefaultPosition, wxSize(60, -1), sizes,
                                wxCB_READONLY);
    m_fontSize->SetToolTip("Font Size");
    // A read-only combo box ignores a value missing from its list, so both defaults must stay in
    // FONT_NAMES and FONT_SIZES. They set the display alone: the handlers that run editor commands
    // are bound further down.
    m_fontName->SetValue("Sans");
    m_fontSize->SetValue("3");
    m_formatting->AddControl(m_fontName);
    m_formatting->AddControl(m_fontSize);
    m_formatting->AddSeparator();
    m_formatting->AddTool(ID_PUBLISH_BOLD, "", ThemeIcon({"format-text-bold", wxART_INFORMATION}, 16), "Bold");
    m_formatting->AddTool(ID_PUBLISH_ITALIC, "", ThemeIcon({"format-text-italic", wxART_INFORMATION}, 16), "Italic");
    m_formatting->AddTool(ID_PUBLISH_UNDERLINE, "", ThemeIcon({"format-text-underline", wxART_INFORMATION}, 16),
                          "Underline");
    m_formatting->AddSeparator();
    m_formatting->AddTool(ID_PUBLISH_LINK, "", ThemeIcon({"insert-link", wxART_ADD_BOOKMARK}, 16), "Link");
    m_formatting->AddTool(ID_PUBLISH_UNLINK, "", ThemeIcon({"edit-clear", wxART_DEL_BOOKMARK}, 16), "Remove Link");
    m_formatting->AddTool(ID_PUBLISH_OUTDENT, "", ThemeIcon({"format-indent-less", wxART_GO_BACK}, 16),
                          "Decrease Indent");
    m_formatting->AddTool(ID_PUBLISH_INDENT, "", ThemeIcon({"format-indent-more", wxART_GO_FORWARD}, 16),
                          "Increase Indent");
    m_formatting->AddSeparator();
    // The two colours here just paint the tools' pictures; the colour applied to the text is
    // picked in OnFormat.
    m_formatting->AddTool(ID_PUBLISH_TEXT_COLOR, "", ColourToolBitmap(wxColour(0xC0, 0x10, 0x10), false),
                          "Text Color");
    m_formatting->AddTool(ID_PUBLISH_BACK_COLOR, "", ColourToolBitmap(wxColour(0xFF, 0xE0, 0x40), true),
                          "Back Color");
    m_formatting->Realize();
    sizer->Add(m_formatting, 0, wxEXPAND);

    m_fontName->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { ExecEditorCommand("fontName", U(m_fontName->GetValue())); });
    m_fontSize->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { ExecEditorCommand("fontSize", U(m_fontSize->GetValue())); });
}

void CPublishWindow::OnNavigating(wxWebViewEvent& event)
{
    // The editor shows its own page only: a link in the text is never followed inside it.
    const wxString url = event.GetURL();
    // The constructor loads the editor's page under about:blank, so that address must pass or the
    // editor's own load could be stopped.
    if (url != "about:blank" && !url.StartsWith("data:"))
        event.Veto();
}

std::string CPublishWindow::GetBody() const
{
    wxString body;
    // The result is also empty when the script fails, so an empty string does not prove that the
    // user wrote nothing.
    if (!m_editor || !m_editor->RunScript("document.body ? document.body.innerHTML : ''", &body))
        return {};
    return U(body);
}

void CPublishWindow::ExecEditorCommand(const std::string& command, const std::string& value)
{
    if (!m_editor)
        return;
    // Command and value both become quoted literals, so typed text such as a link address stays
    // data and cannot end the string and run as script. For "bold" without a value the script sets
    // c to "bold" and calls execCommand(c,false,null). An empty value is sent as null, so a
    // command cannot be given an empty string.
    const std::string name = ScriptString(command);
    const std::string script = "(function(){var c=" + name +
                               ";if(document.queryCommandSupported(c)&&document.queryCommandEnabled(c))"
                               "{document.execCommand(c,false," +
                               (value.empty() ? std::string("null") : ScriptString(value)) +
                               ");return 'done';}return 'skipped';})()";
    wxString result;
    // The answer, "done" or "skipped", is not passed on; the caller does not learn whether the
    // command took effect.
    m_editor->RunScript(W(script), &result);
}

void CPublishWindow::OnFormat(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case ID_PUBLISH_BOLD:
        ExecEditorCommand("bold");
        break;
    case ID_PUBLISH_ITALIC:
        ExecEditorCommand("italic");
        break;
    case ID_PUBLISH_UNDERLINE:
        ExecEditorCommand("underline");
        break;
    case ID_PUBLISH_OUTDENT:
        ExecEditorCommand("outdent");
        break;
    case ID_PUBLISH_INDENT:
        ExecEditorCommand("indent");
        break;
    case ID_PUBLISH_UNLINK:
        ExecEditorCommand("unlink");
        break;
    case ID_PUBLISH_LINK: {
        const wxString url = wxGetTextFromUser("Link address:", "Link", "https://", this);
        // Stripping lets an address pasted with spaces around it pass the prefix test below, which
        // looks at the very first characters and is case-sensitive. Cancel gives an empty text,
        // which matches no prefix, so no link is made.
        const std::string text = U(url.Strip(wxString::both));
        // Only web and mail addresses become links (never a script address).
        if (text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0 || text.rfind("mailto:", 0) == 0)
            ExecEditorCommand("createLink", text);
        break;
    }
    case ID_PUBLISH_TEXT_COLOR:
    case ID_PUBLISH_BACK_COLOR: {
        // Cancel gives an invalid colour, and the text is then left alone. A chosen one is sent in
        // HTML form: red 192, green 16, blue 16 becomes #C01010.
        const wxColour colour = wxGetColourFromUser(this, *wxBLACK);
        if (colour.IsOk())
            ExecEditorCommand(event.GetId() == ID_PUBLISH_TEXT_COLOR ? "foreColor" : "hiliteColor",
                              U(colour.GetAsString(wxC2S_HTML_SYNTAX)));
        break;
    }
    default:
        break;
    }
    // Clicking a tool or closing a dialog may have moved the focus; it goes back to the text so
    // that typing can go on, also after a cancelled command.
    if (m_editor)
        m_editor->SetFocus();
}

void CPublishWindow::OnPublish(wxCommandEvent&)
{
    const std::vector<CPublishLocation> locations = m_header->GetLocations();
    // Checked before the title and body are read, so without a destination nothing is sent and the
    // status bar keeps its text.
    if (locations.empty()) {
        ShowMessageBox("Choose where to publish with To... first.", MB_OK | MB_ICONINFORMATION);
        return;
    }
    const std::string title = m_header->GetTitle();
    const std::string body = GetBody();
    SPublishResult result;
    {
        // The busy cursor lasts until the end of this block, while PublishToLocations works
        // through the locations; sending and failure reporting are passed in as functions.
        wxBusyCursor wait;
        SetStatusText("Publishing...");
        result = PublishToLocations(locations, title, body, PostToServiceLocation, ReportPublishFailure);
    }
    std::string status;
    // Joins the parts with "; ". Confirmations "A" and "B" with one error give "A; B; Failed: 1".
    // With neither confirmations nor errors the text is empty, which still clears "Publishing...".
    for (const std::string& confirmation : result.confirmations)
        status += (status.empty() ? "" : "; ") + confirmation;
    if (result.errors)
        status += (status.empty() ? "" : "; ") + std::string("Failed: ") + std::to_string(result.errors);
    SetStatusText(W(status));
}

// ---- add publish location -----------------------------------------------------------------------

CAddPublishLocationDialog::CAddPublishLocationDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Add Publish Location")
{
    auto* grid = new wxFlexGridSizer(2, 6, 8);
    grid->AddGrowableCol(1, 1);
    // Adds one row, a label and its edit, to the two-column grid. The calls below thus set both
    // the order of the rows and the tab order.
    auto add = [&](const char* label, int id, long style) {
        grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        auto* edit = new wxTextCtrl(this, id, "", wxDefaultPosition, wxSize(300, -1), style);
        grid->Add(edit, 1, wxEXPAND);
        return edit;
    };
    m_url = add("Blog URL", IDC_BLOG_URL, 0);
    m_description = add("Blog Description", IDC_BLOG_DESCRIPTION, 0);
    m_user = add("Blog User Name", IDC_BLOG_USER, 0);
    m_password = add("Blog Password", IDC_BLOG_PASSWORD, wxTE_PASSWORD);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(grid, 1, wxEXPAND | wxALL, 10);
    outer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(outer);
    CentreOnParent();
}

CAddPublishLocationDialog::~CAddPublishLocationDialog()
{
    // The typed password is not left behind in freed memory.
    volatile char* p = m_blogPassword.data();
    // Volatile keeps the compiler from leaving out these writes, whose results nothing reads
    // before the string is destroyed.
    for (size_t i = 0; i < m_blogPassword.size(); ++i)
        p[i] = 0;
}

bool CAddPublishLocationDialog::TransferDataFromWindow()
{
    // Runs when OK is pressed, so after Cancel the members are still empty. No field is checked:
    // empty texts are accepted and left to the caller to judge.
    m_blogURL = U(m_url->GetValue());
    m_blogDescription = U(m_description->GetValue());
    m_blogUser = U(m_user->GetValue());
    m_blogPassword = U(m_password->GetValue());
    return true;
}

// The publishing window as the user meets it in the running program: Publish Content opens it, text
// typed into the editor is made bold with the Bold button, "To..." chooses a location the loopback
// service lists, and Publish posts the title and the HTML body there.
#include "services/gui/PublishWindow.h"

#include <gtest/gtest.h>

#include <wx/aui/auibar.h>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/webview.h>

#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/XMLDoc.h"
#include "support/DialogInput.h"
#include "support/HttpTestServer.h"
#include "support/MessageBoxAnswers.h"
#include "support/MessageBoxInput.h"
#include "support/RunningProgram.h"
#include "support/WindowShot.h"
#include "ui/gui/dialogs/PublishDialogs.h"
#include "ui/gui/frame/MainFrame.h"

using namespace quillet::test;

namespace {

// Stored as it stands in the QuilletPassword setting; the checks on the post read only the user
// name, not this.
const std::string kHash = "2FD4E1C67A2D28FCED849EE1BB76E7391B93EB12";

// The order of the two entries matters: the dialog's row 0 is "Travel blog" (id 7) and row 1 is
// "Work blog" (id 8), which the test ticks and then looks for in the post.
std::string LocationsAnswer()
{
    auto location = [](const char* id, const char* description) {
        return std::string("<value><struct><member><name>publish_id</name><value><string>") + id +
               "</string></value></member><member><name>description</name><value><string>" + description +
               "</string></value></member></struct></value>";
    };
    return "<?xml version=\"1.0\"?><methodResponse><params><param><value><array><data>" +
           location("7", "Travel blog") + location("8", "Work blog") +
           "</data></array></value></param></params></methodResponse>";
}

// A click with the simulated mouse in the middle of a tool of an AUI tool bar.
void ClickTool(wxAuiToolBar* bar, int id)
{
    // The rectangle is in the bar's own coordinates and the simulated mouse takes screen ones,
    // hence the conversion. A tool at x 40 with width 24 is clicked at 52 from the bar's left
    // edge.
    const wxRect rect = bar->GetToolRect(id);
    const wxPoint centre = bar->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    wxUIActionSimulator input;
    input.MouseMove(centre);
    // Pumped between the move and the click, so that the bar has handled the pointer's arrival
    // before the button goes down.
    PumpFor(150);
    input.MouseClick();
    PumpFor(150);
}

} // namespace

// The page, the service's answers and the dialog all need events to run, so each stage waits with
// PumpUntil for the state the next one depends on.
TEST(PublishWindowInputTest, BoldTextTypedInTheEditorIsPostedToTheChosenLocation)
{
    // Declared before the program, so it is destroyed after it and can answer for as long as the
    // program runs.
    HttpTestServer server;
    server.Serve("/api/xmlrpc.php", {.handler = [](const httplib::Request& req, httplib::Response& res) {
                                         // One handler serves both calls, told apart by the method
                                         // name in the body: the location list gets the two
                                         // entries, and any other call gets a plain true.
                                         const bool list = req.body.find("quillet.get_publish_locations") !=
                                                           std::string::npos;
                                         res.set_content(list ? LocationsAnswer()
                                                              : "<?xml version=\"1.0\"?><methodResponse><params><param>"
                                                                "<value><boolean>1</boolean></value></param></params>"
                                                                "</methodResponse>",
                                                         "text/xml");
                                     }});
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    CQLTSettings& settings = GetQLTApp()->GetSettings();
    settings.SetString("APIURL", server.Url("/api"));
    settings.Load();
    settings.SetString("QuilletUserID", "ann");
    settings.SetString("QuilletPassword", kHash);
    ASSERT_TRUE(program.Finish());
    // Publish Content on the main window's tool bar.
    wxCommandEvent publishContent(wxEVT_MENU, ID_PUBLISH_CONTENT);
    // The event is handled before this call returns, so the new window can be looked for straight
    // away.
    program.Frame()->ProcessWindowEvent(publishContent);
    CPublishWindow* window = nullptr;
    for (wxWindow* top : wxTopLevelWindows)
        if (auto* found = dynamic_cast<CPublishWindow*>(top))
            window = found;
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->GetEditor());
    EXPECT_EQ(window->GetTitle(), "Publish Content");
    ASSERT_TRUE(PumpUntil([&] { return window->IsEditorReady() && window->IsShownOnScreen(); }, ScaledMs(60000)))
        << "the editor's page loads";

    // Title, then the body typed into the editor and made bold.
    TypeInto(window->GetHeader()->GetTitleEdit(), "Holiday notes");
    // The click moves the keyboard focus from the title field to the editor; the simulated keys go
    // to whatever has the focus.
    ClickOn(window->GetEditor(), 40);
    wxUIActionSimulator input;
    input.Text("Sun and sea");
    // The whole text must have arrived before Ctrl+A, or the selection would miss the letters
    // still to come.
    ASSERT_TRUE(PumpUntil([&] { return window->GetBody().find("Sun and sea") != std::string::npos; }, ScaledMs(30000)))
        << window->GetBody();
    input.Char('a', wxMOD_CONTROL);
    PumpFor(200);
    ClickTool(window->GetFormattingBar(), ID_PUBLISH_BOLD);
    // The tag has to enclose the full phrase: "Sun <b>and sea</b>" would not match.
    ASSERT_TRUE(PumpUntil([&] { return window->GetBody().find("<b>Sun and sea</b>") != std::string::npos; },
                          ScaledMs(30000)))
        << window->GetBody();

    // Publish without a location says so, in a box of the publishing window's own that a click
    // answers, and posts nothing.
    {
        MessageBoxClicker clicker(GTK_RESPONSE_OK);
        ClickTool(window->GetStandardBar(), ID_PUBLISH_NOW);
        // Waits for the text and for the box to be gone, since the text can be known while the box
        // is still up.
        ASSERT_TRUE(PumpUntil([&] { return !clicker.Texts().empty() && !clicker.BoxShown(); }, ScaledMs(60000)));
        const std::vector<MessageBoxClicker::Box> shown = clicker.Boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "Choose where to publish with To... first.");
        EXPECT_EQ(shown[0].owner, GTK_WINDOW(window->GetHandle())) << "the box is the publishing window's";
        EXPECT_TRUE(shown[0].clicked);
    }
    auto boxes = std::make_shared<MessageBoxAnswers>(GetMainWindowSink(), IDOK);
    SetMainWindowSink(boxes);

    // "To...": the service's two locations; the second is ticked.
    ModalScript<CDestinationDialog> choose([](CDestinationDialog* dialog) {
        EXPECT_EQ(dialog->GetTitle(), "Select Destinations");
        ASSERT_EQ(dialog->GetList()->GetItemCount(), 2);
        EXPECT_EQ(dialog->GetList()->GetItemText(0), "Travel blog");
        // Rows count from 0, so this is the second location, id 8.
        dialog->CheckRow(1, true);
        ClickOn(dialog->FindWindow(wxID_OK));
    });
    ClickOn(window->GetHeader()->GetToButton());
    // The script having run is not enough: the header gets its locations only once the dialog's
    // result is taken over.
    ASSERT_TRUE(PumpUntil([&] { return choose.Ran() && !window->GetHeader()->GetLocations().empty(); },
                          ScaledMs(30000)));
    EXPECT_EQ(window->GetHeader()->GetRecipientsEdit()->GetValue(), "Work blog");
    PumpFor(300);
    SaveWindowShot(window, "PublishWindow.png");

    ClickTool(window->GetStandardBar(), ID_PUBLISH_NOW);
    // Waiting on the first word alone lets a wrong location name show up in the comparison below
    // instead of as a timeout.
    ASSERT_TRUE(PumpUntil([&] { return window->GetStatusBar()->GetStatusText().StartsWith("Published"); },
                          ScaledMs(30000)));
    EXPECT_EQ(window->GetStatusBar()->GetStatusText(), "Published to location [Work blog]");

    std::vector<RecordedRequest> posts;
    // The server has recorded the location request too, so only the posts are kept. Exactly one
    // also proves that the earlier Publish without a location sent nothing.
    for (const RecordedRequest& request : server.Requests("/api/xmlrpc.php"))
        if (request.body.find("quillet.newPost") != std::string::npos)
            posts.push_back(request);
    ASSERT_EQ(posts.size(), 1u);
    CXMLDoc call;
    call.LoadXML(posts[0].body);
    // XPath positions start at 1: the first parameter is the location's id, not the name shown in
    // the header.
    EXPECT_EQ(call.SelectSingleNode("/methodCall/params/param[1]/value/string").GetText(), "8");
    EXPECT_EQ(call.SelectSingleNode("/methodCall/params/param[2]/value/string").GetText(), "ann");
    EXPECT_EQ(call.SelectSingleNode("//member[name='title']/value/string").GetText(), "Holiday notes");
    // Searched for rather than compared whole, so other markup the editor puts around the phrase
    // does no harm.
    EXPECT_NE(call.SelectSingleNode("//member[name='description']/value/string").GetText().find("<b>Sun and sea</b>"),
              std::string::npos);

    // Closing the window closes its document; the program goes on.
    window->Close();
    // A closed top-level window is destroyed later, from the event loop, so events are pumped
    // until none is listed.
    EXPECT_TRUE(PumpUntil([] {
        for (wxWindow* top : wxTopLevelWindows)
            if (dynamic_cast<CPublishWindow*>(top))
                return false;
        return true;
    }, ScaledMs(10000)));
    SetMainWindowSink(boxes->Inner());
}

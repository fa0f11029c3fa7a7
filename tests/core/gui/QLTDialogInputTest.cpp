// The HTML dialog clicked with the simulated mouse: the welcome page's OK button closes it with OK,
// a page's "ButtonCancel" with Cancel, and a button of a page on another host than the dialog's URL
// closes nothing. The welcome page says for each common media type whether the media framework
// plays it. Runs alone on its display.
#include <gtest/gtest.h>

#include <functional>

#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/webview.h>

#include "core/QLTApp.h"
#include "core/gui/QLTDialog.h"
#include "support/HttpTestServer.h"
#include "ui/gui/HtmlTestSupport.h"
#include "ui/gui/controls/HtmlCtrl.h"

using namespace quillet::test;

namespace {

// The middle of the element with the id, in screen coordinates, once the page has laid it out.
bool ElementCentre(CHtmlCtrl* html, const std::string& id, wxPoint& centre)
{
    wxString out;
    const wxString script = "(function(){var e=document.getElementById('" + id +
                            "'); if(!e) return ''; e.scrollIntoView(); var r=e.getBoundingClientRect();"
                            " return Math.round(r.left+r.width/2)+','+Math.round(r.top+r.height/2);})()";
    if (!html->GetWebView()->RunScript(script, &out) || !out.Contains(","))
        return false;
    long x = 0, y = 0;
    out.BeforeFirst(',').ToLong(&x);
    out.AfterFirst(',').ToLong(&y);
    centre = html->GetWebView()->ClientToScreen(wxPoint(static_cast<int>(x), static_cast<int>(y)));
    return true;
}

// Runs the dialog modally; once it is up, `act` runs inside its loop. A dialog still open after a
// generous bound is ended with -1.
int RunModal(CQLTDialog& dialog, const std::function<void()>& act)
{
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (dialog.IsModal())
            dialog.EndModal(-1);
    });
    guard.StartOnce(ScaledMs(90000));
    dialog.CallAfter(act);
    return dialog.ShowModal();
}

// Waits for the page text, then clicks the element with the id.
void ClickElement(CQLTDialog& dialog, const std::string& text, const std::string& id)
{
    CHtmlCtrl* html = dialog.GetHtmlCtrl();
    ASSERT_TRUE(WaitForPage(html, text)) << text;
    wxPoint centre;
    ASSERT_TRUE(PumpUntil([&] { return ElementCentre(html, id, centre); })) << id;
    wxUIActionSimulator mouse;
    mouse.MouseMove(centre);
    PumpFor(100);
    mouse.MouseClick();
}

} // namespace

TEST(QLTDialogInput, TheWelcomePageListsTheMediaTypesAndItsOKButtonCloses)
{
    CQLTApp app;
    CQLTDialog dialog;
    ASSERT_NE(dialog.GetHtmlCtrl(), nullptr);
    std::string text;
    int result = RunModal(dialog, [&] {
        ClickElement(dialog, "Welcome to Quillet", "ButtonOK");
        text = PageText(dialog.GetHtmlCtrl());
    });
    EXPECT_EQ(result, wxID_OK);
    for (const char* type : {"MP3 audio", "Ogg Vorbis audio", "MPEG-4 video (H.264)", "WebM video"})
        EXPECT_NE(text.find(type), std::string::npos) << type << "\n" << text;
}

TEST(QLTDialogInput, ButtonsCloseOnlyForPagesOfTheDialogsHost)
{
    CQLTApp app;
    HttpTestServer server;
    const std::vector<std::pair<std::string, std::string>> close = {{"Connection", "close"}};
    const std::string page = "<html><body><p>A page with buttons</p>"
                             "<button id=\"ButtonOK\" style=\"width:120px;height:40px\">OK</button>"
                             "<button id=\"ButtonCancel\" style=\"width:120px;height:40px\">Cancel</button>"
                             "</body></html>";
    server.Serve("/dialog", {.body = page, .contentType = "text/html", .headers = close});

    CQLTDialog cancel(server.Url("/dialog"));
    EXPECT_EQ(RunModal(cancel, [&] { ClickElement(cancel, "A page with buttons", "ButtonCancel"); }), wxID_CANCEL);

    // The same page under another host name than the dialog's URL: its OK closes nothing.
    const std::string other = "http://localhost:" + std::to_string(server.Port()) + "/dialog";
    CQLTDialog foreign(server.Url("/dialog"));
    bool stillOpen = false;
    int result = RunModal(foreign, [&] {
        foreign.GetHtmlCtrl()->Navigate(other);
        ASSERT_TRUE(WaitForPage(foreign.GetHtmlCtrl(), "A page with buttons", other));
        ClickElement(foreign, "A page with buttons", "ButtonOK");
        PumpFor(1000);
        stillOpen = foreign.IsModal();
        foreign.EndModal(wxID_ABORT);
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, wxID_ABORT);
}

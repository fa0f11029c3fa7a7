// Real clicks on links in the HTML controls: web and mail links open outside and the page stays;
// other links do nothing. The mouse is simulated, so this file runs alone on its display.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include "HtmlTestSupport.h"
#include "channels/Feed.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "ui/gui/frame/ContentView.h"
#include "ui/gui/controls/HtmlCtrl.h"

using namespace quillet::test;

TEST(HtmlLinkInput, ClickedLinksOpenOutsideOnlyForWebAndMailAddresses)
{
    RecordingOpener opener;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "links", wxPoint(0, 0), wxSize(500, 400));
    frame->SetSizer(new wxBoxSizer(wxVERTICAL));
    frame->CreateStatusBar();
    auto* base = new CHtmlCtrl;
    ASSERT_TRUE(base->Create(frame, wxID_ANY));
    auto* text = new CTextDisplayCtrl;
    ASSERT_TRUE(text->Create(frame, wxID_ANY));
    frame->GetSizer()->Add(base, 1, wxEXPAND);
    frame->GetSizer()->Add(text, 1, wxEXPAND);
    frame->Show();
    frame->Raise();
    ASSERT_TRUE(PumpUntil([&] { return frame->IsShownOnScreen(); }));

    struct Case {
        CHtmlCtrl* ctrl;
        const char* href;
        const char* target;
        bool opened;
    } cases[] = {
        {base, "http://example.test/page", "", true},
        {base, "https://example.test/new", "_blank", true},
        {text, "mailto:someone@example.test", "", true},
        {text, "http://example.test/from-text", "", true},
        {base, "javascript:document.title='x'", "", false},
        {base, "data:text/html,inside", "", false},
        {text, "file:///etc/hostname", "", false},
        {text, "data:text/html,inside", "_blank", false},
        {base, "#below", "", false}, // a jump inside the page is no navigation
    };
    size_t expectedLines = 0;
    int number = 0;
    for (const Case& c : cases) {
        const std::string base = "http://127.0.0.1:9/item";
        // Each page's link is numbered: the wait below is for this page, not the one it replaces.
        const std::string label = "the link " + std::to_string(++number);
        std::string page = std::string("<html><body style=\"margin:0\"><a href=\"") + c.href + "\" target=\"" +
                           c.target + "\" style=\"display:block;height:2000px;background:#ddd\">" + label +
                           "</a></body></html>";
        c.ctrl->LoadHTML(page, base);
        ASSERT_TRUE(WaitForPage(c.ctrl, label, base)) << c.href;
        wxUIActionSimulator mouse;
        // The pointer comes onto the new page's link from outside the control.
        // The control learns of the link under the pointer from a motion over the laid-out page, which
        // a busy web process may not have ready for the first one: come onto the link again until the
        // frame's status text shows the address found there. (On a busy machine the previous page's
        // status can arrive after it was cleared: a link that opens waits for its own address.)
        frame->SetStatusText("");
        auto hovered = [&] {
            const wxString status = frame->GetStatusBar()->GetStatusText();
            return c.opened ? status == c.href : !status.empty();
        };
        for (int i = 0; i < 10 && !hovered(); ++i) {
            mouse.MouseMove(frame->GetScreenPosition() - wxPoint(5, 5));
            PumpFor(50);
            mouse.MouseMove(c.ctrl->ClientToScreen(wxPoint(60, 40)));
            PumpUntil(hovered, 1500);
        }
        mouse.MouseClick();
        if (c.opened) {
            // The address under the mouse is the frame's status text.
            EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), c.href);
            ++expectedLines;
            std::string log = opener.WaitForLines(expectedLines);
            EXPECT_NE(log.find(std::string(c.href) + "\n"), std::string::npos) << c.href << "\n" << log;
        } else {
            PumpFor(700);
        }
        std::string log = opener.Log();
        EXPECT_EQ(static_cast<size_t>(std::count(log.begin(), log.end(), '\n')), expectedLines) << c.href;
        EXPECT_EQ(c.ctrl->GetLocationURL().substr(0, base.size()), base) << c.href;
        EXPECT_NE(PageText(c.ctrl).find("the link"), std::string::npos) << c.href;
    }
    frame->Destroy();
    PumpFor(100);
}

namespace {
class RecordingContentView : public CContentView {
public:
    std::vector<std::pair<std::string, std::string>> followed;

protected:
    void AddFollowedLink(const std::string& guid, const std::string& url) override { followed.emplace_back(guid, url); }
};
} // namespace

TEST(HtmlLinkInput, ALinkClickedInTheContentViewIsRecordedOnceAndOpensOutside)
{
    RecordingOpener opener;
    CQLTApp app;
    app.GetSettings().SetInt("ShowWebContent", 0);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "content", wxPoint(0, 0), wxSize(500, 400));
    frame->SetSizer(new wxBoxSizer(wxVERTICAL));
    RecordingContentView view;
    wxWindow* window = view.CreateViewWindow(frame);
    ASSERT_NE(window, nullptr);
    frame->GetSizer()->Add(window, 1, wxEXPAND);
    frame->Show();
    frame->Raise();

    CFeedItem item("http://127.0.0.1:9/feed.xml", "Channel", "guid-7", "http://127.0.0.1:9/item", "Title", "",
                   "<a href=\"http://example.test/more\" style=\"display:block;height:2000px\">read more</a>", "",
                   CTime(), 0);
    view.OnHint(HINT_SHOW_CONTENT_ITEM, &item);
    ASSERT_TRUE(WaitForPage(view.GetHtmlCtrl(), "read more"));
    PumpFor(300);
    wxUIActionSimulator mouse;
    mouse.MouseMove(window->ClientToScreen(wxPoint(60, 150)));
    PumpFor(200);
    mouse.MouseClick();
    EXPECT_EQ(opener.WaitForLines(1), "http://example.test/more\n");
    PumpUntil([&] { return !view.followed.empty(); });
    PumpFor(300); // a second record would come now
    ASSERT_EQ(view.followed.size(), 1u);
    EXPECT_EQ(view.followed[0], std::make_pair(std::string("guid-7"), std::string("http://example.test/more")));
    EXPECT_EQ(view.GetHtmlCtrl()->GetLocationURL(), "http://127.0.0.1:9/item");
    EXPECT_NE(PageText(view.GetHtmlCtrl()).find("read more"), std::string::npos);
    frame->Destroy();
    PumpFor(100);
}

// The "Channel Directory" view on a loopback directory, clicked with the simulated mouse: a
// subscribe button offers its channel once, a "queue" element does nothing, a link to another host
// opens outside while the directory stays, and a page of another host cannot offer anything. An
// account's stored hash never goes to a directory over plain http. Runs alone on its display.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include "HtmlTestSupport.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "ui/gui/frame/DirectoryView.h"

using namespace quillet::test;

namespace {

class DirectoryViewInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string elsewhere = "http://localhost:" + std::to_string(m_server.Port()) + "/elsewhere";
        const std::string page =
            "<html><body style=\"margin:0\">"
            "<a href=\"/feeds/one.xml\"><span class=\"subscribe_button\" style=\"" + Box(0) + "\">Subscribe</span></a>"
            "<a href=\"/feeds/two.xml\"><span class=\"queue\" style=\"" + Box(100) + "\">Queue</span></a>"
            "<a href=\"" + elsewhere + "\" style=\"" + Box(200) + "\">Elsewhere</a>"
            "</body></html>";
        m_server.Serve("/dir", {.body = page, .contentType = "text/html", .headers = m_close});
        m_server.Serve("/feeds/one.xml", {.body = "<rss/>", .contentType = "text/xml", .headers = m_close});
        m_server.Serve("/feeds/two.xml", {.body = "<rss/>", .contentType = "text/xml", .headers = m_close});
        // An account: its stored hash must not travel to a directory over plain http.
        m_app.GetSettings().SetString("QuilletUserID", "someone");
        m_app.GetSettings().SetString("QuilletPassword", "0123456789abcdef0123456789abcdef01234567");
        m_app.GetSettings().m_directoryURL = m_server.Url("/dir");

        m_frame = new wxFrame(nullptr, wxID_ANY, "directory", wxPoint(0, 0), wxSize(500, 500));
        m_frame->SetSizer(new wxBoxSizer(wxVERTICAL));
        m_frame->CreateStatusBar();
        m_recorder = new HintRecorderView;
        ASSERT_TRUE(CQLTView::Attach(m_recorder, m_doc, m_frame));
        m_frame->GetSizer()->Hide(m_recorder->GetViewWindow()); // the directory takes the whole frame
        m_view = new CDirectoryView;
        if (!CQLTView::Attach(m_view, m_doc, m_frame)) {
            m_view = nullptr;
            FAIL() << "no web view";
        }
        m_frame->Show();
        m_frame->Raise();
        ASSERT_TRUE(PumpUntil([&] { return m_frame->IsShownOnScreen(); }));
    }
    void TearDown() override
    {
        delete m_view;
        delete m_recorder;
        m_frame->Destroy();
        PumpFor(100);
    }
    static std::string Box(int top)
    {
        return "position:absolute;left:0;top:" + std::to_string(top) + "px;width:300px;height:80px;background:#cdc";
    }
    CHtmlCtrl* Html() const { return m_view->GetHtmlCtrl(); }
    // Brings the pointer onto the element whose link (its own or its parent's) is `link`: the status
    // text shows that link once the page under the pointer is laid out.
    void PointAt(int top, const std::string& link)
    {
        wxUIActionSimulator mouse;
        auto hovered = [&] { return m_frame->GetStatusBar()->GetStatusText() == link; };
        m_frame->SetStatusText("");
        for (int i = 0; i < 10 && !hovered(); ++i) {
            mouse.MouseMove(m_frame->GetScreenPosition() - wxPoint(5, 5));
            PumpFor(50);
            mouse.MouseMove(Html()->ClientToScreen(wxPoint(150, top + 40)));
            PumpUntil(hovered, 1500);
        }
        EXPECT_TRUE(hovered()) << link;
    }
    void Click() { wxUIActionSimulator().MouseClick(); }

    CQLTApp m_app;
    HttpTestServer m_server;
    const std::vector<std::pair<std::string, std::string>> m_close = {{"Connection", "close"}};
    CQLTDoc* m_doc = new CQLTDoc; // deletes itself with its last view
    HintRecorderView* m_recorder = nullptr;
    CDirectoryView* m_view = nullptr;
    wxFrame* m_frame = nullptr;
};

} // namespace

TEST_F(DirectoryViewInputTest, ASubscribeClickOffersItsChannelOnceAndOtherClicksLeaveTheDirectory)
{
    RecordingOpener opener;
    const std::string directory = m_server.Url("/dir");
    ASSERT_TRUE(WaitForPage(Html(), "Subscribe", directory));
    // Over plain http the directory opens without signing in.
    EXPECT_EQ(m_server.Hits("/dir/login.php"), 0);
    EXPECT_EQ(m_server.LastRequest("/dir").method, "GET");
    EXPECT_EQ(m_server.LastRequest("/dir").body, "");

    PointAt(0, m_server.Url("/feeds/one.xml"));
    Click();
    ASSERT_TRUE(PumpUntil([&] { return !m_recorder->Urls().empty(); }));
    PumpFor(500); // a second offer of the same click would come now
    EXPECT_EQ(m_recorder->Urls(), std::vector<std::string>{m_server.Url("/feeds/one.xml")});
    EXPECT_EQ(m_server.Hits("/feeds/one.xml"), 0) << "the click's own navigation is cancelled";
    EXPECT_EQ(Html()->GetLocationURL(), directory);

    // A "queue" element changes nothing.
    PointAt(100, m_server.Url("/feeds/two.xml"));
    Click();
    PumpFor(700);
    EXPECT_EQ(m_recorder->Urls().size(), 1u);
    EXPECT_EQ(m_server.Hits("/feeds/two.xml"), 0);
    EXPECT_EQ(Html()->GetLocationURL(), directory);

    // A link to another host opens in the user's browser; the directory stays.
    const std::string elsewhere = "http://localhost:" + std::to_string(m_server.Port()) + "/elsewhere";
    PointAt(200, elsewhere);
    Click();
    EXPECT_EQ(opener.WaitForLines(1), elsewhere + "\n");
    EXPECT_EQ(Html()->GetLocationURL(), directory);
    EXPECT_EQ(m_server.Hits("/elsewhere"), 0);
    EXPECT_EQ(m_recorder->Urls().size(), 1u);
}

TEST_F(DirectoryViewInputTest, APageOfAnotherHostCannotOfferAChannel)
{
    const std::string directory = m_server.Url("/dir");
    ASSERT_TRUE(WaitForPage(Html(), "Subscribe", directory));
    // The same page, served under another host name.
    const std::string other = "http://localhost:" + std::to_string(m_server.Port()) + "/dir";
    Html()->Navigate(other);
    ASSERT_TRUE(WaitForPage(Html(), "Subscribe", other));
    PointAt(0, "http://localhost:" + std::to_string(m_server.Port()) + "/feeds/one.xml");
    Click();
    PumpFor(1000);
    EXPECT_TRUE(m_recorder->Urls().empty());
    EXPECT_EQ(m_server.Hits("/feeds/one.xml"), 0) << "the user script still cancels the click";

    // Back on the directory's host the same click offers the channel.
    m_view->ShowFirstPage();
    ASSERT_TRUE(WaitForPage(Html(), "Subscribe", directory));
    PointAt(0, m_server.Url("/feeds/one.xml"));
    Click();
    ASSERT_TRUE(PumpUntil([&] { return !m_recorder->Urls().empty(); }));
    EXPECT_EQ(m_recorder->Urls(), std::vector<std::string>{m_server.Url("/feeds/one.xml")});
}

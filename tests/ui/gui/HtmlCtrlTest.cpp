// The HTML controls on a real web view: pages set and read back, scripts off where the flags say,
// the navigation policy for links and for what pages do by themselves, and the header bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include "HtmlTestSupport.h"
#include "support/HttpTestServer.h"
#include "ui/gui/controls/HtmlCtrl.h"

using namespace quillet::test;

namespace {

std::vector<std::string> SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Exposes the status text of the base control (what the page wants in the status bar).
class StatusProbe : public CHtmlCtrl {
public:
    void Status(const std::string& text) { OnStatusTextChange(text); }
};

// Exposes the navigation policy of a control class.
template <class Base> class PolicyProbe : public Base {
public:
    bool Decide(const std::string& url, bool followedLink, const std::string& target = {})
    {
        return this->OnBeforeNavigate2(url, target, followedLink);
    }
};

class HtmlCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_frame = new wxFrame(nullptr, wxID_ANY, "html", wxDefaultPosition, wxSize(640, 480));
        m_frame->SetSizer(new wxBoxSizer(wxVERTICAL));
        m_frame->Show();
    }
    void TearDown() override
    {
        m_frame->Destroy();
        PumpFor(100);
    }
    template <class Ctrl> Ctrl* Make()
    {
        auto* ctrl = new Ctrl;
        EXPECT_TRUE(ctrl->Create(m_frame, wxID_ANY));
        m_frame->GetSizer()->Add(ctrl, 1, wxEXPAND);
        m_frame->Layout();
        return ctrl;
    }
    // Loads the page and waits until it has loaded with its text at its address.
    static bool Show(CHtmlCtrl* ctrl, const std::string& html, const std::string& base, const std::string& text)
    {
        ctrl->LoadHTML(html, base);
        return WaitForPage(ctrl, text, base.empty() ? "about:blank" : base);
    }

    wxFrame* m_frame = nullptr;
};

} // namespace

TEST_F(HtmlCtrlTest, PageIsShownAndScriptsRunOnlyWhereTheFlagsAllowThem)
{
    const std::string page = "<html><head><title>before</title>"
                             "<script>document.title = 'scripted';</script></head>"
                             "<body><p>Hello item \xc3\xa9t\xc3\xa9</p>"
                             "<script>document.write('<p>written by script</p>');</script></body></html>";
    auto* text = Make<CTextDisplayCtrl>();
    auto* plain = Make<CHtmlCtrl>();
    EXPECT_TRUE(text->GetHostFlags() & HTMLCTRL_NO_SCRIPTS);
    EXPECT_FALSE(plain->GetHostFlags() & HTMLCTRL_NO_SCRIPTS);

    ASSERT_TRUE(Show(text, page, "http://127.0.0.1:9/item", "Hello item \xc3\xa9t\xc3\xa9"));
    ASSERT_TRUE(Show(plain, page, "http://127.0.0.1:9/item", "Hello item"));
    // The title reaches the program by another way than the page text: wait for each view's.
    EXPECT_TRUE(PumpUntil([&] { return text->GetWebView()->GetCurrentTitle() != ""; }));
    EXPECT_TRUE(PumpUntil([&] { return plain->GetWebView()->GetCurrentTitle() == "scripted"; }));

    EXPECT_EQ(text->GetWebView()->GetCurrentTitle(), "before");
    EXPECT_EQ(PageText(text).find("written by script"), std::string::npos) << PageText(text);
    EXPECT_EQ(text->GetLocationURL(), "http://127.0.0.1:9/item");
    // The same page in a control with scripts on shows that the page's scripts would have run.
    EXPECT_EQ(plain->GetWebView()->GetCurrentTitle(), "scripted");
    EXPECT_NE(PageText(plain).find("written by script"), std::string::npos);

    // Turning the flag on later applies to the next page.
    plain->SetHostFlags(HTMLCTRL_TEXT_DISPLAY_FLAGS);
    ASSERT_TRUE(Show(plain, "<title>t2</title><script>document.title='s2'</script><p>second</p>", "", "second"));
    EXPECT_TRUE(PumpUntil([&] {
        const wxString title = plain->GetWebView()->GetCurrentTitle();
        return !title.empty() && title != "scripted"; // cleared when the page commits, then set
    }));
    EXPECT_EQ(plain->GetWebView()->GetCurrentTitle(), "t2");
    EXPECT_EQ(plain->GetLocationURL(), "about:blank");
}

TEST_F(HtmlCtrlTest, FollowedLinksGoOutsideOnlyForWebAndMailAddresses)
{
    RecordingOpener opener;
    auto* base = Make<PolicyProbe<CHtmlCtrl>>();
    auto* text = Make<PolicyProbe<CTextDisplayCtrl>>();
    auto* header = Make<PolicyProbe<CHeaderHtmlCtrl>>();
    struct Case {
        const char* url;
        bool opened;
    } cases[] = {
        {"http://example.test/a?x=1&y=$(id)", true},
        {"https://example.test/b", true},
        {"mailto:someone@example.test", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"data:text/html,<b>x</b>", false},
        {"ftp://example.test/c", false},
        {"about:config", false},
        {"http:/no-host", false},
    };
    std::string expected;
    for (const Case& c : cases) {
        // Refused inside, whether or not it goes outside.
        EXPECT_TRUE(base->Decide(c.url, true)) << c.url;
        EXPECT_TRUE(text->Decide(c.url, true, "_blank")) << c.url;
        if (c.opened)
            expected += std::string(c.url) + "\n" + c.url + "\n";
    }
    // What a page does by itself (a refresh, a frame, a form) never goes outside.
    EXPECT_TRUE(base->Decide("http://example.test/refresh", false));
    EXPECT_TRUE(text->Decide("http://example.test/refresh", false));
    // "about:blank" stays inside; the header keeps everything inside.
    EXPECT_FALSE(base->Decide("about:blank", true));
    EXPECT_FALSE(text->Decide("about:blank", true));
    EXPECT_FALSE(header->Decide("http://example.test/header-link", true));
    // With navigation allowed the base control keeps everything inside.
    base->SetAllowNavigation(true);
    EXPECT_FALSE(base->Decide("http://example.test/inside", true));

    EXPECT_EQ(SortedLines(opener.WaitForLines(6)), SortedLines(expected));
    EXPECT_TRUE(IsExternalLinkURL("HTTPS://example.test"));
    EXPECT_FALSE(IsExternalLinkURL("mailto:"));
}

TEST_F(HtmlCtrlTest, PagesThatNavigateByThemselvesStayPutButRedirectsOfOwnLoadsAreFollowed)
{
    RecordingOpener opener;
    HttpTestServer server;
    // The web view keeps connections open: closing them lets the server stop at once.
    const std::vector<std::pair<std::string, std::string>> close = {{"Connection", "close"}};
    server.Serve("/target", {.body = "<p>target page</p>", .contentType = "text/html", .headers = close});
    server.Serve("/image.png", {.body = "not really a png", .contentType = "image/png", .headers = close});
    server.Serve("/old", {.status = 302, .headers = close, .location = "/target"});
    auto* text = Make<CTextDisplayCtrl>();

    // A refresh to another page and a frame: neither loads, nothing goes outside; images load.
    std::string page = "<html><head><meta http-equiv=\"refresh\" content=\"0;url=" + server.Url("/target") +
                       "\"></head><body><p>stays here</p><img src=\"/image.png\">"
                       "<iframe src=\"data:text/html,framed\"></iframe></body></html>";
    ASSERT_TRUE(Show(text, page, server.Url("/item"), "stays here"));
    ASSERT_TRUE(PumpUntil([&] { return server.Hits("/image.png") > 0; }));
    PumpFor(1000); // time for a refresh the page should not make
    EXPECT_EQ(server.Hits("/image.png"), 1) << "the page's relative image resolves against the base";
    EXPECT_EQ(server.Hits("/target"), 0);
    EXPECT_EQ(text->GetLocationURL(), server.Url("/item"));
    EXPECT_EQ(opener.Log(), "");

    // The program's own load of an address follows the server's redirect.
    text->Navigate(server.Url("/old"));
    EXPECT_TRUE(WaitForPage(text, "target page"));
    EXPECT_EQ(text->GetLocationURL(), server.Url("/target"));
    EXPECT_EQ(opener.Log(), "");
}

TEST_F(HtmlCtrlTest, HeaderBarShowsItsPageAtTheStyleSheetHeight)
{
    TempDir dir;
    WriteFile(dir / "header.html", "<html><body><p>Header text</p><img src=\"logo.png\"></body></html>");
    auto* bar = new CHeaderBar;
    ASSERT_TRUE(bar->Create(m_frame, wxID_ANY, (dir / "header.html").string(), 25));
    m_frame->GetSizer()->Insert(0, bar, 0, wxEXPAND);
    auto* empty = new CHeaderBar;
    ASSERT_TRUE(empty->Create(m_frame, wxID_ANY, "", 0));
    m_frame->GetSizer()->Add(empty, 0, wxEXPAND);
    m_frame->Layout();

    std::string address = "file://" + (dir / "header.html").string();
    EXPECT_TRUE(WaitForPage(bar->GetHeaderCtrl(), "Header text", address));
    EXPECT_EQ(bar->GetSize().GetHeight(), 25);
    EXPECT_GT(bar->GetSize().GetWidth(), 0);
    EXPECT_TRUE(bar->GetHeaderCtrl()->GetHostFlags() & HTMLCTRL_NO_SCROLL_BARS);
    EXPECT_FALSE(empty->IsShown());
    EXPECT_EQ(empty->GetBestSize().GetHeight(), 0);
}

// The status text goes to the frame that holds the control: the frame itself, or the frame that
// owns the dialog the control sits in (as in the tip dialog); a dialog of no frame shows it nowhere.
TEST_F(HtmlCtrlTest, StatusTextGoesToTheFrameThatHoldsTheControl)
{
    m_frame->CreateStatusBar();
    auto* inFrame = Make<StatusProbe>();
    inFrame->Status("in the frame");
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(), "in the frame");
    // A link's address is read there without its log-in.
    inFrame->Status("http://bob:hunter2@127.0.0.1:9/notes.html");
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(), "http://127.0.0.1:9/notes.html");

    for (wxWindow* owner : {static_cast<wxWindow*>(m_frame), static_cast<wxWindow*>(nullptr)}) {
        SCOPED_TRACE(owner ? "owned dialog" : "dialog of no frame");
        m_frame->SetStatusText("before");
        auto* dialog = new wxDialog(owner, wxID_ANY, "tip", wxDefaultPosition, wxSize(320, 200));
        auto* ctrl = new StatusProbe;
        ASSERT_TRUE(ctrl->Create(dialog, wxID_ANY));
        dialog->Show();
        ctrl->Status("http://127.0.0.1:9/hovered");
        EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(), owner ? "http://127.0.0.1:9/hovered" : "before");
        dialog->Destroy();
        PumpFor(50);
    }
}

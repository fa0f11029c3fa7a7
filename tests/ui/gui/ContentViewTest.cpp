// The content view of a document on a real web view: the item's page built from its texts (offline,
// or with web content off) or its own web page (online), scripts off, the style sheet setting, and
// the document's hints that show an item or clear the page.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include "HtmlTestSupport.h"
#include "channels/Feed.h"
#include "core/MainWindowMessages.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/gui/QLTDoc.h"
#include "platform/OnlineState.h"
#include "support/HttpTestServer.h"
#include "ui/gui/frame/ContentView.h"

using namespace quillet::test;

namespace {

class ContentViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_frame = new wxFrame(nullptr, wxID_ANY, "content", wxDefaultPosition, wxSize(640, 480));
        m_frame->SetSizer(new wxBoxSizer(wxVERTICAL));
        m_view = new CContentView;
        if (!CQLTView::Attach(m_view, m_doc, m_frame)) {
            m_view = nullptr; // deleted by the failed attach
            FAIL() << "no web view";
        }
        m_frame->Show();
        ASSERT_TRUE(WaitFor("", "about:blank"));
        COnlineState::SetOverride(true);
        m_server.Serve("/page", {.body = "<html><body><p>the item's web page</p></body></html>",
                                 .contentType = "text/html", .headers = m_close});
        m_server.Serve("/song.mp3", {.body = "ID3", .contentType = "audio/mpeg", .headers = m_close});
    }
    void TearDown() override
    {
        COnlineState::SetOverride(std::nullopt);
        delete m_view;
        m_frame->Destroy();
        PumpFor(100);
    }
    // The document's update hint, as every view of it receives it.
    void Hint(unsigned hint, void* object) { m_doc->UpdateAllViews(nullptr, hint, object); }
    std::string Text() const { return PageText(m_view->GetHtmlCtrl()); }
    std::string Location() const { return m_view->GetHtmlCtrl()->GetLocationURL(); }
    // Waits until the page holds `text` at `address` and has loaded.
    bool WaitFor(const std::string& text, const std::string& address)
    {
        return WaitForPage(m_view->GetHtmlCtrl(), text, address);
    }
    std::unique_ptr<CFeedItem> MakeItem(const std::string& link)
    {
        auto item = std::make_unique<CFeedItem>(m_server.Url("/feed.xml"), "Channel \xe2\x98\x85 One",
                                                "guid-1", link, "Item & title", "", "", "", CTime(), 0);
        item->Description = "<b>Described</b> text<script>document.write('scripted text')</script>"
                            "<script>document.title = 'scripted'</script>";
        return item;
    }

    CQLTApp m_app;
    HttpTestServer m_server;
    const std::vector<std::pair<std::string, std::string>> m_close = {{"Connection", "close"}};
    CQLTDoc* m_doc = new CQLTDoc;   // deletes itself with its last view
    CContentView* m_view = nullptr; // deleted before the frame; its window goes with it
    wxFrame* m_frame = nullptr;
};

} // namespace

TEST_F(ContentViewTest, WithoutWebContentTheItemPageIsBuiltFromItsTextsWithScriptsOff)
{
    m_app.GetSettings().SetInt("ShowWebContent", 0);
    auto item = MakeItem(m_server.Url("/page"));
    Hint(HINT_SHOW_CONTENT_ITEM, item.get());
    ASSERT_TRUE(WaitFor("Described text", m_server.Url("/page")));
    EXPECT_NE(Text().find("Channel \xe2\x98\x85 One"), std::string::npos);
    EXPECT_NE(Text().find("Item & title"), std::string::npos);
    EXPECT_EQ(Text().find("scripted"), std::string::npos) << Text();
    EXPECT_NE(m_view->GetHtmlCtrl()->GetWebView()->GetCurrentTitle(), "scripted");
    EXPECT_EQ(m_view->GetItemGUID(), "guid-1");
    EXPECT_EQ(m_view->GetShownURL(), "");
    EXPECT_EQ(m_server.Hits("/page"), 0) << "the link is only the base of the built page";

    // The full content wins over the description; offline gives the same built page.
    m_app.GetSettings().SetInt("ShowWebContent", 1);
    COnlineState::SetOverride(false);
    item->Content = "<p>Full content</p>";
    Hint(HINT_SHOW_CONTENT_ITEM, item.get());
    ASSERT_TRUE(WaitFor("Full content", m_server.Url("/page")));
    EXPECT_EQ(Text().find("Described"), std::string::npos);

    // An item with nothing to show leaves the page as it was.
    auto empty = MakeItem("");
    empty->Description.clear();
    Hint(HINT_SHOW_CONTENT_ITEM, empty.get());
    PumpFor(300);
    EXPECT_NE(Text().find("Full content"), std::string::npos);
}

TEST_F(ContentViewTest, OnlineTheItemsWebPageIsShownButAMediaLinkLeavesThePage)
{
    auto item = MakeItem(m_server.Url("/page"));
    Hint(HINT_SHOW_CONTENT_ITEM, item.get());
    ASSERT_TRUE(WaitFor("the item's web page", m_server.Url("/page")));
    EXPECT_EQ(m_view->GetShownURL(), m_server.Url("/page"));

    auto song = MakeItem(m_server.Url("/song.mp3"));
    song->ItemGUID = "guid-song";
    Hint(HINT_SHOW_CONTENT_ITEM, song.get());
    PumpFor(500);
    EXPECT_EQ(Location(), m_server.Url("/page"));
    EXPECT_EQ(m_server.Hits("/song.mp3"), 0);
    EXPECT_EQ(m_view->GetItemGUID(), "guid-song");

    // Without a link the online page is built with headings.
    auto text = MakeItem("");
    Hint(HINT_SHOW_CONTENT_ITEM, text.get());
    ASSERT_TRUE(WaitFor("Described text", m_server.Url("/feed.xml")));
    EXPECT_EQ(m_view->GetShownURL(), "");
}

TEST_F(ContentViewTest, SelectingAChannelSearchOrTagClearsThePage)
{
    m_app.GetSettings().SetInt("ShowWebContent", 0);
    auto item = MakeItem(m_server.Url("/page"));
    for (unsigned hint : {PANE_CHANNEL, PANE_SEARCH, PANE_TAG}) {
        Hint(HINT_SHOW_CONTENT_ITEM, item.get());
        ASSERT_TRUE(WaitFor("Described text", m_server.Url("/page"))) << hint;
        Hint(10003, item.get()); // not the view's
        Hint(PANE_LIBRARY, nullptr);
        PumpFor(200);
        EXPECT_EQ(Location(), m_server.Url("/page")) << hint;
        Hint(hint, nullptr);
        EXPECT_TRUE(PumpUntil([&] { return Text().find("Described") == std::string::npos && Location() == "about:blank"; }))
            << hint;
    }
}

TEST_F(ContentViewTest, AStyleSheetSettingReplacesTheBuiltInStyle)
{
    TempDir dir;
    WriteFile(dir / "content.css", ".itemTitle { display: none; }");
    auto item = MakeItem("");
    std::string builtIn = CContentView::BuildItemPage(*item, "", false);
    EXPECT_NE(builtIn.find("<style type=\"text/css\"> h4 {font-family: tahoma}"), std::string::npos);
    EXPECT_NE(builtIn.find("<p class=\"channelTitle\">Channel"), std::string::npos);
    EXPECT_NE(CContentView::BuildItemPage(*item, "", true).find("<h3 class=\"channelTitle\">Channel"), std::string::npos);

    std::string path = (dir / "content.css").string();
    // A local sheet is read into the page (a page with a web base may not load local files).
    for (const std::string& setting : {path, "file://" + path}) {
        std::string local = CContentView::BuildItemPage(*item, setting, false);
        EXPECT_NE(local.find("<style type=\"text/css\">.itemTitle { display: none; }</style>"), std::string::npos) << local;
        EXPECT_EQ(local.find("tahoma"), std::string::npos);
    }
    EXPECT_NE(CContentView::BuildItemPage(*item, "http://h.test/a.css?x=1&y=\"2\"", false)
                  .find("<link href=\"http://h.test/a.css?x=1&amp;y=&quot;2&quot;\""),
              std::string::npos);

    // The sheet applies to the shown page: it hides the item's title.
    m_app.GetSettings().SetInt("ShowWebContent", 0);
    m_app.GetSettings().SetString("ContentStyleSheet", path);
    Hint(HINT_SHOW_CONTENT_ITEM, item.get());
    ASSERT_TRUE(WaitFor("Described text", m_server.Url("/feed.xml")));
    EXPECT_TRUE(PumpUntil([&] { return Text().find("Item & title") == std::string::npos; })) << Text();
}

// Searches and tags in the running program, driven by the keyboard and the mouse: a word typed into
// the tool bar's search box in local mode lists the matching items of two loopback channels and adds
// the search to the search list, from which Delete removes it (several selected searches all go); a
// query the parser rejects asks about an error report, lists nothing, and the next query still lists;
// Tag This! on an item sends the typed tag to a loopback service, and the tag's channel appears in
// the tag navigator with its item; with the service unreachable, Tag This! on two items shows one
// box for the whole command, in front of the main window (whose box it is), answered by a click.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include "channels/Feed.h"
#include "channels/SearchLoadTask.h"
#include "channels/FeedManager.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "core/XMLDoc.h"
#include "platform/OnlineState.h"
#include "services/QLTWebService.h"
#include "support/DialogInput.h"
#include "support/GuiPump.h"
#include "support/HttpTestServer.h"
#include "support/MenuInput.h"
#include "support/MessageBoxInput.h"
#include "support/RunningProgram.h"
#include "support/SqlExec.h"
#include "support/ToolTipInput.h"
#include "support/WindowShot.h"
#include "ui/gui/dialogs/SmallDialogs.h"
#include "ui/gui/dialogs/TagListDialog.h"
#include "ui/gui/frame/SearchCtrl.h"
#include "ui/gui/lists/FeedItemListView.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/gui/lists/SearchListView.h"
#include "ui/gui/lists/TagNavigatorView.h"
#include "ui/gui/tree/ShortcutBarView.h"

using namespace quillet::test;

namespace {

const std::string kSuccess = "<?xml version=\"1.0\"?><methodResponse><params><param><value><boolean>1</boolean>"
                             "</value></param></params></methodResponse>";

// A port on 127.0.0.1 that refuses connections: bound for the test's length, never listening.
class RefusingPort {
public:
    RefusingPort()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~RefusingPort()
    {
        if (m_socket >= 0)
            close(m_socket);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int Port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

std::string Channel(const std::string& title, const std::vector<std::pair<std::string, std::string>>& items)
{
    std::string rss = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + title +
                      "</title><link>http://l/</link>";
    for (const auto& [guid, text] : items)
        rss += "<item><title>" + text + "</title><guid>" + guid + "</guid><description>" + text +
               " in detail.</description></item>";
    return rss + "</channel></rss>";
}

class SearchTagInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        COnlineState::SetOverride(true);
        ASSERT_TRUE(m_program.Start());
        ASSERT_TRUE(m_program.Finish());
        bar = dynamic_cast<CShortcutBarView*>(Frame()->GetPaneView(PANE_ID_CHANNELS));
        ASSERT_NE(bar, nullptr);
        box = dynamic_cast<CSearchCtrl*>(wxWindow::FindWindowById(ID_SEARCH_BOX, Frame()));
        ASSERT_NE(box, nullptr) << "the search box is in the tool bar";
        Frame()->Raise();
    }
    void TearDown() override
    {
        m_program.Stop();
        COnlineState::SetOverride(std::nullopt);
    }
    CQLTDoc& Doc() { return *m_program.Doc(); }
    CMainFrame* Frame() { return m_program.Frame(); }
    CFeedItemListView* Items() { return dynamic_cast<CFeedItemListView*>(Frame()->GetPaneView(PANE_ID_CONTENT)); }
    CSearchListView* Searches() { return dynamic_cast<CSearchListView*>(bar->GetItemView(ID_SHORTCUT_SEARCH)); }
    CTagNavigatorView* Tags() { return dynamic_cast<CTagNavigatorView*>(bar->GetItemView(ID_SHORTCUT_TAGS)); }

    // A subscribed channel served on 127.0.0.1, refreshed until its items are stored (and indexed).
    std::string Subscribe(const std::string& path, const std::string& rss, int items)
    {
        m_server.Serve(path, {.body = rss, .contentType = "text/xml"});
        const std::string url = m_server.Url(path);
        ExecSql(GetThreadDatabase(), "INSERT INTO Feed (FeedURL, FeedLink, Title, Flags) VALUES(?, ?, ?, ?)", url, url,
                path, static_cast<int32_t>(FEED_SUBSCRIBED));
        Doc().RefreshFeed(url, 1);
        EXPECT_TRUE(PumpUntil([&] {
            return QueryValue<int32_t>(GetThreadDatabase(), "SELECT COUNT(*) FROM Item WHERE FeedURL = ?", 0, url) ==
                   items;
        }));
        // The load's last message has reached the window (the lists shown have heard of it).
        EXPECT_TRUE(PumpUntil([&] { return Doc().GetFeedState(url) == 0; }));
        return url;
    }
    // The online service of the user "bob" at the address.
    static void UseService(const std::string& apiURL)
    {
        CQLTSettings& settings = GetQLTApp()->GetSettings();
        settings.SetString("APIURL", apiURL);
        settings.Load();
        settings.SetString("QuilletUserID", "bob");
        settings.SetString("QuilletPassword", "2FD4E1C67A2D28FCED849EE1BB76E7391B93EB12");
    }
    // The channel "Show" of two items, subscribed and chosen, and its item "s1" chosen with a click in
    // the item list; the list.
    CFeedItemListView* ChooseFirstShowItem(std::string& url)
    {
        url = Subscribe("/show.xml", Channel("Show", {{"s1", "Morning coffee tasting"}, {"s2", "Tea"}}), 2);
        Doc().SelectFeed(nullptr, url);
        CFeedItemListView* view = Items();
        CFeedItemRecord* row = view ? view->FindItemRow(url, "s1") : nullptr;
        if (!row) {
            ADD_FAILURE() << "no row for the item";
            return nullptr;
        }
        // The pointer may still rest where an earlier test left it, over the same spot of a window
        // that was made since: it comes from elsewhere, so that the list sees it arrive.
        wxUIActionSimulator().MouseMove(Frame()->GetScreenPosition() + wxPoint(5, 5));
        PumpFor(100);
        ClickItemRow(view, row, false);
        if (!PumpUntil([&] { return view->GetSelectedItems() == std::vector<CFeedItem*>{row->GetItem()}; })) {
            ADD_FAILURE() << "the click did not choose the item; chosen " << view->GetSelectedItems().size();
            return nullptr;
        }
        return view;
    }
    // Types the text into the search box and presses Enter, as a person does.
    void TypeSearch(const std::string& text)
    {
        ClickOn(box, 20);
        ASSERT_TRUE(PumpUntil([&] {
            wxWindow* focus = wxWindow::FindFocus();
            return focus && (focus == box || focus->GetParent() == box);
        })) << "the box takes the focus";
        wxUIActionSimulator input;
        input.Char('a', wxMOD_CONTROL);
        PumpFor(50);
        input.Text(text.c_str());
        ASSERT_TRUE(PumpUntil([&] { return box->GetValue().utf8_string() == text; })) << box->GetValue();
        input.Char(WXK_RETURN);
    }
    // Chooses a mode in the drop-down menu of the search button with the mouse: a click on the
    // button's arrow opens the menu (its own event loop runs while it is open), a click on the item
    // chooses it.
    void ChooseMode(const char* label)
    {
        auto* bar = dynamic_cast<wxToolBar*>(box->GetParent());
        ASSERT_NE(bar, nullptr);
        GtkWidget* toolbar = bar->GetHandle(); // the event box around the GTK tool bar
        if (!GTK_IS_TOOLBAR(toolbar))
            toolbar = gtk_bin_get_child(GTK_BIN(toolbar));
        ASSERT_TRUE(GTK_IS_TOOLBAR(toolbar));
        // The "Search" button: its box holds the button and the arrow.
        GtkToolItem* tool = gtk_toolbar_get_nth_item(GTK_TOOLBAR(toolbar), bar->GetToolPos(ID_SEARCH));
        ASSERT_NE(tool, nullptr);
        GtkWidget* arrow = nullptr;
        GList* parts = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(tool))));
        for (GList* part = parts; part; part = part->next)
            arrow = GTK_WIDGET(part->data);
        g_list_free(parts);
        ASSERT_TRUE(arrow && GTK_IS_TOGGLE_BUTTON(arrow));
        ASSERT_TRUE(gtk_widget_get_mapped(arrow)) << "the arrow is on the bar (not in its overflow)";
        wxMenu* menu = bar->FindById(ID_SEARCH)->GetDropdownMenu();
        wxMenuItem* item = menu->FindItem(menu->FindItem(label));
        ASSERT_NE(item, nullptr) << label;
        ASSERT_TRUE(ChooseMenuEntry(arrow, item)) << "the menu opened";
    }
    // The mouse on the middle of the row's title cell in the item list, then one click or two.
    static void ClickItemRow(CFeedItemListView* view, CFeedItemRecord* row, bool twice)
    {
        CXTPReportControlEx* ctrl = view->GetReportCtrl();
        ASSERT_TRUE(PumpUntil([&] { return ctrl->IsShownOnScreen() && ctrl->GetColumn(1)->GetWidth() > 1; }));
        const wxRect rect = ctrl->GetItemRect(CReportDataModel::ItemOf(row), ctrl->GetColumn(1));
        wxUIActionSimulator input;
        input.MouseMove(
            ctrl->GetMainWindow()->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2)));
        PumpFor(200);
        if (twice)
            input.MouseDblClick();
        else
            input.MouseClick();
    }
    std::vector<std::string> ListedTitles()
    {
        std::vector<std::string> titles;
        if (CFeedItemListView* view = Items())
            for (CReportRecord* row : view->GetShownRows())
                if (CFeedItem* item = CFeedItemList::ItemOf(row); item && !row->GetParentRecord())
                    titles.push_back(item->Title);
        std::sort(titles.begin(), titles.end());
        return titles;
    }
    std::vector<std::string> SearchRows()
    {
        std::vector<std::string> rows;
        for (CSearchFeed* search : Searches()->GetShownSearches())
            rows.push_back(search->Query);
        return rows;
    }

    RunningProgram m_program;
    HttpTestServer m_server;
    CShortcutBarView* bar = nullptr;
    CSearchCtrl* box = nullptr;
};

} // namespace

TEST_F(SearchTagInputTest, ALocalSearchListsTheMatchingItemsAndDeleteRemovesIt)
{
    Subscribe("/radio.xml", Channel("Radio", {{"r1", "Coffee hour"}, {"r2", "Weather"}}), 2);
    Subscribe("/show.xml", Channel("Show", {{"s1", "Morning coffee tasting"}, {"s2", "Tea time"}}), 2);
    ASSERT_NE(Searches(), nullptr);
    ChooseMode("Local Search");
    ASSERT_TRUE(PumpUntil([&] { return box->GetMode() == SEARCH_MODE_LOCAL; })) << "the menu chose the mode";

    TypeSearch("  coffee ");
    ASSERT_TRUE(PumpUntil([&] { return ListedTitles().size() == 2; }))
        << "the hits are listed; history " << box->GetHistory().GetEntries().size() << " rows " << SearchRows().size()
        << " caption " << Frame()->GetPaneManager().GetPane("pane2042").caption << " listed " << ListedTitles().size();
    EXPECT_EQ(ListedTitles(), (std::vector<std::string>{"Coffee hour", "Morning coffee tasting"}));
    EXPECT_EQ(Frame()->GetPaneManager().GetPane("pane2042").caption, "Search: coffee");
    EXPECT_EQ(bar->GetSelectedItem(), ID_SHORTCUT_SEARCH) << "the Search page came forward";
    const std::vector<std::string> rows = SearchRows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "coffee"), rows.end());
    EXPECT_EQ(box->GetHistory().GetEntries(), std::vector<std::string>{"coffee"});
    // The local search's load stores its row; the list then counts its hits.
    ASSERT_TRUE(PumpUntil([&] {
        return QueryValue<int32_t>(GetThreadDatabase(), "SELECT Flags FROM Search WHERE SearchURL = ?", 0,
                                   std::string("search://coffee")) == 513;
    }));
    CSearchListView* list = Searches();
    ASSERT_TRUE(PumpUntil([&] {
        return list->GetRowsInOrder().size() == 1 &&
               list->GetRowsInOrder()[0]->GetCell(SEARCH_TAG_COLUMN_COUNT).caption == "(2)";
    }));
    PumpFor(500); // drawn for the picture
    SaveWindowShot(Frame(), "search-list.png");

    // Delete on the selected row removes the search, from the list and from storage.
    CXTPReportControlEx* ctrl = list->GetReportCtrl();
    ASSERT_TRUE(PumpUntil([&] { return ctrl->IsShownOnScreen(); }));
    const wxRect rect = ctrl->GetItemRect(CReportDataModel::ItemOf(list->GetRowsInOrder()[0]), ctrl->GetColumn(0));
    wxUIActionSimulator input;
    input.MouseMove(ctrl->GetMainWindow()->ClientToScreen(wxPoint(rect.x + 20, rect.y + rect.height / 2)));
    PumpFor(200);
    input.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return list->GetSelectedSearches().size() == 1; }));
    input.Char(WXK_DELETE);
    ASSERT_TRUE(PumpUntil([&] { return SearchRows().empty(); })) << "Delete removed the row";
    EXPECT_EQ(QueryValue<int32_t>(GetThreadDatabase(), "SELECT COUNT(*) FROM Search", -1), 0);

    // Several selected searches are all removed.
    TypeSearch("tea");
    ASSERT_TRUE(PumpUntil([&] { return SearchRows().size() == 1; }));
    TypeSearch("weather");
    ASSERT_TRUE(PumpUntil([&] { return SearchRows().size() == 2; }));
    ASSERT_TRUE(PumpUntil([&] {
        return QueryValue<int32_t>(GetThreadDatabase(), "SELECT COUNT(*) FROM Search", -1) == 2;
    }));
    list->SelectAll();
    list->DoCommand(ID_SEARCH_REMOVE);
    EXPECT_TRUE(SearchRows().empty());
    EXPECT_EQ(QueryValue<int32_t>(GetThreadDatabase(), "SELECT COUNT(*) FROM Search", -1), 0);
}

TEST_F(SearchTagInputTest, TagThisSendsTheTagAndTheTagAppearsInTheNavigator)
{
    // The service of the user "bob" on 127.0.0.1: its XML-RPC endpoint and the page of the tag.
    m_server.Serve("/api/xmlrpc.php", {.body = kSuccess, .contentType = "text/xml"});
    UseService(m_server.Url("/api"));
    const std::string tagURL = CQLTWebService::GetTagURL("morning show");
    m_server.Serve(tagURL.substr(m_server.Url("").size()),
                   {.body = Channel("morning show", {{"s1", "Morning coffee tasting"}}), .contentType = "text/xml"});

    std::string url;
    CFeedItemListView* view = ChooseFirstShowItem(url);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->IsCommandEnabled(ID_FEED_ITEM_TAG_THIS));

    // The dialog takes the typed tag and Enter.
    ModalScript<CTagListDialog> script([](CTagListDialog* dialog) {
        TypeInto(dialog->GetEdit(), "morning show");
        wxUIActionSimulator keys;
        keys.Char(WXK_RETURN);
    });
    view->DoCommand(ID_FEED_ITEM_TAG_THIS);
    EXPECT_TRUE(script.Ran());

    // One call, for the tag and the item.
    ASSERT_EQ(m_server.Hits("/api/xmlrpc.php"), 1);
    CXMLDoc sent;
    sent.LoadXML(m_server.LastRequest("/api/xmlrpc.php").body);
    CXMLNodeList params = sent.SelectNodes("/methodCall/params/param");
    ASSERT_EQ(params.size(), 11u);
    EXPECT_EQ(sent.SelectSingleNode("/methodCall/methodName").GetText(), "quillet.tag_item");
    EXPECT_EQ(params[2].GetText(), "morning show");
    EXPECT_EQ(params[3].GetText(), "s1");
    EXPECT_EQ(params[5].GetText(), "Show: Morning coffee tasting");

    // The tag's channel is loaded and appears in the navigator with its item.
    CTagNavigatorView* tags = Tags();
    ASSERT_NE(tags, nullptr);
    ASSERT_TRUE(PumpUntil([&] {
        auto shown = tags->GetShownTags();
        return shown.size() == 1 && shown[0]->TagLabel == "morning show" &&
               tags->GetRowsInOrder()[0]->GetCell(SEARCH_TAG_COLUMN_COUNT).caption == "(1)";
    })) << "the tag row with its count";
    // The Tags page shows the navigator with its row; choosing the tag lists its item.
    bar->SelectItem(ID_SHORTCUT_TAGS);
    CXTPReportControlEx* tagCtrl = tags->GetReportCtrl();
    wxUIActionSimulator input;
    ASSERT_TRUE(PumpUntil([&] {
        const wxRect rect = tagCtrl->GetItemRect(CReportDataModel::ItemOf(tags->GetRowsInOrder()[0]), tagCtrl->GetColumn(0));
        return tagCtrl->IsShownOnScreen() && rect.width > 0;
    })) << "the navigator shows its row";
    // A click on the tag's row lists its item.
    const wxRect tagRect =
        tagCtrl->GetItemRect(CReportDataModel::ItemOf(tags->GetRowsInOrder()[0]), tagCtrl->GetColumn(0));
    input.MouseMove(tagCtrl->GetMainWindow()->ClientToScreen(wxPoint(tagRect.x + 20, tagRect.y + tagRect.height / 2)));
    PumpFor(200);
    input.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return ListedTitles() == std::vector<std::string>{"Morning coffee tasting"}; }))
        << "listed " << ListedTitles().size() << " caption " << Frame()->GetPaneManager().GetPane("pane2042").caption;
    EXPECT_EQ(tags->GetSelectedTags().size(), 1u);
    EXPECT_EQ(Frame()->GetPaneManager().GetPane("pane2042").caption, "Tags: morning show");
    PumpFor(500); // drawn for the picture
    SaveWindowShot(Frame(), "tag-navigator.png");
}

// A query the full-text parser rejects: the error-report question comes up (answered No with the
// mouse), nothing is listed, and the next query lists its items.
TEST_F(SearchTagInputTest, AQueryTheParserRejectsAsksAboutAnErrorReportAndTheNextQueryLists)
{
    const std::string radio = Subscribe("/radio.xml", Channel("Radio", {{"r1", "Espresso hour"}, {"r2", "Weather"}}), 2);
    ChooseMode("Local Search");
    ASSERT_TRUE(PumpUntil([&] { return box->GetMode() == SEARCH_MODE_LOCAL; }));

    // Every question the program asks in a box of the desktop: its text, then a click on No.
    std::vector<std::string> questions;
    wxTimer answer;
    answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next) {
            GtkWidget* window = GTK_WIDGET(w->data);
            if (!GTK_IS_MESSAGE_DIALOG(window) || !gtk_widget_get_mapped(window))
                continue;
            GtkWidget* no = gtk_dialog_get_widget_for_response(GTK_DIALOG(window), GTK_RESPONSE_NO);
            if (!no || !gtk_widget_get_mapped(no))
                continue;
            gchar* text = nullptr;
            g_object_get(window, "text", &text, nullptr);
            questions.push_back(text ? text : "");
            g_free(text);
            ClickWidget(no);
            break;
        }
        g_list_free(windows);
        answer.StartOnce(50);
    });
    answer.StartOnce(50);

    TypeSearch("\"unbalanced");
    ASSERT_TRUE(PumpUntil([&] { return !questions.empty(); })) << "the question came up";
    ASSERT_TRUE(PumpUntil([&] {
        return Frame()->GetPaneManager().GetPane("pane2042").caption == "Search: \"unbalanced";
    })) << "the pane switched to the search";
    EXPECT_NE(questions[0].find("Exception selecting feed."), std::string::npos) << questions[0];
    EXPECT_NE(questions[0].find("Email this error report"), std::string::npos) << questions[0];
    EXPECT_TRUE(ListedTitles().empty());

    // The program goes on: a good query lists its item, and nothing more is asked.
    TypeSearch("espresso"); // a word of this test's channel alone
    ASSERT_TRUE(PumpUntil([&] { return ListedTitles() == std::vector<std::string>{"Espresso hour"}; }))
        << "listed " << ListedTitles().size();
    EXPECT_EQ(questions.size(), 1u);
    answer.Stop();

    // A double click on the listed item reads it in its own channel's row; the views that hear of it make no
    // plain channel object for the search's address.
    CFeedItemListView* view = Items();
    CFeedItemRecord* row = view->FindItemRow("search://espresso", "r1");
    ASSERT_NE(row, nullptr);
    ClickItemRow(view, row, true);
    EXPECT_TRUE(PumpUntil([&] {
        return QueryValue<int32_t>(GetThreadDatabase(), "SELECT Flags FROM Item WHERE ItemID = ?", 0,
                                   MakeItemID(radio, "r1")) & ITEM_READ;
    })) << "the stored item is read";
    CFeed* known = Doc().GetFeedManager().FindFeed("search://espresso");
    EXPECT_TRUE(!known || dynamic_cast<CSearchFeed*>(known)) << "a plain channel object for the search";
}

// A clean-up (Tools > Cleanup..., its boxes ticked with the pointer) that removes the items a saved
// search finds: the search's row counts none, and the item list that shows the search lists none of
// them either - at once, without choosing the search again.
TEST_F(SearchTagInputTest, ACleanUpTakesTheRemovedItemsOutOfTheSearchShown)
{
    const std::string url =
        Subscribe("/news.xml", Channel("Daily", {{"n1", "News at noon"}, {"n2", "News at night"}, {"w1", "Weather"}}), 3);
    ChooseMode("Local Search");
    ASSERT_TRUE(PumpUntil([&] { return box->GetMode() == SEARCH_MODE_LOCAL; }));
    TypeSearch("news");
    ASSERT_TRUE(PumpUntil([&] { return ListedTitles().size() == 2; })) << ListedTitles().size();
    CSearchListView* list = Searches();
    auto countShown = [&] {
        for (CReportRecord* row : list->GetRowsInOrder())
            if (row->GetCell(SEARCH_TAG_COLUMN_NAME).caption == "news")
                return row->GetCell(SEARCH_TAG_COLUMN_COUNT).caption;
        return std::string("no row");
    };
    ASSERT_TRUE(PumpUntil([&] { return countShown() == "(2)"; })) << countShown();

    // Both news items read, then cleaned up.
    ExecSql(GetThreadDatabase(), "UPDATE Item SET Flags = 1 WHERE FeedURL = ? AND ItemGUID IN ('n1', 'n2')", url);
    const int cleanup = Frame()->GetMenuBar()->FindMenuItem("Tools", "Cleanup...");
    ASSERT_NE(cleanup, wxNOT_FOUND);
    {
        ModalScript<CCleanupDialog> script([&](CCleanupDialog* dialog) {
            ClickOn(dialog->FindWindow(1014)); // "Delete all read items"
            ClickOn(dialog->FindWindow(wxID_OK));
        });
        ASSERT_TRUE(Frame()->ProcessCommand(cleanup));
        ASSERT_TRUE(script.Ran());
    }
    ASSERT_TRUE(QueryValue<int32_t>(GetThreadDatabase(), "SELECT Flags FROM Item WHERE FeedURL = ? AND ItemGUID = 'n1'",
                                    0, url) & ITEM_REMOVED)
        << "the dialog's answer reached the clean-up";
    EXPECT_TRUE(PumpUntil([&] { return countShown() == "(0)"; })) << countShown();
    EXPECT_TRUE(PumpUntil([&] { return ListedTitles().empty(); }))
        << "still listed: " << (ListedTitles().empty() ? std::string() : ListedTitles()[0]);
    EXPECT_EQ(Frame()->GetPaneManager().GetPane("pane2042").caption, "Search: news");
    PumpFor(500); // drawn for the picture
    SaveWindowShot(Frame(), "search-after-cleanup.png");
}

// The Search and Tags pages' headings show their titles whole ("Count" is not cut to "Coun"): each
// heading's button is given at least the width it needs for its title in the header's font.
TEST_F(SearchTagInputTest, TheHeadingsShowTheirTitlesWhole)
{
    // A search listed, as a person has it.
    Subscribe("/radio.xml", Channel("Radio", {{"r1", "Coffee hour"}}), 1);
    ChooseMode("Local Search");
    ASSERT_TRUE(PumpUntil([&] { return box->GetMode() == SEARCH_MODE_LOCAL; }));
    TypeSearch("coffee");
    ASSERT_TRUE(PumpUntil([&] {
        const std::vector<std::string> rows = SearchRows();
        return std::find(rows.begin(), rows.end(), "coffee") != rows.end() && !ListedTitles().empty();
    }));
    for (int page : {ID_SHORTCUT_SEARCH, ID_SHORTCUT_TAGS}) {
        bar->SelectItem(page);
        auto* list = dynamic_cast<CXTPReportViewEx*>(bar->GetItemView(page));
        ASSERT_NE(list, nullptr);
        CXTPReportControlEx* ctrl = list->GetReportCtrl();
        ASSERT_TRUE(PumpUntil([&] { return ctrl->IsShownOnScreen(); })) << page;
        for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i) {
            wxDataViewColumn* column = ctrl->GetColumn(i);
            GtkWidget* button = gtk_tree_view_column_get_button(GTK_TREE_VIEW_COLUMN(column->GetGtkHandle()));
            ASSERT_NE(button, nullptr) << column->GetTitle();
            ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_allocated_width(button) > 1; }));
            int needed = 0, natural = 0;
            gtk_widget_get_preferred_width(button, &needed, &natural);
            const int textWidth = ctrl->GetTextExtent(column->GetTitle()).GetWidth();
            EXPECT_GE(gtk_widget_get_allocated_width(button), needed)
                << "the heading \"" << column->GetTitle() << "\" (text " << textWidth << " px) is cut: column "
                << column->GetWidth() << " px";
            EXPECT_GE(column->GetWidth(), textWidth) << column->GetTitle();
        }
        PumpFor(300);
        if (page == ID_SHORTCUT_SEARCH)
            SaveWindowShot(Frame(), "search-page-headings.png");
    }
}

TEST_F(SearchTagInputTest, TagThisWithTheServiceUnreachableShowsOneBoxInFrontOfTheWindow)
{
    RefusingPort refusing;
    ASSERT_GT(refusing.Port(), 0);
    UseService("http://127.0.0.1:" + std::to_string(refusing.Port()) + "/api");

    // Both items chosen: a click on the first, then Ctrl+A in the list.
    std::string url;
    CFeedItemListView* view = ChooseFirstShowItem(url);
    ASSERT_NE(view, nullptr);
    wxUIActionSimulator keys;
    keys.Char('a', wxMOD_CONTROL);
    ASSERT_TRUE(PumpUntil([&] { return view->GetSelectedItems().size() == 2; }))
        << "Ctrl+A chose both; chosen " << view->GetSelectedItems().size();

    // Two tags for two items: four calls, all refused.
    MessageBoxClicker boxes(GTK_RESPONSE_OK, "tag-this-box.png");
    ModalScript<CTagListDialog> script([](CTagListDialog* dialog) {
        TypeInto(dialog->GetEdit(), "morning show, coffee");
        wxUIActionSimulator enter;
        enter.Char(WXK_RETURN);
    });
    view->DoCommand(ID_FEED_ITEM_TAG_THIS);
    EXPECT_TRUE(script.Ran());
    const std::vector<MessageBoxClicker::Box> shown = boxes.Boxes();
    std::string seen;
    for (const MessageBoxClicker::Box& box : shown)
        seen += "\n" + box.text + (box.clicked ? " (clicked)" : " (not reached by the click)") +
                (box.owner == GTK_WINDOW(Frame()->GetHandle()) ? " of the main window" : " of another window");
    ASSERT_EQ(shown.size(), 1u) << "one box for the command; seen:" << seen;
    // The four refusals are one: one line, which names the refusing address (and no time).
    const std::string address = "127.0.0.1:" + std::to_string(refusing.Port());
    EXPECT_EQ(shown[0].text.rfind("Unable to add tags \"morning show, coffee\": HTTP Error for URL [http://" + address +
                                      "/api/xmlrpc.php]: Failed to connect to 127.0.0.1 port " +
                                      std::to_string(refusing.Port()) + ": ",
                                  0),
              0u)
        << shown[0].text;
    EXPECT_EQ(shown[0].text.find('\n'), std::string::npos) << shown[0].text;
    EXPECT_EQ(shown[0].owner, GTK_WINDOW(Frame()->GetHandle())) << "the box is the main window's";
    EXPECT_TRUE(shown[0].clicked) << "the click on the box's OK button reached it: nothing lay over the box";
}

// A web search whose service cannot be reached (its port refuses) ends with its error in the status
// bar, as a channel's failed load does, not with "Refreshing feed [...]".
TEST_F(SearchTagInputTest, AWebSearchThatFailsShowsItsErrorInTheStatusBar)
{
    RefusingPort refusing;
    ASSERT_GT(refusing.Port(), 0);
    const std::string port = std::to_string(refusing.Port());
    GetQLTApp()->GetSettings().SetString("VideoSearchServiceURL", "http://127.0.0.1:" + port + "/videoSearch.xml");
    ChooseMode("Yahoo! Media Search");
    ASSERT_TRUE(PumpUntil([&] { return box->GetMode() == SEARCH_MODE_WEB; })) << "the menu chose the mode";

    TypeSearch("coffee");
    const std::string expected = "Error downloading URL [" + MakeWebSearchURL("coffee") +
                                 "]: Failed to connect to 127.0.0.1 port " + port + ": ";
    auto status = [&] { return Frame()->GetStatusBar()->GetStatusText(STATUS_FIELD_TEXT).utf8_string(); };
    EXPECT_TRUE(PumpUntil([&] { return status().rfind(expected, 0) == 0; })) << status();
    EXPECT_EQ(status().find('\n'), std::string::npos) << status();
    // The search is listed all the same, and the refresh is over.
    const std::vector<std::string> rows = SearchRows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "coffee"), rows.end());
    EXPECT_TRUE(PumpUntil([&] { return !Frame()->GetToolBar()->GetToolEnabled(ID_STOP_TASKS); }))
        << "no load runs";
    // The address fills the field, so the reason after it is cut on the screen: the pointer resting on
    // the text shows it whole.
    wxStatusBar* bar = Frame()->GetStatusBar();
    wxRect field;
    ASSERT_TRUE(bar->GetFieldRect(STATUS_FIELD_TEXT, field));
    ASSERT_GT(bar->GetTextExtent(bar->GetStatusText(STATUS_FIELD_TEXT)).GetWidth(), field.GetWidth())
        << "the text is cut";
    EXPECT_EQ(RestPointerAt(bar->ClientToScreen(wxPoint(field.x + field.width / 2, field.y + field.height / 2))),
              status());
    SaveWindowShot(Frame(), "web-search-failed-status.png");
}

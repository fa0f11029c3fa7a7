// The library list's group-by box in the running program, with the simulated mouse: "Show Group
// Header" shows the box over the column headers and closes every heading; the user drags the
// grouped columns out of the box and the "Channel" header into it, and the rows are grouped by
// channel; a header that the rows are not grouped by ("Title") changes nothing. The grouping stays
// while the library is emptied and filled again, and at the next start (with the column layout),
// where the box starts hidden.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/uiaction.h>

#include "platform/ConfigStore.h"
#include "support/GuiPump.h"
#include "support/LibraryFiles.h"
#include "support/RunningProgram.h"
#include "support/SimulatedDrag.h"
#include "support/WindowShot.h"
#include "ui/gui/lists/ReportGroupByStrip.h"

using namespace quillet::test;

namespace {

const std::string kArts = "http://arts.example/feed";
const std::string kNews = "http://news.example/feed";

class LibraryGroupByTest : public ::testing::Test {
protected:
    CLibraryListView* View() const
    {
        return dynamic_cast<CLibraryListView*>(m_program->Frame()->GetPaneView(PANE_ID_CONTENT));
    }
    CXTPReportControlEx* Ctrl() const { return View()->GetReportCtrl(); }
    CReportGroupByStrip* Strip() const { return View()->GetGroupByStrip(); }

    void Start()
    {
        m_program = std::make_unique<RunningProgram>();
        ASSERT_TRUE(m_program->Start());
        ASSERT_TRUE(m_program->Finish());
        ASSERT_NE(View(), nullptr) << "the library shows at start-up";
        m_program->SetContentPaneMinHeight(420);
        m_program->Frame()->Raise();
        ASSERT_TRUE(PumpUntil([&] { return Ctrl()->IsShownOnScreen(); }));
    }
    void Stop()
    {
        if (m_program)
            m_program->Stop();
        m_program.reset();
    }
    void TearDown() override { Stop(); }

    // Two channels' files, made once in the profile; the library's built-in layout.
    void MakeLibrary()
    {
        CConfigStore::Instance().DeleteValue(REPORT_LAYOUTS_SECTION, LIBRARY_LAYOUT_NAME);
        Start();
        IBPP::Database db = GetThreadDatabase();
        if (QueryValue<int32_t>(db, "SELECT COUNT(*) FROM Feed WHERE FeedURL = ?", 0, kArts) == 0) {
            ExecSql(db, "INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES(?, ?, 'Arts Weekly')", kArts, kArts);
            ExecSql(db, "INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES(?, ?, 'News Daily')", kNews, kNews);
            AddLibraryFile(*m_program->Doc(), kArts, "opera", "Opera Night", ".mp4", 2);
            AddLibraryFile(*m_program->Doc(), kNews, "morning", "Morning Bulletin", ".mp3", 3);
            AddLibraryFile(*m_program->Doc(), kArts, "gallery", "Gallery Walk", ".mp4", 40);
            AddLibraryFile(*m_program->Doc(), kNews, "evening", "Evening Report", ".mp4", 1);
        }
        Stop();
    }

    // The middle of a column's header, on the screen.
    wxPoint HeaderPoint(int itemIndex) const
    {
        GtkTreeView* tree = GTK_TREE_VIEW(Ctrl()->GtkGetTreeView());
        for (unsigned i = 0; i < Ctrl()->GetColumnCount(); ++i) {
            wxDataViewColumn* column = Ctrl()->GetColumn(i);
            if (CXTPReportViewEx::ItemIndexOf(column) != itemIndex)
                continue;
            GtkWidget* button = gtk_tree_view_column_get_button(GTK_TREE_VIEW_COLUMN(column->GetGtkHandle()));
            GtkAllocation box;
            gtk_widget_get_allocation(button, &box);
            int x = 0, y = 0;
            gtk_widget_translate_coordinates(button, GTK_WIDGET(tree), box.width / 2, box.height / 2, &x, &y);
            return Ctrl()->ClientToScreen(wxPoint(x, y));
        }
        ADD_FAILURE() << "no column " << itemIndex;
        return {};
    }
    // Drags with the simulated mouse from `from` to `to` (screen points) and waits for `done`.
    static bool Drag(const wxPoint& from, const wxPoint& to, const std::function<bool()>& done)
    {
        DragBetween(from, to, DragEnd::Release, done);
        return PumpUntil(done, 10000);
    }
    std::vector<std::string> Shown() const { return LibraryRowsShown(*View()); }

    std::unique_ptr<RunningProgram> m_program;
};

TEST_F(LibraryGroupByTest, AColumnDraggedIntoTheBoxGroupsTheRows)
{
    MakeLibrary();
    Start();
    ASSERT_EQ(View()->GetGroupColumns(), CLibraryList::DefaultGroups());
    EXPECT_FALSE(Strip()->IsShown()) << "hidden at first";
    EXPECT_FALSE(View()->IsCommandChecked(ID_LIBRARY_SHOW_GROUP_HEADER));
    ASSERT_GT(Shown().size(), 2u) << "the headings open";

    // Shown: every heading closes, the box names the grouped columns.
    const int headerY = HeaderPoint(LIBRARY_COLUMN_TITLE).y;
    View()->DoCommand(ID_LIBRARY_SHOW_GROUP_HEADER);
    ASSERT_TRUE(PumpUntil([&] { return Strip()->IsShownOnScreen() && HeaderPoint(LIBRARY_COLUMN_TITLE).y > headerY; }))
        << "the box above the column headers";
    EXPECT_TRUE(View()->IsCommandChecked(ID_LIBRARY_SHOW_GROUP_HEADER));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Video", "Audio"}));
    ASSERT_EQ(Strip()->GetColumns().size(), 2u);
    EXPECT_EQ(Strip()->GetColumns()[0].second, "Media Type");

    // The grouped columns dragged out of the box, onto the rows: the rows are no longer grouped.
    const wxPoint rows = Ctrl()->GetMainWindow()->GetScreenRect().GetPosition() + wxPoint(200, 40);
    for (int column : {LIBRARY_COLUMN_MEDIA_TYPE, LIBRARY_COLUMN_DATE}) {
        const wxRect box = Strip()->GetColumnRect(column);
        ASSERT_FALSE(box.IsEmpty());
        ASSERT_TRUE(Drag(Strip()->ClientToScreen(box.GetPosition() + box.GetSize() / 2), rows, [&] {
            const auto& groups = View()->GetGroupColumns();
            return std::find(groups.begin(), groups.end(), column) == groups.end();
        })) << column;
    }
    EXPECT_TRUE(View()->GetGroupColumns().empty());
    const std::vector<std::string> ungrouped{"Evening Report", "Opera Night", "Morning Bulletin", "Gallery Walk"};
    PumpUntil([&] { return Shown() == ungrouped; });
    PumpFor(200); // drawn for the picture
    SaveDrawnShot(Strip(), "group-by-box-empty.png");
    EXPECT_EQ(Shown(), ungrouped) << "newest first, no headings";

    // The title's header dropped on the box: the rows are not grouped by titles, and the header stays
    // where it was.
    const std::vector<SReportColumnState> columnsBefore = View()->GetCurrentLayout().columns;
    const wxPoint box = Strip()->GetScreenRect().GetPosition() + wxPoint(40, Strip()->GetSize().y / 2);
    Drag(HeaderPoint(LIBRARY_COLUMN_TITLE), box, [] { return false; });
    EXPECT_TRUE(View()->GetGroupColumns().empty());
    EXPECT_EQ(View()->GetCurrentLayout().columns, columnsBefore);

    // The channel's header dropped on the box: grouped by channel, the columns as they were.
    ASSERT_TRUE(Drag(HeaderPoint(LIBRARY_COLUMN_CHANNEL), box,
                     [&] { return View()->GetGroupColumns() == std::vector<int>{LIBRARY_COLUMN_CHANNEL}; }));
    const std::vector<std::string> byChannel{"Arts Weekly", "  Opera Night",     "  Gallery Walk",
                                             "News Daily",  "  Evening Report", "  Morning Bulletin"};
    PumpUntil([&] { return Shown() == byChannel; });
    EXPECT_EQ(Shown(), byChannel);
    ASSERT_EQ(Strip()->GetColumns().size(), 1u);
    EXPECT_EQ(Strip()->GetColumns()[0].second, "Channel");
    EXPECT_EQ(View()->GetCurrentLayout().columns, columnsBefore) << "the header's own drag moved no column";
    SaveWindowShot(View()->GetViewWindow(), "library-grouped-by-channel.png");

    // The library emptied and filled again: the box and the grouping stay.
    CQLTDoc& doc = *m_program->Doc();
    View()->OnHint(HINT_LIBRARY_EMPTIED, nullptr);
    EXPECT_TRUE(Shown().empty());
    std::vector<CLibraryItem*> items;
    doc.GetLibraryManager().GetAllItems(items);
    View()->OnHint(NOTIFY_LIBRARY_ITEMS_ADDED, &items);
    EXPECT_EQ(Shown().front(), "Arts Weekly");
    EXPECT_TRUE(Strip()->IsShown());

    // The next start: grouped by channel (the column layout), the box hidden until asked for.
    Stop();
    Start();
    EXPECT_EQ(View()->GetGroupColumns(), std::vector<int>{LIBRARY_COLUMN_CHANNEL});
    EXPECT_FALSE(Strip()->IsShown());
    EXPECT_EQ(Shown().front(), "Arts Weekly");

    // Switched off and on again: the headings close again.
    View()->DoCommand(ID_LIBRARY_SHOW_GROUP_HEADER);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Arts Weekly", "News Daily"}));
    View()->DoCommand(ID_LIBRARY_SHOW_GROUP_HEADER);
    ASSERT_TRUE(PumpUntil([&] { return !Strip()->IsShown(); }));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Arts Weekly", "News Daily"})) << "switched off, nothing opens";
}

} // namespace

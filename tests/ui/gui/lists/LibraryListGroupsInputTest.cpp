// The library list's group headings in the running program, opened and closed with the pointer: the
// headings the user closed stay closed and the open ones open, with the selected row still selected,
// when the rows are rebuilt (a finished file joins the list; the user sorts by another column), for
// the life of the list: the next start opens every heading. Headings are drawn in their blue with a
// line under their row; a row's right click opens the library's menu.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/uiaction.h>

#include "core/QLTDatabase.h"
#include "core/Sha1Digest.h"
#include "platform/ConfigStore.h"
#include "support/GuiPump.h"
#include "support/LibraryFiles.h"
#include "support/MenuInput.h"
#include "support/RunningProgram.h"
#include "support/SqlExec.h"
#include "support/WindowShot.h"
#include "transfers/Download.h"
#include "transfers/DownloadManager.h"
#include "transfers/LibraryItem.h"
#include "transfers/LibraryManager.h"
#include "ui/gui/lists/LibraryListView.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/gui/lists/ReportRenderers.h"
#include "ui/lists/ReportLayout.h"

using namespace quillet::test;

namespace {

const std::string kFeed = "http://shows.example/feed";

class LibraryListGroupsTest : public ::testing::Test {
protected:
    CLibraryListView* View() const
    {
        return dynamic_cast<CLibraryListView*>(m_program->Frame()->GetPaneView(PANE_ID_CONTENT));
    }
    CXTPReportControlEx* Ctrl() const { return View()->GetReportCtrl(); }
    CReportDataModel* Model() const { return View()->GetModel(); }

    void Start()
    {
        m_program = std::make_unique<RunningProgram>();
        ASSERT_TRUE(m_program->Start());
        ASSERT_TRUE(m_program->Finish());
        ASSERT_NE(View(), nullptr) << "the library shows at start-up";
        ASSERT_TRUE(Model()->IsFlat());
        // The library's pane tall enough for every row of the tests.
        m_program->SetContentPaneMinHeight(400);
    }
    void Stop()
    {
        if (m_program)
            m_program->Stop();
        m_program.reset();
    }
    void TearDown() override { Stop(); }

    // The rows shown, top to bottom: a heading as its caption after two spaces a level, a file as its
    // title after two spaces a level; a selected row ends in " *".
    std::vector<std::string> Shown() const { return LibraryRowsShown(*View()); }
    wxDataViewItem Row(const std::string& text) const { return LibraryRow(*View(), text); }
    wxDataViewColumn* Column(int itemIndex) const { return LibraryColumn(*View(), itemIndex); }
    wxRect CellRect(const wxDataViewItem& row, int column) { return LibraryCellRect(*View(), row, column); }
    void ClickAt(const wxPoint& point) { ClickLibraryRows(*View(), point); }
    // A click on the expander of the heading shown as `text`.
    void ClickExpander(const std::string& text)
    {
        const int depth = 1 + static_cast<int>(text.find_first_not_of(' ') / 2);
        const wxRect cell = CellRect(Row(text), LIBRARY_COLUMN_TITLE);
        const int step = ReportExpanderWidth(Ctrl());
        const bool open = View()->IsGroupExpanded(Row(text));
        ClickAt(wxPoint(cell.x + (depth - 1) * step + step / 2, cell.y + cell.height / 2));
        ASSERT_TRUE(PumpUntil([&] { return View()->IsGroupExpanded(Row(text)) != open; })) << text;
    }
    void Select(const std::string& text) { ASSERT_TRUE(SelectLibraryRow(*View(), text)) << text; }

    // The library of the tests (made once in the profile): video, two files two weeks ago and one
    // older; audio, one older. Every heading open, as built.
    void MakeLibrary()
    {
        CConfigStore::Instance().DeleteValue(REPORT_LAYOUTS_SECTION, LIBRARY_LAYOUT_NAME);
        Start();
        IBPP::Database db = GetThreadDatabase();
        if (QueryValue<int32_t>(db, "SELECT COUNT(*) FROM Feed WHERE FeedURL = ?", 0, kFeed) == 0) {
            ExecSql(db, "INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES(?, ?, 'Test Shows')", kFeed, kFeed);
            AddLibraryFile(*m_program->Doc(), kFeed, "zulu", "Zulu", ".mp4", 17);
            AddLibraryFile(*m_program->Doc(), kFeed, "mike", "Mike", ".mp4", 18);
            AddLibraryFile(*m_program->Doc(), kFeed, "archive", "Archive", ".mp4", 400);
            AddLibraryFile(*m_program->Doc(), kFeed, "talk", "Talk", ".mp3", 400);
        }
        Stop();
    }

    std::unique_ptr<RunningProgram> m_program;
};

TEST_F(LibraryListGroupsTest, HeadingsStayAsTheUserLeftThemAcrossRebuildsAndOpenAtTheNextStart)
{
    MakeLibrary();

    struct Case {
        const char* name;
        std::vector<std::string> close;        // the headings the user closes
        std::string select;                    // the row the user selects
        std::vector<std::string> shown;        // the rows then
        std::vector<std::string> rebuilt;      // after a new file (Alpha) and the sort by title
    };
    // After the next start (Alpha was never stored): every heading open, sorted by the title.
    const std::vector<std::string> restarted{"Video", "  Two Weeks Ago", "    Mike", "    Zulu", "  Older",
                                             "    Archive", "Audio", "  Older", "    Talk"};
    // After the rebuild, the closed headings opened again (outer ones first): every row, the
    // selection kept.
    auto reopened = [](const std::string& selected) {
        std::vector<std::string> rows{"Video", "  Two Weeks Ago", "    Alpha", "    Mike", "    Zulu", "  Older",
                                      "    Archive", "Audio", "  Older", "    Talk"};
        for (std::string& row : rows)
            if (row == selected)
                row += " *";
        return rows;
    };
    const Case cases[] = {
        {"all open",
         {},
         "    Talk",
         {"Video", "  Two Weeks Ago", "    Zulu", "    Mike", "  Older", "    Archive", "Audio", "  Older",
          "    Talk *"},
         {"Video", "  Two Weeks Ago", "    Alpha", "    Mike", "    Zulu", "  Older", "    Archive", "Audio",
          "  Older", "    Talk *"}},
        {"some open",
         {"  Two Weeks Ago"},
         "    Archive",
         {"Video", "  Two Weeks Ago", "  Older", "    Archive *", "Audio", "  Older", "    Talk"},
         {"Video", "  Two Weeks Ago", "  Older", "    Archive *", "Audio", "  Older", "    Talk"}},
        {"none open", {"Video", "Audio"}, "Audio", {"Video", "Audio *"}, {"Video", "Audio *"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the built-in layout with every heading open.
        CConfigStore::Instance().DeleteValue(REPORT_LAYOUTS_SECTION, LIBRARY_LAYOUT_NAME);
        Start();
        ASSERT_EQ(Shown().size(), 9u) << "every heading open at first";
        for (const std::string& heading : c.close)
            ClickExpander(heading);
        Select(c.select);
        EXPECT_EQ(Shown(), c.shown);

        // A file finishes (Alpha, two weeks ago: the newest video): the rows are rebuilt.
        CQLTDoc& doc = *m_program->Doc();
        IBPP::Database db = GetThreadDatabase();
        CDownload* download = doc.GetDownloadManager().LookupDownload(db, "http://media.example/alpha.mp4", true, false);
        ASSERT_NE(download, nullptr);
        download->SetState(DS_COMPLETE);
        auto alpha = std::make_unique<CLibraryItem>(download, "/tmp/alpha.mp4", DEFAULT_LIBRARY_NAME, kFeed, "alpha", "l",
                                                    "Test Shows", "Alpha", "", "", "", "",
                                                    CTime::GetCurrentTime() - CTimeSpan(16, 0, 0, 0));
        std::vector<CLibraryItem*> added{alpha.get()};
        doc.UpdateAllViews(nullptr, NOTIFY_LIBRARY_ITEMS_ADDED, &added);
        ASSERT_TRUE(PumpUntil([&] { return View()->GetLibraryList().Find(alpha.get()) != nullptr; }));
        // The user sorts by the title (a click on its header): every row is put in its place again.
        const wxRect header = Ctrl()->GetItemRect(Model()->GetItem(0), Column(LIBRARY_COLUMN_TITLE));
        wxUIActionSimulator input;
        input.MouseMove(Ctrl()->ClientToScreen(wxPoint(header.x + header.width / 2, 8)));
        PumpFor(100);
        input.MouseClick();
        ASSERT_TRUE(PumpUntil([&] {
            const wxDataViewColumn* sort = Ctrl()->GetSortingColumn();
            return sort && CXTPReportViewEx::ItemIndexOf(sort) == LIBRARY_COLUMN_TITLE;
        }));
        PumpUntil([&] { return Shown() == c.rebuilt; });
        EXPECT_EQ(Shown(), c.rebuilt);
        for (const std::string& heading : c.close)
            ClickExpander(heading);
        EXPECT_EQ(Shown(), reopened(c.select));
        for (const std::string& heading : c.close)
            ClickExpander(heading); // closed again before the program ends

        // The next start: the list is new, and so is every heading, open.
        Stop();
        alpha.reset();
        Start();
        EXPECT_EQ(Shown(), restarted);
        Stop();
    }
}

// The keys of the toolkit's trees on the headings: "-" and Shift+Left close the focused heading, "+"
// and Shift+Right open it, BackSpace goes from a row to its heading.
TEST_F(LibraryListGroupsTest, KeysOpenAndCloseTheFocusedHeading)
{
    MakeLibrary();
    Start();
    Select("    Talk");
    // The audio files' Older heading: the row above Talk.
    const std::vector<std::string> rows = Shown();
    ASSERT_EQ(rows.end()[-2], "  Older");
    const wxDataViewItem older = Model()->GetItem(static_cast<unsigned>(rows.size() - 2));
    wxUIActionSimulator keys;
    keys.Char(WXK_BACK);
    ASSERT_TRUE(PumpUntil([&] { return Ctrl()->GetCurrentItem() == older && Ctrl()->IsSelected(older); }));
    struct Step {
        int key;
        int modifiers;
        bool open;
    };
    // ("+" typed as on a keyboard whose plus is a shifted key.)
    for (const Step& step : {Step{'-', wxMOD_NONE, false}, Step{'+', wxMOD_SHIFT, true}, Step{WXK_LEFT, wxMOD_SHIFT, false},
                             Step{WXK_RIGHT, wxMOD_SHIFT, true}, Step{WXK_NUMPAD_SUBTRACT, wxMOD_NONE, false},
                             Step{WXK_NUMPAD_ADD, wxMOD_NONE, true}}) {
        keys.Char(step.key, step.modifiers);
        EXPECT_TRUE(PumpUntil([&] { return View()->IsGroupExpanded(older) == step.open; })) << step.key;
    }
    EXPECT_EQ(Shown().back(), "    Talk");
}

// The headings' captions are drawn in their blue (RGB 18, 68, 150), and a line of the lighter blue
// (RGB 123, 164, 224) runs under each heading's row across the list; the files' rows have neither.
TEST_F(LibraryListGroupsTest, HeadingsAreDrawnInTheirBlueWithTheirLineUnder)
{
    MakeLibrary();
    Start();
    const wxColour text(18, 68, 150), line(123, 164, 224);
    wxWindow* rows = Ctrl()->GetMainWindow();
    for (const char* shown : {"Video", "  Two Weeks Ago", "    Mike"}) {
        SCOPED_TRACE(shown);
        const bool heading = std::string(shown) != "    Mike";
        const wxRect cell = CellRect(Row(shown), LIBRARY_COLUMN_TITLE);
        const wxImage drawn = DrawnImage(rows);
        auto is = [&](int x, int y, const wxColour& c) {
            return drawn.GetRed(x, y) == c.Red() && drawn.GetGreen(x, y) == c.Green() && drawn.GetBlue(x, y) == c.Blue();
        };
        // Caption pixels in the blue, inside the title cell.
        int captionPixels = 0;
        for (int y = cell.y; y <= cell.GetBottom(); ++y)
            for (int x = cell.x; x <= std::min(cell.GetRight(), drawn.GetWidth() - 1); ++x)
                captionPixels += is(x, y, text) ? 1 : 0;
        // The most pixels of the lighter blue along one line of the row's lowest lines, across the
        // whole width of the rows.
        int linePixels = 0, lineY = -1;
        for (int y = std::max(0, cell.GetBottom() - 4); y <= std::min(cell.GetBottom() + 3, drawn.GetHeight() - 1); ++y) {
            int count = 0;
            for (int x = 0; x < drawn.GetWidth(); ++x)
                count += is(x, y, line) ? 1 : 0;
            if (count > linePixels) {
                linePixels = count;
                lineY = y;
            }
        }
        if (heading) {
            EXPECT_GE(captionPixels, 20) << "the caption in its blue";
            EXPECT_GE(linePixels, drawn.GetWidth() * 9 / 10) << "the line under the row, at " << lineY << " of "
                                                              << cell.y << "-" << cell.GetBottom();
        } else {
            EXPECT_EQ(captionPixels, 0) << "a file's title in the text colour";
            EXPECT_EQ(linePixels, 0) << "no line under a file's row";
        }
    }
    SaveScreenShot("library-headings.png");
}

// A file's title shows whole in the wide title column, however deep its row stands under the
// headings (here three levels: type, date, file): the text drawn after the room of the levels is as
// wide as the title needs.
TEST_F(LibraryListGroupsTest, TitlesShowWholeAtEveryDepth)
{
    MakeLibrary();
    Start();
    wxWindow* rows = Ctrl()->GetMainWindow();
    for (const std::string shown : {"    Zulu", "    Mike", "    Archive", "    Talk"}) {
        SCOPED_TRACE(shown);
        const std::string title = shown.substr(shown.find_first_not_of(' '));
        const wxRect cell = CellRect(Row(shown), LIBRARY_COLUMN_TITLE);
        const wxImage drawn = DrawnImage(rows);
        ASSERT_LT(cell.GetRight(), drawn.GetWidth());
        // The columns of the cell with a pixel other than the row's background (as at its right end).
        const wxColour background(drawn.GetRed(cell.GetRight() - 1, cell.y + cell.height / 2),
                                  drawn.GetGreen(cell.GetRight() - 1, cell.y + cell.height / 2),
                                  drawn.GetBlue(cell.GetRight() - 1, cell.y + cell.height / 2));
        int left = -1, right = -1;
        for (int x = cell.x; x < cell.GetRight(); ++x)
            for (int y = cell.y; y <= cell.GetBottom(); ++y)
                if (std::abs(drawn.GetRed(x, y) - background.Red()) + std::abs(drawn.GetGreen(x, y) - background.Green()) +
                        std::abs(drawn.GetBlue(x, y) - background.Blue()) > 150) {
                    left = left < 0 ? x : left;
                    right = x;
                    break;
                }
        // The title in the row's font, less the blank at its ends.
        wxDataViewItemAttr attr;
        Model()->GetAttr(Row(shown), LIBRARY_COLUMN_TITLE, attr);
        const wxFont font = attr.GetBold() ? Ctrl()->GetFont().Bold() : Ctrl()->GetFont();
        int width = 0, height = 0;
        Ctrl()->GetTextExtent(wxString::FromUTF8(title), &width, &height, nullptr, nullptr, &font);
        const int needed = width - 3;
        ASSERT_GE(left, 0) << "no text drawn in " << cell.x << "-" << cell.GetRight();
        EXPECT_GE(right - left + 1, needed) << "drawn from " << left << " to " << right << " in the cell "
                                            << cell.x << "-" << cell.GetRight();
    }
    SaveScreenShot("library-deep-titles.png");
}

// A right click on a file's row opens the library's menu, in its order.
TEST_F(LibraryListGroupsTest, ARowsRightClickOpensTheLibrarysMenu)
{
    MakeLibrary();
    Start();
    const wxRect cell = CellRect(Row("    Talk"), LIBRARY_COLUMN_DATE);
    std::vector<std::string> entries;
    {
        NextPopupMenu menu("", [&](wxMenu& shown) {
            for (size_t i = 0; i < shown.GetMenuItemCount(); ++i) {
                const wxMenuItem* item = shown.FindItemByPosition(i);
                entries.push_back(item->IsSeparator() ? "-" : item->GetItemLabelText().utf8_string());
            }
        });
        RightClickAt(Ctrl()->GetMainWindow()->ClientToScreen(cell.GetPosition() +
                                                             wxSize(cell.width / 2, std::min(cell.height / 2, 8))));
        ASSERT_TRUE(PumpUntil([&] { return menu.Done(); })) << "the menu opened";
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"Preview", "-", "Tag This!", "-", "Download", "Download All", "-",
                                                 "Filters", "-", "Delete", "Delete All", "-", "Clear Cancelled", "-",
                                                 "Show Descriptions", "Show Group Header", "Expand All Groups",
                                                 "Collapse All Groups", "Customize Layout...", "-", "Save As...",
                                                 "Synchronize..."}));
}

} // namespace

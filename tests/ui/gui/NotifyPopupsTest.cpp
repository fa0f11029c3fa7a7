// The new-items and download popups: their items, their place above the task bar, their timers,
// link clicks reaching the owner, and one window however many downloads end at once.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/display.h>
#include <wx/frame.h>

#include "channels/Feed.h"
#include "core/QLTApp.h"
#include "support/GuiPump.h"
#include "ui/gui/controls/NotifyPopups.h"

using quillet::test::PumpUntil;

namespace {
// Counts the CountedItem objects built and not yet destroyed. NewItemsLayout reads it right after
// ShowNewItems returns, to tell whether the popup kept hold of the feed items it was given.
int g_itemsAlive = 0;
struct CountedItem : CFeedItem {
    CountedItem(int n) : CFeedItem("http://example.com/feed", "guid-" + std::to_string(n))
    {
        FeedTitle = "Example Channel";
        Title = "Item " + std::to_string(n);
        ++g_itemsAlive;
    }
    // Runs even when the item is deleted through a CFeedItem pointer, as the vectors from NewItems
    // do, so the count falls whoever ends up owning the items.
    ~CountedItem() override { --g_itemsAlive; }
};

// The items get the GUIDs guid-0, guid-1 and so on in vector order, which the tests use to tell
// the popup's lines apart. The caller owns them; passing the result straight to ShowNewItems hands
// that ownership over.
std::vector<std::unique_ptr<CFeedItem>> NewItems(int count)
{
    std::vector<std::unique_ptr<CFeedItem>> items;
    for (int i = 0; i < count; ++i)
        items.push_back(std::make_unique<CountedItem>(i));
    return items;
}

// The place expected of a popup of this size: the bottom right corner of the client area, which
// leaves out the task bar, on the owner's display. GetRight and GetBottom name the last pixel
// inside, hence the + 1. With an area of 1920 x 1040 at 0,0, a 340 x 74 popup belongs at 1920 -
// 340 = 1580, 1040 - 74 = 966.
wxRect CornerRect(const wxWindow* owner, wxSize size)
{
    const wxRect area = wxDisplay(static_cast<unsigned>(wxDisplay::GetFromWindow(owner))).GetClientArea();
    return wxRect(area.GetRight() + 1 - size.x, area.GetBottom() + 1 - size.y, size.x, size.y);
}

class NotifyPopupsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(50, 50), wxSize(300, 200));
        owner->Show();
        wxTheApp->Yield(true);
    }
    void TearDown() override
    {
        // Destroy on a frame doesn't delete it at once, so events get a turn here before the next
        // test makes its own owner.
        owner->Destroy();
        wxTheApp->Yield(true);
    }
    wxFrame* owner = nullptr;
};
} // namespace

TEST_F(NotifyPopupsTest, NewItemsLayout)
{
    // Twelve items overflow the list, seven fill it exactly and must not bring up "More...", and
    // one is the smallest list.
    struct Case {
        int items;
        size_t shownLines;
        bool more;
    } cases[] = {{12, 7, true}, {7, 7, false}, {1, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        CNotifyPopupControl popup;
        popup.SetShowDelay(60000);
        popup.ShowNewItems(owner, NewItems(c.items));
        // The lines checked below are read after the feed items have gone, so captions and GUIDs
        // must come from the popup's own data.
        EXPECT_EQ(g_itemsAlive, 0) << "the items are freed once handled";

        ASSERT_GE(popup.GetItemCount(), 4u);
        EXPECT_EQ(popup.GetItem(0)->GetCaption(), "New Items Have Arrived");
        EXPECT_EQ(popup.GetItem(0)->GetRect(), wxRect(6, 8, 328, 20));
        EXPECT_TRUE(popup.GetItem(0)->IsBold());
        EXPECT_FALSE(popup.GetItem(0)->IsHyperLink());
        // The icon starts at x 296, just where the channel link below ends (28 + 268).
        EXPECT_EQ(popup.GetItem(1)->GetRect(), wxRect(296, 32, 32, 32));
        EXPECT_TRUE(popup.GetItem(1)->GetIcon().IsOk());
        auto* channel = dynamic_cast<CURLPopupItem*>(popup.GetItem(3));
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->GetCaption(), "Example Channel");
        EXPECT_EQ(channel->GetURL(), "http://example.com/feed");
        EXPECT_EQ(channel->GetID(), ID_POPUP_OPEN_CHANNEL);
        EXPECT_EQ(channel->GetRect(), wxRect(28, 32, 268, 16));
        EXPECT_EQ(channel->GetTextColour(), wxColour(0x00, 0x30, 0x94));
        EXPECT_TRUE(channel->IsHyperLink());

        std::vector<int> lineTops;
        // Starts past the heading, icon and channel entries; the cast passes over whatever isn't
        // an item line, such as "More...".
        for (size_t i = 4; i < popup.GetItemCount(); ++i)
            if (auto* line = dynamic_cast<CFeedItemPopupItem*>(popup.GetItem(i))) {
                lineTops.push_back(line->GetRect().y);
                // The line's top has just been added, so size() - 1 is this line's index: 0 for
                // the first, matching guid-0.
                EXPECT_EQ(line->GetItemGUID(), "guid-" + std::to_string(lineTops.size() - 1));
                EXPECT_EQ(line->GetID(), ID_POPUP_OPEN_ITEM);
                EXPECT_EQ(line->GetRect().GetLeft(), 50);
                EXPECT_EQ(line->GetRect().GetRight() + 1, 340 - 48);
            }
        // Must stop the test on a mismatch, since front() and back() below need a list that isn't
        // empty.
        ASSERT_EQ(lineTops.size(), c.shownLines);
        EXPECT_EQ(lineTops.front(), 50);
        // Lines are 16 pixels apart: with seven, the last starts at 50 + 16 * 6 = 146.
        EXPECT_EQ(lineTops.back(), 50 + 16 * int(c.shownLines - 1));
        const CPopupItem* last = popup.GetItem(popup.GetItemCount() - 1);
        EXPECT_EQ(last->GetCaption() == "More...", c.more);
        if (c.more) {
            EXPECT_EQ(last->GetRect(), wxRect(50, 178, 246, 16));
            EXPECT_FALSE(last->IsHyperLink());
        }
        popup.Close();
    }
}

// Each popup's steps are seen where its timer takes them (the state and the window's place each time
// the timer fires), so a slow machine misses none of them: a wait that looked for the shown state
// between two turns of the event loop missed it whenever one turn took longer than the state lasts.
TEST_F(NotifyPopupsTest, ShownAboveTheTaskBarAndClosedOnTheirTimers)
{
    CNotifyPopupControl items;
    CDownloadPopupControl download;
    // The defaults have to be read before the setters below replace them.
    EXPECT_EQ(items.GetPopupSize(), wxSize(340, 180));
    EXPECT_EQ(items.GetShowDelay(), 15000);
    EXPECT_EQ(download.GetPopupSize(), wxSize(340, 74));
    EXPECT_EQ(download.GetShowDelay(), 7500);
    EXPECT_EQ(download.GetAnimateDelay(), 400);

    // The download popup stands for 200 ms with no slide, while the other stands for 400 ms and
    // slides as well, so the download closes first and the two timers can be told apart.
    items.SetShowDelay(400);
    items.SetAnimateDelay(100);
    download.SetShowDelay(200);
    download.SetAnimateDelay(0);

    struct SStep {
        CPopupControl::State state;
        wxRect rect;
    };
    std::vector<SStep> itemSteps;
    bool itemsOpenWhenTheDownloadCloses = false;
    // A handler added with Bind runs before the control's own, so it sees the state as it was
    // before this tick changes it. Repeated ticks in one state add nothing, and Skip passes the
    // event on; without it the popup would never move forward.
    items.Bind(wxEVT_TIMER, [&](wxTimerEvent& event) {
        if (wxWindow* window = items.GetPopupWindow())
            if (itemSteps.empty() || itemSteps.back().state != items.GetPopupState())
                itemSteps.push_back({items.GetPopupState(), window->GetRect()});
        event.Skip();
    });
    // Overwritten at every tick, so the value left is from the last one, the tick that closes the
    // download popup.
    download.Bind(wxEVT_TIMER, [&](wxTimerEvent& event) {
        itemsOpenWhenTheDownloadCloses = items.GetPopupWindow() != nullptr;
        event.Skip();
    });

    items.ShowNewItems(owner, NewItems(3));
    download.ShowDownload(owner, "http://example.com/a.mp3", 1536000);
    EXPECT_EQ(items.GetPopupState(), CPopupControl::State::Expanding) << "it slides in";
    EXPECT_EQ(download.GetPopupState(), CPopupControl::State::Shown) << "no animation time: at once";
    EXPECT_EQ(download.GetPopupWindow()->GetRect(), CornerRect(owner, wxSize(340, 74)));

    EXPECT_TRUE(PumpUntil([&] { return download.GetPopupState() == CPopupControl::State::Closed; }));
    EXPECT_EQ(download.GetPopupWindow(), nullptr);
    EXPECT_TRUE(itemsOpenWhenTheDownloadCloses) << "the other popup keeps its own time";
    ASSERT_TRUE(PumpUntil([&] { return items.GetPopupState() == CPopupControl::State::Closed; }));
    EXPECT_EQ(items.GetPopupWindow(), nullptr);

    // Slid in, stood in the corner for its time, slid out.
    EXPECT_EQ(items.GetTargetRect(), CornerRect(owner, wxSize(340, 180)));
    // Closed isn't among the steps, because the window is already null by then. The indexing below
    // relies on this count.
    ASSERT_EQ(itemSteps.size(), 3u);
    EXPECT_EQ(itemSteps[0].state, CPopupControl::State::Expanding);
    EXPECT_EQ(itemSteps[1].state, CPopupControl::State::Shown);
    EXPECT_EQ(itemSteps[1].rect, items.GetTargetRect());
    EXPECT_EQ(itemSteps[2].state, CPopupControl::State::Collapsing);
}

TEST_F(NotifyPopupsTest, DownloadPopupAndLinkClicks)
{
    CQLTApp app; // the size formatter
    CDownloadPopupControl download;
    download.SetAnimateDelay(0);
    download.ShowDownload(owner, "http://example.com/a.mp3", 1536000);
    ASSERT_EQ(download.GetItemCount(), 4u);
    EXPECT_EQ(download.GetItem(0)->GetCaption(), "Download Complete");
    EXPECT_EQ(download.GetItem(0)->GetRect(), wxRect(46, 16, 224, 25));
    const CPopupItem* link = download.GetItem(1);
    EXPECT_EQ(link->GetCaption(), "http://example.com/a.mp3");
    EXPECT_TRUE(link->IsHyperLink());
    EXPECT_EQ(link->GetID(), 0);
    EXPECT_EQ(link->GetRect(), wxRect(46, 29, 286, 25));
    // 1536000 / (1024 * 1024) = 1.4648, shown with two decimals.
    EXPECT_EQ(download.GetItem(2)->GetCaption(), "1.46 Mb transferred.");
    EXPECT_FALSE(download.GetItem(2)->IsHyperLink());
    // This point lies in the heading's rectangle too (y 16 to 40), yet the link must be the one
    // found. The next point, at y 20, is in the heading alone.
    EXPECT_EQ(download.HitTest(wxPoint(60, 35)), link);
    EXPECT_EQ(download.HitTest(wxPoint(60, 20)), nullptr) << "only links answer";

    // The owner hears of the click, closes the popup and looks at the item.
    int clickedId = -1;
    // Starts at -1 because 0 is the download link's real ID.
    const CPopupItem* clicked = nullptr;
    owner->Bind(EVT_QLT_POPUP_ITEM_CLICK, [&](wxCommandEvent& event) {
        clickedId = event.GetId();
        clicked = static_cast<CPopupItem*>(event.GetClientData());
        clicked->GetPopupControl()->Close();
    });
    download.NotifyClick(*download.GetItem(1));
    EXPECT_EQ(clickedId, 0);
    EXPECT_EQ(clicked, link);
    EXPECT_EQ(download.GetPopupState(), CPopupControl::State::Closed);

    CNotifyPopupControl items;
    items.SetAnimateDelay(0);
    items.ShowNewItems(owner, NewItems(2));
    // Two lines start at y 50 and 66, so y 70 falls in the second, guid-1.
    auto* line = dynamic_cast<CFeedItemPopupItem*>(items.HitTest(wxPoint(60, 70)));
    ASSERT_NE(line, nullptr);
    items.NotifyClick(*line);
    EXPECT_EQ(clickedId, ID_POPUP_OPEN_ITEM);
    // Read after the handler closed the popup, so the control has to keep its items through Close.
    EXPECT_EQ(static_cast<const CFeedItemPopupItem*>(clicked)->GetItemGUID(), "guid-1");
    EXPECT_EQ(items.GetPopupWindow(), nullptr);
}

TEST_F(NotifyPopupsTest, DownloadsEndingInABurstRefillTheOnePopupWindow)
{
    CQLTApp app; // the size formatter
    CDownloadPopupControl download;
    download.SetShowDelay(300);
    download.SetAnimateDelay(100);
    // Other top-level windows, the owner among them, are already listed, so the checks compare
    // against this count.
    const size_t before = wxTopLevelWindows.GetCount();
    auto url = [](int i) { return "http://example.com/" + std::to_string(i) + ".mp3"; };

    // A thousand downloads end while the window handles them in one go (no idle time between): the
    // one popup shows the last, sliding in from its first showing.
    for (int i = 0; i < 1000; ++i)
        download.ShowDownload(owner, url(i), 1000);
    // No event is handled during the loop, so no timer can fire in it: the popup is still in its
    // first slide.
    EXPECT_EQ(wxTopLevelWindows.GetCount(), before + 1);
    EXPECT_EQ(download.GetItem(1)->GetCaption(), url(999));
    EXPECT_EQ(download.GetPopupState(), CPopupControl::State::Expanding);
    wxWindow* window = download.GetPopupWindow();
    ASSERT_NE(window, nullptr);

    // One more while it slides out: back in its corner for its whole time, the same window.
    ASSERT_TRUE(PumpUntil([&] { return download.GetPopupState() == CPopupControl::State::Collapsing; }));
    download.ShowDownload(owner, url(1000), 1000);
    // Goes straight to Shown, without a second slide in, although an animation time is set.
    EXPECT_EQ(download.GetPopupState(), CPopupControl::State::Shown);
    EXPECT_EQ(download.GetPopupWindow(), window);
    EXPECT_EQ(window->GetRect(), CornerRect(owner, wxSize(340, 74)));

    // Closed, then another: still one window, shown again.
    download.Close();
    EXPECT_EQ(download.GetPopupWindow(), nullptr);
    download.ShowDownload(owner, url(1001), 1000);
    EXPECT_EQ(wxTopLevelWindows.GetCount(), before + 1);
    ASSERT_NE(download.GetPopupWindow(), nullptr);
    EXPECT_TRUE(download.GetPopupWindow()->IsShown());
    EXPECT_EQ(download.GetItem(1)->GetCaption(), url(1001));
    // The timers must work again after an explicit Close, or this last popup would stay open.
    ASSERT_TRUE(PumpUntil([&] { return download.GetPopupState() == CPopupControl::State::Closed; }));
}

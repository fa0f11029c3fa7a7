// Moving a channel into a category with the real mouse (simulated on the display): press on the
// channel, move onto the category in steps, release. The channels list on disk then holds the channel
// inside the category. A channel dragged onto its own category moves nothing. The mouse is
// simulated, so this file runs alone on its display.
#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "core/gui/QLTDoc.h"
#include "platform/OnlineState.h"
#include "support/FeedFixture.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "ui/gui/tree/ChannelTreeModel.h"
#include "ui/gui/tree/FeedTreeView.h"
#include "ui/gui/tree/ShortcutBarView.h"

using namespace quillet::test;

namespace {

// The screen point in the middle of the item's label.
wxPoint ScreenPointOf(wxDataViewCtrl* control, CChannelTreeItem* item)
{
    const wxRect rect = control->GetItemRect(CChannelTreeModel::ToItem(item), control->GetColumn(0));
    return control->ClientToScreen(wxPoint(rect.x + std::min(rect.width / 2, 60), rect.y + rect.height / 2));
}

// Presses at `from`, moves to `to` in steps and releases; the steps come from a timer under an event
// loop of their own (the drag runs its own loop while the button is down).
void DragWithTheMouse(const wxPoint& from, const wxPoint& to)
{
    wxUIActionSimulator mouse;
    mouse.MouseMove(from);
    wxGUIEventLoop loop;
    wxTimer timer;
    int step = 0;
    constexpr int moves = 16;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const int now = step++;
        if (now == 0)
            mouse.MouseDown();
        else if (now <= moves)
            mouse.MouseMove(from + (to - from) * now / moves + wxPoint(0, now == 1 ? 3 : 0));
        else if (now == moves + 3)
            mouse.MouseMove(to);
        else if (now == moves + 6)
            mouse.MouseUp();
        else if (now > moves + 12) {
            timer.Stop();
            loop.Exit();
        }
    });
    timer.Start(60);
    loop.Run();
}

} // namespace

TEST(FeedTreeDragInput, AChannelDraggedOntoACategoryMovesIntoItInTheListOnDisk)
{
    COnlineState::SetOverride(true);
    HttpTestServer server;
    server.Serve("/a.xml", {.body = MakeRssChannel("Alpha", 2), .contentType = "text/xml"});
    server.Serve("/b.xml", {.body = MakeRssChannel("Beta", 2), .contentType = "text/xml"});
    RunningProgram program(CQLTProgram::Options{.singleInstance = false, .showWindow = true});
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    auto* bar = dynamic_cast<CShortcutBarView*>(program.Frame()->GetPaneView(PANE_ID_CHANNELS));
    ASSERT_TRUE(bar && bar->GetFeedTree());
    CFeedTreeView* tree = bar->GetFeedTree();
    CChannelOutline* outline = tree->Outline();
    wxDataViewCtrl* control = tree->Control();
    program.Frame()->Raise();

    const std::string a = server.Url("/a.xml");
    const std::string b = server.Url("/b.xml");
    tree->AddChannel(a);
    tree->AddChannel(b);
    CChannelTreeItem* shows = outline->NewCategory(nullptr);
    outline->Rename(shows, "Shows");
    ASSERT_TRUE(PumpUntil([&] {
        return outline->ItemsOf(a)[0]->Label() == "Alpha" && outline->ItemsOf(b)[0]->Label() == "Beta";
    }));
    ASSERT_TRUE(PumpUntil([&] { return control->IsShownOnScreen(); }));
    PumpFor(300);

    // Onto a channel of its own category ("Channels"): nothing moves.
    CChannelTreeItem* beta = outline->ItemsOf(b)[0];
    DragWithTheMouse(ScreenPointOf(control, beta), ScreenPointOf(control, outline->ItemsOf(a)[0]));
    PumpFor(1500);
    EXPECT_EQ(beta->Parent(), outline->ChannelsItem());

    // Onto the category: it moves there, and the list on disk says so.
    DragWithTheMouse(ScreenPointOf(control, beta), ScreenPointOf(control, shows));
    EXPECT_TRUE(PumpUntil([&] { return beta->Parent() == shows; }));
    const std::string path = program.Doc()->GetChannelsDoc()->GetPath();
    EXPECT_TRUE(PumpUntil([&] {
        CFeedsDoc onDisk(path);
        onDisk.LoadFile();
        for (const CXMLNode& top : CFeedsDoc::GetOutlines(onDisk.GetBody()))
            if (top.GetAttribute("text") == "Shows") {
                std::vector<CXMLNode> inside = CFeedsDoc::GetOutlines(top);
                return inside.size() == 1 && inside[0].GetAttribute("xmlUrl") == b;
            }
        return false;
    }));
    EXPECT_EQ(outline->ItemsOf(a)[0]->Parent(), outline->ChannelsItem());
    EXPECT_EQ(outline->ItemsOf(b).size(), 1u) << "moved, not copied";

    program.Stop();
    COnlineState::SetOverride(std::nullopt);
}

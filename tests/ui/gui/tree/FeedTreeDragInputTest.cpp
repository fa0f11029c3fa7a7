// Drags with the real mouse (simulated on the display): a channel pressed, moved onto a category in
// steps and released moves into it, and the channels list on disk holds it there; a link dragged
// from another window onto a category is subscribed there, and a link without a host is named as
// invalid (without its password) and not subscribed. The mouse is simulated, so this file runs alone
// on its display.
#include <gtest/gtest.h>
#include <wx/dnd.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "core/gui/QLTDoc.h"
#include "platform/OnlineState.h"
#include "support/FeedFixture.h"
#include "support/HttpTestServer.h"
#include "support/MessageBoxInput.h"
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
// loop of their own (the drag runs its own loop while the button is down). `running` (when given)
// tells when the drag has ended, so that the loop is left only then.
void DragWithTheMouse(const wxPoint& from, const wxPoint& to, const bool* running = nullptr)
{
    wxUIActionSimulator mouse;
    mouse.MouseMove(from);
    wxGUIEventLoop loop;
    wxTimer timer;
    int step = 0;
    int waited = 0;
    constexpr int moves = 16;
    const int hover = std::max(6, ScaledMs(1500) / 60);
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // On a busy machine the press may reach the source late: the moves begin once its drag runs.
        if (step == 1 && running && !*running && ++waited < ScaledMs(10000) / 60)
            return;
        const int now = step++;
        if (now == 0)
            mouse.MouseDown();
        else if (now <= moves)
            mouse.MouseMove(from + (to - from) * now / moves + wxPoint(0, now == 1 ? 3 : 0));
        else if (now > moves && now < moves + hover)
            // The pointer rests over the target, moving a pixel now and then, so that the target has
            // answered the drag's position before the release, however slowly the machine runs.
            mouse.MouseMove(to + wxPoint(now % 2, 0));
        else if (now == moves + hover)
            mouse.MouseUp();
        else if (now > moves + hover + 6 && (!running || !*running || now > 400)) {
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

    CChannelTreeItem* beta = outline->ItemsOf(b)[0];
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

// A link dragged from another program's window (text/uri-list, as browsers and file managers offer
// it) and dropped on a category: the link's headers say XML, so the channel is added there.
TEST(FeedTreeDragInput, ALinkDroppedFromAnotherWindowIsSubscribedInTheCategoryUnderThePointer)
{
    COnlineState::SetOverride(true);
    HttpTestServer server;
    server.Serve("/c.xml", {.body = MakeRssChannel("Gamma", 2), .contentType = "application/xml"});
    RunningProgram program(CQLTProgram::Options{.singleInstance = false, .showWindow = true});
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    auto* bar = dynamic_cast<CShortcutBarView*>(program.Frame()->GetPaneView(PANE_ID_CHANNELS));
    ASSERT_TRUE(bar && bar->GetFeedTree());
    CFeedTreeView* tree = bar->GetFeedTree();
    CChannelOutline* outline = tree->Outline();
    CChannelTreeItem* shows = outline->NewCategory(nullptr);
    outline->Rename(shows, "Shows");
    ASSERT_TRUE(PumpUntil([&] { return tree->Control()->IsShownOnScreen(); }));

    // The other program: a window whose press starts a drag of the link.
    auto* other = new wxFrame(nullptr, wxID_ANY, "browser", wxPoint(700, 400), wxSize(240, 200));
    auto* source = new wxPanel(other);
    bool dragging = false;
    const std::string url = server.Url("/c.xml");
    std::string dragged = url;
    source->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent&) {
        dragging = true;
        auto* link = new wxCustomDataObject(wxDataFormat("text/uri-list"));
        const std::string list = "# a link\r\n" + dragged + "\r\n";
        link->SetData(list.size(), list.data());
        wxDropSource drag(source);
        drag.SetData(*link);
        drag.DoDragDrop(wxDrag_CopyOnly);
        delete link;
        dragging = false;
    });
    other->Show();
    other->Raise();
    ASSERT_TRUE(PumpUntil([&] { return source->IsShownOnScreen(); }));
    PumpFor(300);

    DragWithTheMouse(source->ClientToScreen(wxPoint(120, 100)), ScreenPointOf(tree->Control(), shows), &dragging);
    EXPECT_TRUE(PumpUntil([&] { return !outline->ItemsOf(url).empty(); })) << "added after its headers were read";
    if (!outline->ItemsOf(url).empty()) {
        EXPECT_EQ(outline->ItemsOf(url)[0]->Parent(), shows);
    }
    EXPECT_TRUE(PumpUntil([&] { return ReadFile(program.Doc()->GetChannelsDoc()->GetPath()).find(url) != std::string::npos; }));

    // A link whose address names no host: "Invalid URL [...]" without its password, nothing subscribed.
    {
        MessageBoxClicker boxes;
        dragged = "http://u:hunter2@/nohost.xml";
        DragWithTheMouse(source->ClientToScreen(wxPoint(120, 100)), ScreenPointOf(tree->Control(), shows), &dragging);
        EXPECT_TRUE(PumpUntil([&] { return !boxes.Texts().empty() && !boxes.BoxShown(); }))
            << "no message about the invalid link";
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Invalid URL [http:///nohost.xml]."});
        EXPECT_TRUE(outline->ItemsOf(dragged).empty());
        EXPECT_EQ(ReadFile(program.Doc()->GetChannelsDoc()->GetPath()).find("nohost"), std::string::npos);
    }

    other->Destroy();
    program.Stop();
    COnlineState::SetOverride(std::nullopt);
}

// Clicks in the channel tree with the real mouse (simulated on the display). Renaming: a right click
// soon after a left click on the selected channel opens the context menu and nothing else, and a
// double click edits nothing; a second left click, slower than a double click, and the menu's Rename
// start editing the label. The context menu acts on the channel right-clicked, not the one chosen
// before, and that channel's first left click afterwards renames nothing.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include "channels/Feed.h"
#include "core/gui/QLTDoc.h"
#include "platform/OnlineState.h"
#include "support/FeedFixture.h"
#include "support/HttpTestServer.h"
#include "support/MenuInput.h"
#include "support/RunningProgram.h"
#include "support/WindowShot.h"
#include "ui/gui/tree/ChannelTreeModel.h"
#include "ui/gui/tree/FeedTreeView.h"
#include "ui/gui/tree/ShortcutBarView.h"

using namespace quillet::test;

namespace {

class FeedTreeRenameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server.Serve("/a.xml", {.body = MakeRssChannel("Alpha", 2), .contentType = "text/xml"});
        ASSERT_TRUE(m_program.Start());
        ASSERT_TRUE(m_program.Finish());
        auto* bar = dynamic_cast<CShortcutBarView*>(m_program.Frame()->GetPaneView(PANE_ID_CHANNELS));
        ASSERT_TRUE(bar);
        m_tree = bar->GetFeedTree();
        ASSERT_TRUE(m_tree && m_tree->AddChannel(m_server.Url("/a.xml")));
        ASSERT_TRUE(PumpUntil([&] { return Channel() && Channel()->Label() == "Alpha"; }));
        // Another item chosen: the first click on the channel only selects it.
        m_tree->SelectAsUser(m_tree->Outline()->LibraryItem());
        m_program.Frame()->Raise();
        ASSERT_TRUE(PumpUntil([&] {
            return Control()->IsShownOnScreen() &&
                   Control()->GetItemRect(CChannelTreeModel::ToItem(Channel()), Control()->GetColumn(0)).width > 0;
        }));
    }
    void TearDown() override
    {
        m_program.Stop();
        COnlineState::SetOverride(std::nullopt);
    }

    wxDataViewCtrl* Control() { return m_tree->Control(); }
    CChannelTreeItem* Channel()
    {
        auto items = m_tree->Outline()->ItemsOf(m_server.Url("/a.xml"));
        return items.size() == 1 ? items[0] : nullptr;
    }
    wxPoint LabelOnScreen(CChannelTreeItem* item = nullptr)
    {
        const wxRect rect =
            Control()->GetItemRect(CChannelTreeModel::ToItem(item ? item : Channel()), Control()->GetColumn(0));
        return Control()->ClientToScreen(wxPoint(rect.x + std::min(rect.width / 2, 60), rect.y + rect.height / 2));
    }
    bool Editing() { return Control()->GetColumn(0)->GetRenderer()->GetEditorCtrl() != nullptr; }
    // A left click on the channel's label, after which the channel is the tree's selection.
    void LeftClick()
    {
        wxUIActionSimulator mouse;
        mouse.MouseMove(LabelOnScreen());
        PumpFor(100);
        mouse.MouseClick();
        ASSERT_TRUE(PumpUntil([&] { return m_tree->GetSelection() == Channel(); }));
    }
    // Esc ends an edit without a change; true when one was open.
    bool CancelEdit()
    {
        if (!PumpUntil([&] { return Editing(); }))
            return false;
        wxUIActionSimulator keys;
        keys.Char(WXK_ESCAPE);
        return PumpUntil([&] { return !Editing(); });
    }

    HttpTestServer m_server;
    RunningProgram m_program;
    CFeedTreeView* m_tree = nullptr;
};

} // namespace

// The channel is the selection (its items are shown); the person clicks it and, at once, opens its
// menu or clicks again (a double click): neither is a rename.
TEST_F(FeedTreeRenameTest, AClickFollowedSoonByARightOrLeftClickStartsNoEdit)
{
    LeftClick();
    PumpFor(1000);
    ASSERT_TRUE(!Editing() || CancelEdit());
    wxUIActionSimulator mouse;

    bool editingInMenu = true;
    NextPopupMenu menu("", [&](wxMenu&) { editingInMenu = Editing(); });
    mouse.MouseClick();
    mouse.MouseClick(wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(PumpUntil([&] { return menu.Done(); })) << "the menu opened";
    EXPECT_FALSE(editingInMenu);
    PumpFor(1000);
    EXPECT_FALSE(Editing()) << "no edit after the menu closed";

    ASSERT_EQ(m_tree->GetSelection(), Channel());
    mouse.MouseDblClick();
    PumpFor(1000);
    EXPECT_FALSE(Editing()) << "no edit after a double click";
    EXPECT_EQ(Channel()->Label(), "Alpha");
}

TEST_F(FeedTreeRenameTest, ASlowSecondClickAndTheRenameCommandStartAnEdit)
{
    LeftClick();
    PumpFor(1500); // well beyond a double click
    LeftClick();
    EXPECT_TRUE(CancelEdit()) << "the slow second click edits the label";

    NextPopupMenu menu("Rename");
    RightClickAt(LabelOnScreen());
    ASSERT_TRUE(PumpUntil([&] { return menu.Done(); }));
    EXPECT_TRUE(CancelEdit()) << "Rename edits the label";
    EXPECT_EQ(Channel()->Label(), "Alpha");
}


// Channel A is chosen (its items are shown); the person right-clicks channel B and picks Refresh: B is
// refreshed, and B is the chosen channel. A left click on B then renames nothing. With both chosen
// and the caret on A, B's menu still acts on B.
TEST_F(FeedTreeRenameTest, TheMenuActsOnTheChannelRightClicked)
{
    COnlineState::SetOverride(true);
    m_server.Serve("/b.xml", {.body = MakeRssChannel("Beta", 2), .contentType = "text/xml"});
    const std::string b = m_server.Url("/b.xml");
    ASSERT_TRUE(m_tree->AddChannel(b));
    auto beta = [&] {
        auto items = m_tree->Outline()->ItemsOf(b);
        return items.size() == 1 && items[0]->Label() == "Beta" ? items[0] : nullptr;
    };
    ASSERT_TRUE(PumpUntil([&] {
        return beta() && Control()->GetItemRect(CChannelTreeModel::ToItem(beta()), Control()->GetColumn(0)).width > 0;
    }));
    LeftClick();
    CQLTDoc* doc = m_program.Doc();
    ASSERT_TRUE(PumpUntil([&] {
        return doc->GetSelectedFeed() && doc->GetSelectedFeed()->FeedURL == m_server.Url("/a.xml");
    }));
    PumpFor(1000);
    ASSERT_TRUE(!Editing() || CancelEdit());
    m_server.ClearRequests();

    NextPopupMenu menu("Refresh");
    RightClickAt(LabelOnScreen(beta()));
    ASSERT_TRUE(PumpUntil([&] { return menu.Done(); })) << "the menu opened";
    EXPECT_TRUE(menu.ChosenWasEnabled());
    EXPECT_TRUE(PumpUntil([&] { return m_server.Hits("/b.xml") == 1; })) << "the right-clicked channel is refreshed";
    PumpFor(500);
    EXPECT_EQ(m_server.Hits("/a.xml"), 0) << "the channel chosen before is not";
    EXPECT_EQ(m_tree->GetSelection(), beta());
    ASSERT_TRUE(doc->GetSelectedFeed());
    EXPECT_EQ(doc->GetSelectedFeed()->FeedURL, b) << "its items are shown";

    PumpFor(1500); // slower than a double click
    wxUIActionSimulator mouse;
    mouse.MouseMove(LabelOnScreen(beta()));
    PumpFor(100);
    mouse.MouseClick();
    PumpFor(1500);
    EXPECT_FALSE(Editing()) << "the first left click on it renames nothing";
    EXPECT_EQ(beta()->Label(), "Beta");

    // Both chosen, the caret on the first one (Control and a click): the menu of the other one acts on
    // that one.
    mouse.MouseMove(LabelOnScreen());
    PumpFor(100);
    mouse.KeyDown(WXK_CONTROL);
    mouse.MouseClick();
    mouse.KeyUp(WXK_CONTROL);
    ASSERT_TRUE(PumpUntil([&] {
        return Control()->GetSelectedItemsCount() == 2 &&
               Control()->GetCurrentItem() == CChannelTreeModel::ToItem(Channel());
    }));
    m_server.ClearRequests();
    NextPopupMenu again("Refresh");
    RightClickAt(LabelOnScreen(beta()));
    ASSERT_TRUE(PumpUntil([&] { return again.Done(); })) << "the menu opened";
    EXPECT_TRUE(PumpUntil([&] { return m_server.Hits("/b.xml") == 1; })) << "the right-clicked channel is refreshed";
    PumpFor(500);
    EXPECT_EQ(m_server.Hits("/a.xml"), 0) << "the channel under the caret before is not";
}

// The channel is chosen, so the content pane is titled with its name; renamed with the menu's Rename
// and the keyboard, the title follows at once, and again after a restart (which shows the channel
// chosen last).
TEST_F(FeedTreeRenameTest, TheContentPaneTitleFollowsARenameAlsoAfterARestart)
{
    auto caption = [] { return std::string(CMainFrame::Get()->GetPaneManager().GetPane("pane2042").caption.utf8_str()); };
    LeftClick();
    ASSERT_TRUE(PumpUntil([&] { return caption() == "Channel: Alpha"; })) << caption();
    PumpFor(1000);
    ASSERT_TRUE(!Editing() || CancelEdit());

    NextPopupMenu menu("Rename");
    RightClickAt(LabelOnScreen());
    ASSERT_TRUE(PumpUntil([&] { return menu.Done(); }));
    ASSERT_TRUE(PumpUntil([&] { return Editing(); })) << "Rename edits the label";
    wxUIActionSimulator keys;
    keys.Char('a', wxMOD_CONTROL);
    PumpFor(50);
    keys.Text("Morning Show");
    PumpFor(200);
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return Channel() && Channel()->Label() == "Morning Show"; }))
        << (Channel() ? Channel()->Label() : std::string());
    EXPECT_TRUE(PumpUntil([&] { return caption() == "Channel: Morning Show"; })) << caption();
    PumpFor(500);
    SaveWindowShot(m_program.Frame(), "renamed-channel-caption.png");

    // The next start: the channel chosen last is shown again, under its new name.
    m_program.Stop();
    RunningProgram again;
    ASSERT_TRUE(again.Start());
    ASSERT_TRUE(again.Finish());
    EXPECT_TRUE(PumpUntil([&] { return caption() == "Channel: Morning Show"; })) << caption();
}

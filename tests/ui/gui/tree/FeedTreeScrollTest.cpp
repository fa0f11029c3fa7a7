// Where the channel tree is scrolled when the program chooses a channel: the whole row of the chosen
// channel is in view, also when the choice comes while the tree shows no row yet (as a new tree at
// start, when the loads end before the window has given the tree its size).
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "channels/Feed.h"
#include "channels/FeedsDoc.h"
#include "core/gui/QLTDoc.h"
#include "platform/Folders.h"
#include "platform/OnlineState.h"
#include "support/GuiPump.h"
#include "support/RunningProgram.h"
#include "support/ScopedProfile.h"
#include "support/WindowShot.h"
#include "ui/gui/tree/ChannelTreeModel.h"
#include "ui/gui/tree/FeedTreeView.h"
#include "ui/gui/tree/ShortcutBarView.h"

using namespace quillet::test;

namespace {

// A profile whose channels list names more channels than the tree shows at once.
class FeedTreeScrollTest : public ::testing::Test {
protected:
    static constexpr int kChannels = 1000;

    void SetUp() override
    {
        COnlineState::SetOverride(false); // the channels are never loaded
        CFolders::EnsureFolder(CFolders::GetAppDataFolder());
        CFeedsDoc list(CFolders::GetAppDataFolder() + "/" + OPML_CHANNELS_FILE);
        list.CreateDocument();
        for (int i = 0; i < kChannels; ++i) {
            urls.push_back("http://127.0.0.1:9/c" + std::to_string(i) + ".xml");
            CFeedsDoc::CreateOutline(list.GetBody(), "Channel " + std::to_string(i), urls.back());
        }
        list.Save();
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(program.Finish());
    }
    void TearDown() override
    {
        program.Stop();
        COnlineState::SetOverride(std::nullopt);
    }

    CFeedTreeView* Tree() const
    {
        auto* bar = dynamic_cast<CShortcutBarView*>(program.Frame()->GetPaneView(PANE_ID_CHANNELS));
        return bar ? bar->GetFeedTree() : nullptr;
    }
    // The height the toolkit has laid the tree out at (a pixel before it is laid out).
    static int ShownHeight(CFeedTreeView* tree)
    {
        GtkAllocation shown;
        gtk_widget_get_allocation(tree->Control()->GtkGetTreeView(), &shown);
        return shown.height;
    }
    // Whether the whole row of the channel's tree item is inside the tree's visible area.
    static bool RowInView(CFeedTreeView* tree, const std::string& url)
    {
        const std::vector<CChannelTreeItem*> items = tree->Outline()->ItemsOf(url);
        if (items.empty())
            return false;
        const wxRect row = tree->Control()->GetItemRect(CChannelTreeModel::ToItem(items.front()));
        const wxSize area = tree->Control()->GetClientSize();
        return !row.IsEmpty() && row.GetTop() >= 0 && row.GetBottom() < area.GetHeight();
    }

    ScopedProfile profile;
    std::vector<std::string> urls;
    CFeed chosen{""}; // the channel the program chooses; outlives the program's views
    RunningProgram program;
};

} // namespace

TEST_F(FeedTreeScrollTest, AChannelChosenBeforeTheTreeIsLaidOutIsInViewOnceItIs)
{
    // As at start when the loads end first: a new tree in the Channels pane is given the channels
    // list, and the program chooses the first channel before any event is handled.
    ASSERT_TRUE(program.Frame()->SetPaneView(PANE_ID_CHANNELS, new CShortcutBarView));
    CFeedTreeView* tree = Tree();
    ASSERT_TRUE(tree && tree->Control());
    program.Doc()->UpdateAllViews(nullptr, HINT_CHANNELS_LIST, program.Doc()->GetChannelsDoc());
    ASSERT_LE(ShownHeight(tree), 1) << "the tree is not laid out yet";
    chosen.FeedURL = urls[0];
    program.Doc()->UpdateAllViews(nullptr, HINT_SELECT_CHANNEL, &chosen);

    ASSERT_TRUE(PumpUntil([&] { return ShownHeight(tree) > 100; })) << "the tree is laid out";
    EXPECT_TRUE(RowInView(tree, urls[0])) << "the chosen channel's row is in view once the tree is laid out";
    PumpFor(300);
    EXPECT_TRUE(RowInView(tree, urls[0])) << "and stays so";
    SaveWindowShot(tree->Control(), "tree-chosen-before-layout.png");
    const std::vector<CChannelTreeItem*> items = tree->Outline()->ItemsOf(urls[0]);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(tree->GetSelection(), items.front());
}

TEST_F(FeedTreeScrollTest, AChannelChosenInALaidOutTreeIsBroughtIntoView)
{
    CFeedTreeView* tree = Tree();
    ASSERT_TRUE(tree && tree->Control());
    // Far down the list, then back near the top.
    for (const int index : {kChannels - 1, 1}) {
        chosen.FeedURL = urls[index];
        program.Doc()->UpdateAllViews(nullptr, HINT_SELECT_CHANNEL, &chosen);
        EXPECT_TRUE(PumpUntil([&] { return RowInView(tree, urls[index]); })) << "channel " << index;
    }
}

// The splitter window: panes laid out from their shares, dragging a bar, resizing keeps proportions.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include "ui/gui/controls/SimpleSplitter.h"

namespace {
class SimpleSplitterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "splitter", wxDefaultPosition, wxSize(700, 600));
        frame->Show();
        wxTheApp->Yield(true);
    }
    void TearDown() override
    {
        frame->Destroy();
        wxTheApp->Yield(true);
    }
    wxFrame* frame = nullptr;
};
} // namespace

TEST_F(SimpleSplitterTest, StackedPanesFollowSharesDragAndResize)
{
    auto* splitter = new CSimpleSplitter(2, 0, 50, 9);
    ASSERT_TRUE(splitter->Create(frame, wxID_ANY));
    auto* player = new wxWindow(splitter, wxID_ANY);
    auto* description = new wxWindow(splitter, wxID_ANY);
    splitter->SetPane(0, player);
    splitter->SetPane(1, description);
    splitter->SetSize(0, 0, 300, 409);
    splitter->SetPaneSizes({85, 15});
    EXPECT_EQ(player->GetRect(), wxRect(0, 0, 300, 340));
    EXPECT_EQ(description->GetRect(), wxRect(0, 349, 300, 60));
    EXPECT_EQ(splitter->GetPane(1), description);
    EXPECT_EQ(splitter->GetPane(2), nullptr);

    // Drag the bar (its area is 340-348) down past the lower pane's minimum: it stops there.
    ASSERT_TRUE(splitter->BeginDrag(345));
    EXPECT_TRUE(splitter->GetTracker()->IsShown());
    splitter->DragTo(400);
    EXPECT_EQ(splitter->GetTracker()->GetRect(), wxRect(0, 350, 300, 9)) << "pane start 359 = 418 - 50 - 9";
    EXPECT_EQ(player->GetSize().y, 340) << "panes move only at the release";
    splitter->EndDrag(400);
    EXPECT_FALSE(splitter->IsDragging());
    EXPECT_FALSE(splitter->GetTracker()->IsShown());
    EXPECT_EQ(player->GetRect(), wxRect(0, 0, 300, 350));
    EXPECT_EQ(description->GetRect(), wxRect(0, 359, 300, 50));

    // Twice the height: both panes double.
    splitter->SetSize(0, 0, 300, 809);
    EXPECT_EQ(player->GetSize().y, 700);
    EXPECT_EQ(description->GetSize().y, 100);
    EXPECT_EQ(description->GetSize().x, 300);

    // A press beyond the last bar starts nothing.
    EXPECT_FALSE(splitter->BeginDrag(750));
    EXPECT_FALSE(splitter->GetTracker()->IsShown());
}

TEST_F(SimpleSplitterTest, SideBySidePanesAndOwnersWindows)
{
    auto* splitter = new CSimpleSplitter(3, CSimpleSplitter::SIDE_BY_SIDE, 20, 4);
    ASSERT_TRUE(splitter->Create(frame, wxID_ANY));
    EXPECT_TRUE(splitter->IsSideBySide());
    // A window that belongs to someone else: the splitter moves it but never deletes it.
    auto* outside = new wxWindow(frame, wxID_ANY);
    splitter->SetSize(0, 0, 308, 100); // A = 300
    splitter->SetPane(1, outside);
    EXPECT_EQ(outside->GetRect(), wxRect(104, 0, 100, 100));

    ASSERT_TRUE(splitter->BeginDrag(102));
    splitter->DragTo(10);
    splitter->EndDrag(10);
    EXPECT_EQ(outside->GetRect(), wxRect(24, 0, 180, 100)) << "the left pane keeps its minimum of 20";

    splitter->Destroy();
    wxTheApp->Yield(true);
    wxWindowList& children = frame->GetChildren();
    EXPECT_NE(children.Find(outside), nullptr);
}

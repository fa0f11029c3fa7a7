// The status-bar text field and the self-painted label: ellipsis, centring and word wrapping.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/frame.h>

#include "ui/gui/controls/StatusBarTextPane.h"
#include "ui/gui/controls/TransparentStatic.h"

namespace {
// Checks how two controls fit text into their width, by comparing the strings they would paint
// with extents measured through a wxClientDC, so no pixels are examined. The fixture gives each
// test a fresh, shown frame. The controls are children of that frame, so destroying it takes them
// along and the tests delete nothing themselves.
class SmallControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "controls", wxDefaultPosition, wxSize(500, 300));
        frame->Show();
        wxTheApp->Yield(true);
    }
    void TearDown() override
    {
        frame->Destroy();
        // Destroy() on a top-level window only queues the deletion; this turn of the event loop
        // lets it happen before the next test makes its frame.
        wxTheApp->Yield(true);
    }
    wxFrame* frame = nullptr;
};
} // namespace

TEST_F(SmallControlsTest, StatusBarTextEndsInAnEllipsisWhenTooLong)
{
    auto* pane = new CStatusBarTextPane(frame, wxID_ANY, wxPoint(0, 0), wxSize(120, 20));
    pane->SetText("Transfers: 3");
    EXPECT_EQ(pane->GetText(), "Transfers: 3");
    wxClientDC dc(pane);
    EXPECT_EQ(pane->GetShownText(dc), "Transfers: 3");

    pane->SetText("Refreshing Channels: 3 of a great many more than fit in the field");
    const wxString shown = pane->GetShownText(dc);
    EXPECT_TRUE(shown.EndsWith("...")) << shown;
    EXPECT_TRUE(shown.StartsWith("Refreshing")) << shown;
    // 120 is the pane's width. How many characters fit depends on the font, so only the start, the
    // end and the extent are checked.
    EXPECT_LE(dc.GetTextExtent(shown).x, 120);

    pane->SetTextFont("Sans", 20, wxFONTWEIGHT_BOLD, false, false);
    EXPECT_EQ(pane->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
}

TEST_F(SmallControlsTest, LabelWrapsOrKeepsOneLine)
{
    const wxString text = "A plain label wraps its text at word boundaries when it is too long";
    auto* plain = new CTransparentStatic(frame, wxID_ANY, text, wxPoint(0, 0), wxSize(150, 100));
    // Same text and width as `plain`, which has to wrap at 150 pixels; with these styles the text
    // must come back whole, even though it is wider than the label.
    auto* centred = new CTransparentStatic(frame, wxID_ANY, text, wxPoint(0, 100), wxSize(150, 40),
                                           CTransparentStatic::CENTER_IMAGE | wxALIGN_CENTRE_HORIZONTAL);
    auto* cut = new CTransparentStatic(frame, wxID_ANY, "&Save " + text, wxPoint(0, 140), wxSize(150, 20),
                                       wxST_ELLIPSIZE_END);
    wxClientDC dc(frame);

    const auto lines = plain->LayoutLines(dc);
    ASSERT_GT(lines.size(), 1u);
    EXPECT_FALSE(plain->IsSingleLine());
    for (const auto& line : lines) {
        EXPECT_LE(dc.GetTextExtent(line).x, 150) << line;
        EXPECT_FALSE(line.StartsWith(" ")) << "broken at a space";
    }

    EXPECT_TRUE(centred->IsSingleLine());
    EXPECT_EQ(centred->LayoutLines(dc), std::vector<wxString>{text}) << "one line, no wrapping";

    const auto cutLines = cut->LayoutLines(dc);
    // Stops the test here if the layout is empty, as cutLines[0] is read next.
    ASSERT_EQ(cutLines.size(), 1u);
    EXPECT_TRUE(cutLines[0].StartsWith("Save ")) << "the mnemonic marker is not shown";
    EXPECT_TRUE(cutLines[0].EndsWith("..."));
}

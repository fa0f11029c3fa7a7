// The media tool bar's slider on the screen, driven by the simulated mouse: drawn from its bitmaps,
// clicks on the track, the hand over the thumb that goes when the pointer leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include "media/gui/MediaSliderCtrl.h"
#include "support/GuiPump.h"
#include "support/WindowShot.h"

using namespace quillet::test;

namespace {

const wxColour kToolBarBlue(196, 218, 250);

class MediaSliderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "slider", wxPoint(40, 40), wxSize(400, 120));
        auto* panel = new wxPanel(frame);
        panel->SetBackgroundColour(kToolBarBlue);
        seek = new CMediaSliderCtrl;
        ASSERT_TRUE(seek->Create(panel, 2027, wxPoint(20, 20), wxSize(300, 10)));
        seek->SetRange(0, 1000);
        seek->SetPos(500);
        volume = new CMediaSliderCtrl;
        ASSERT_TRUE(volume->Create(panel, 2028, wxPoint(20, 50), wxSize(100, 10), 274, 275, 276, 277));
        volume->SetRange(0, 100);
        volume->SetPos(100);
        seek->SetNotify([this](int code, int64_t value) { sent.push_back({code, value}); });
        frame->Show();
        ASSERT_TRUE(PumpUntil([this] { return seek->IsShownOnScreen() && !seek->GetThumbRect().IsEmpty(); }, 10000));
    }
    void TearDown() override
    {
        frame->Destroy();
        PumpFor(50);
    }
    void MoveTo(wxWindow* window, wxPoint at)
    {
        wxUIActionSimulator input;
        input.MouseMove(window->ClientToScreen(at));
        PumpFor(100);
    }
    void ClickAt(wxWindow* window, wxPoint at)
    {
        MoveTo(window, at);
        wxUIActionSimulator input;
        input.MouseClick();
        PumpFor(100);
    }

    struct Sent {
        int code;
        int64_t value;
        bool operator==(const Sent&) const = default;
    };
    wxFrame* frame = nullptr;
    CMediaSliderCtrl* seek = nullptr;
    CMediaSliderCtrl* volume = nullptr;
    std::vector<Sent> sent;
};

// "r,g,b" of a pixel, or of a colour.
std::string Pixel(const wxImage& image, int x, int y)
{
    return std::to_string(image.GetRed(x, y)) + "," + std::to_string(image.GetGreen(x, y)) + "," +
           std::to_string(image.GetBlue(x, y));
}
std::string Rgb(const wxColour& c)
{
    return std::to_string(c.Red()) + "," + std::to_string(c.Green()) + "," + std::to_string(c.Blue());
}

} // namespace

// The only test of this program that reads the screen (the toolkit reads it once a process).
TEST_F(MediaSliderTest, EachSliderIsDrawnFromItsOwnBitmaps)
{
    // The bitmaps' own sizes set the caps and the thumb: 4, 4 and 8 wide for the seek slider, 3, 3 and
    // 6 for the volume slider.
    EXPECT_EQ(seek->GetBitmapIds().thumb, 272);
    EXPECT_EQ(volume->GetBitmapIds().thumb, 276);
    const SMediaSliderGeometry g = seek->Geometry(), v = volume->Geometry();
    EXPECT_EQ((std::vector<int>{g.leftCapWidth, g.rightCapWidth, g.thumbWidth}), (std::vector<int>{4, 4, 8}));
    EXPECT_EQ((std::vector<int>{v.leftCapWidth, v.rightCapWidth, v.thumbWidth}), (std::vector<int>{3, 3, 6}));
    EXPECT_EQ(seek->GetThumbRect(), wxRect(4 + 500 * 284 / 1000, 0, 8, 10));
    EXPECT_EQ(volume->GetThumbRect(), wxRect(100 - 3 - 6, 0, 6, 10)) << "the volume thumb at the right end";

    PumpFor(300);
    SaveWindowShot(frame, "media-slider.png");
    const wxImage shown = ScreenImage(seek->GetScreenRect());
    const wxRect thumb = seek->GetThumbRect();
    EXPECT_EQ(Pixel(shown, thumb.x + 4, 5), Rgb(wxColour(91, 91, 91))) << "the body key is drawn grey";
    EXPECT_EQ(Pixel(shown, thumb.x + 1, 0), Rgb(wxColour(0, 0, 1))) << "the outline as it stands";
    EXPECT_EQ(Pixel(shown, thumb.x, 0), Rgb(kToolBarBlue)) << "a corner shows the track's row behind it";
    EXPECT_EQ(Pixel(shown, thumb.GetRight(), 9), Rgb(kToolBarBlue)) << "the right corner key too";
    EXPECT_EQ(Pixel(shown, thumb.x, 4), Rgb(wxColour(0, 0, 1))) << "the outline on the groove's rows";
    for (int x : {20, 200})
        EXPECT_EQ(Pixel(shown, x, 4), Rgb(wxColour(214, 226, 246))) << "the track column at x " << x;
    EXPECT_EQ(Pixel(shown, 1, 4), Rgb(wxColour(96, 116, 156))) << "the left cap's rounded end";
    EXPECT_EQ(Pixel(shown, 0, 4), Rgb(kToolBarBlue));
}

TEST_F(MediaSliderTest, ClicksAtTheEndsOfTheTrackSendTheEndsOfTheRange)
{
    const int width = seek->GetClientSize().x;
    ClickAt(seek, wxPoint(width - 5, 5));
    ClickAt(seek, wxPoint(4, 5));
    ASSERT_EQ(sent, (std::vector<Sent>{{SB_THUMBTRACK, 1000}, {SB_THUMBTRACK, 0}}));
    EXPECT_EQ(seek->GetPos(), 0);

    // Without a range no thumb is drawn, and a click on the track sends 0.
    sent.clear();
    seek->SetRange(0, 0, true);
    ASSERT_TRUE(PumpUntil([&] { return seek->GetThumbRect().IsEmpty(); }));
    ClickAt(seek, wxPoint(width / 2, 5));
    EXPECT_EQ(sent, (std::vector<Sent>{{SB_THUMBTRACK, 0}}));
}

TEST_F(MediaSliderTest, TheHandShowsOverTheThumbAndGoesWhenThePointerLeavesTheWindow)
{
    const wxRect thumb = seek->GetThumbRect();
    MoveTo(seek, wxPoint(thumb.x + 3, 3));
    MoveTo(seek, wxPoint(thumb.x + 4, 5));
    ASSERT_TRUE(PumpUntil([&] { return seek->IsHover(); })) << "over the thumb";
    EXPECT_TRUE(seek->GetCursor().IsOk()) << "the hand cursor";

    // Straight out of the frame: no mouse move reaches the slider, its timer notices.
    wxUIActionSimulator input;
    input.MouseMove(frame->GetScreenRect().GetBottomRight() + wxPoint(200, 200));
    EXPECT_TRUE(PumpUntil([&] { return !seek->IsHover(); })) << "the hover ends";
    EXPECT_FALSE(seek->GetCursor().IsOk()) << "the arrow again";

    // A release on the thumb after a drag shows the hand at once.
    MoveTo(seek, wxPoint(thumb.x + 4, 5));
    input.MouseDown();
    PumpFor(50);
    MoveTo(seek, wxPoint(thumb.x + 40, 5));
    input.MouseUp();
    PumpFor(100);
    EXPECT_TRUE(seek->IsHover()) << "released over the moved thumb";
    EXPECT_GT(seek->GetPos(), 500);
    EXPECT_EQ(sent.back().code, SB_THUMBTRACK);
}

// The start-up splash: picture, centring, step texts, fading and closing.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/display.h>
#include <wx/weakref.h>

#include "support/GuiPump.h"
#include "ui/gui/frame/SplashScreenEx.h"

using quillet::test::PumpUntil;

// Takes the splash through its whole life once for each of two styles: create, load the picture,
// show, fade in, change the text, hide, and be destroyed. Fading and destruction go on while
// events run, so the test pumps the event loop until each is done.
TEST(SplashScreenExTest, ShowsStepTextsAndClosesWhenHidden)
{
    CSplashScreenEx::SetFadeTimes(120, 80);
    for (int style : {15, 8}) {
        SCOPED_TRACE(style);
        // The splash destroys itself after HideSplash(), so the test must not delete it; the weak
        // reference turns null at that moment, which the last check of the loop waits for.
        wxWeakRef<CSplashScreenEx> splash(new CSplashScreenEx);
        ASSERT_TRUE(splash->Create(nullptr, style));
        EXPECT_FALSE(splash->SetBitmap("NoSuchPicture.png"));
        ASSERT_TRUE(splash->SetBitmap("Splash.png"));
        // The text strip spans the 320 pixel width and ends at the picture's lower edge: 226 + 14
        // = 240.
        EXPECT_EQ(splash->GetTextRect(), wxRect(0, 226, 320, 14));
        splash->ShowSplash();
        EXPECT_TRUE(splash->IsShown());
        EXPECT_FALSE(splash->IsActive()) << "the splash never takes the focus";
        EXPECT_TRUE(PumpUntil([&] { return !splash->IsFading(); }));

        const wxRect screen = wxDisplay(0u).GetGeometry();
        // Centred on the first display: at 1920 x 1080 the corner is at (800, 420).
        EXPECT_EQ(splash->GetRect(), wxRect((screen.width - 320) / 2, (screen.height - 240) / 2, 320, 240));

        splash->SetText("Loading channels...");
        EXPECT_EQ(splash->GetText(), "Loading channels...");
        splash->SetText("Starting transfers...");
        EXPECT_EQ(splash->GetText(), "Starting transfers...");

        splash->HideSplash();
        EXPECT_TRUE(PumpUntil([&] { return splash.get() == nullptr; })) << "the window is destroyed";
    }
}

TEST(SplashScreenExTest, TextFont)
{
    CSplashScreenEx splash;
    EXPECT_EQ(splash.GetTextFont().GetPointSize(), 7);
    EXPECT_EQ(splash.GetTextFont().GetWeight(), wxFONTWEIGHT_NORMAL);
    // The size is in tenths of a point, so 90 gives 9 points; flags 1 and 2 together give bold and
    // italic, without underline.
    splash.SetTextFont("Sans", 90, 1 | 2);
    EXPECT_EQ(splash.GetTextFont().GetPointSize(), 9);
    EXPECT_EQ(splash.GetTextFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(splash.GetTextFont().GetStyle(), wxFONTSTYLE_ITALIC);
    EXPECT_FALSE(splash.GetTextFont().GetUnderlined());
}

// The virtual display and the toolkit work together: a frame is created, shown and destroyed.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/app.h>

TEST(DisplaySmoke, FrameShowsAndCloses)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "smoke", wxDefaultPosition, wxSize(200, 100));
    frame->Show();
    wxTheApp->Yield(true);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_GT(frame->GetClientSize().GetWidth(), 0);
    frame->Destroy();
    wxTheApp->Yield(true);
}

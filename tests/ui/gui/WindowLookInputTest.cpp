// The style sheet's look on real windows: the running program's tabs with their images and tab art,
// tab controls and pane art for each look, the flat tabs' images, and bars painted flat or with a
// gradient.
#include <gtest/gtest.h>

#include <string>

#include <wx/aui/auibook.h>
#include <wx/aui/dockart.h>
#include <wx/aui/framemanager.h>
#include <wx/aui/tabart.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/imaglist.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include "core/StyleSheet.h"
#include "support/GuiPump.h"
#include "support/RunningProgram.h"
#include "support/WindowShot.h"
#include "ui/gui/controls/ProgramIcons.h"
#include "ui/gui/frame/ContentView.h"
#include "ui/gui/frame/TabbedView.h"
#include "ui/gui/frame/WindowLook.h"

using namespace quillet::test;

namespace {

std::string Rgb(const wxColour& c)
{
    return std::to_string(c.Red()) + "," + std::to_string(c.Green()) + "," + std::to_string(c.Blue());
}

const SDesktopColours kDesktop{{220, 220, 220}, {255, 255, 255}, {150, 150, 150}, {50, 100, 200}, {255, 255, 255}};

} // namespace

TEST(WindowLookInput, TheTabsCarryTheirImagesAndTheStyleSheetsTabArt)
{
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    auto* tabbed = wxDynamicCast(program.Frame()->GetMainView(), CTabbedView);
    ASSERT_TRUE(tabbed);

    // The installed style sheet asks for Office2003 tab colours: the gradient tab art.
    auto* tabs = dynamic_cast<wxAuiNotebook*>(tabbed->GetTabControl());
    ASSERT_TRUE(tabs);
    EXPECT_TRUE(dynamic_cast<wxAuiGenericTabArt*>(tabs->GetArtProvider()));
    EXPECT_EQ(CTabbedView::TabImageIds(), (std::vector<int>{250, 244, 245}));
    ASSERT_TRUE(tabs->GetImageList());
    ASSERT_EQ(tabs->GetImageList()->GetImageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const wxBitmap image = tabs->GetPageBitmap(i);
        ASSERT_TRUE(image.IsOk()) << "tab " << i;
        EXPECT_EQ(image.GetSize(), wxSize(16, 16));
    }

    // A click on "View Content" shows its tab and makes its view the active one.
    wxAuiTabCtrl* strip = nullptr;
    int index = -1;
    ASSERT_TRUE(tabs->FindTab(tabs->GetPage(CTabbedView::TAB_CONTENT), &strip, &index));
    const wxRect tab = strip->GetPage(index).rect;
    ASSERT_FALSE(tab.IsEmpty());
    wxUIActionSimulator input;
    input.MouseMove(strip->ClientToScreen(tab.GetPosition() + wxSize(tab.width / 2, tab.height / 2)));
    PumpFor(100);
    input.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return tabs->GetSelection() == CTabbedView::TAB_CONTENT; }, 10000));
    EXPECT_EQ(program.Doc()->GetDocumentManager()->GetCurrentView(), tabbed->GetTabView(CTabbedView::TAB_CONTENT));
    program.Stop();
}

TEST(WindowLookInput, EachTabLookMakesItsTabControl)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "tabs", wxDefaultPosition, wxSize(400, 300));
    wxBookCtrlBase* native = CreateTabControl(frame, wxID_ANY, {TabArt::Native, {}, {}});
    EXPECT_TRUE(dynamic_cast<wxNotebook*>(native));
    auto* simple = dynamic_cast<wxAuiNotebook*>(CreateTabControl(frame, wxID_ANY, {TabArt::Simple, {1, 2, 3}, {4, 5, 6}}));
    ASSERT_TRUE(simple);
    EXPECT_TRUE(dynamic_cast<wxAuiSimpleTabArt*>(simple->GetArtProvider()));
    auto* gradient =
        dynamic_cast<wxAuiNotebook*>(CreateTabControl(frame, wxID_ANY, {TabArt::Gradient, {1, 2, 3}, {4, 5, 6}}));
    ASSERT_TRUE(gradient);
    EXPECT_TRUE(dynamic_cast<wxAuiGenericTabArt*>(gradient->GetArtProvider()));
    EXPECT_EQ(gradient->GetWindowStyleFlag() & (wxAUI_NB_CLOSE_ON_ACTIVE_TAB | wxAUI_NB_TAB_MOVE), 0)
        << "no close buttons, tabs stay in place";
    frame->Destroy();
    PumpFor(50);
}

// VisualStudio's flat tabs draw each tab's image before its caption: the program's three tab images,
// and a plain magenta square that is looked for in the drawn tab.
TEST(WindowLookInput, TheFlatTabsDrawTheirImages)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "flat tabs", wxPoint(40, 40), wxSize(640, 200));
    const STabLook look = TabLookOf(STYLE_TABCOLOR_VISUALSTUDIO, STYLE_THEME_AUTO, CurrentDesktopColours());
    ASSERT_EQ(look.art, TabArt::Simple);
    auto* tabs = dynamic_cast<wxAuiNotebook*>(CreateTabControl(frame, wxID_ANY, look));
    ASSERT_TRUE(tabs);
    wxImageList* images = MakeProgramImageList(CTabbedView::TabImageIds(), 16);
    wxImage magenta(16, 16);
    magenta.SetRGB(wxRect(0, 0, 16, 16), 255, 0, 255);
    images->Add(wxBitmap(magenta));
    tabs->AssignImageList(images);
    const char* captions[] = {"Channel Directory", "Watch Video", "View Content", "Marked"};
    for (int i = 0; i < 4; ++i)
        tabs->AddPage(new wxPanel(tabs), captions[i], i == 0, i);
    frame->Show();
    wxAuiTabCtrl* strip = nullptr;
    int index = -1;
    ASSERT_TRUE(tabs->FindTab(tabs->GetPage(3), &strip, &index));
    ASSERT_TRUE(PumpUntil([&] { return strip->IsShownOnScreen() && !strip->GetPage(index).rect.IsEmpty(); }, 10000));
    PumpFor(200);

    const wxImage drawn = DrawnImage(strip);
    const wxRect tab = strip->GetPage(index).rect;
    int marked = 0;
    for (int y = tab.y; y < tab.GetBottom(); ++y)
        for (int x = tab.x; x < tab.GetRight(); ++x)
            if (drawn.GetRed(x, y) == 255 && drawn.GetGreen(x, y) == 0 && drawn.GetBlue(x, y) == 255)
                ++marked;
    EXPECT_EQ(marked, 16 * 16) << "the whole image in the tab " << tab.x << "," << tab.y << " " << tab.width << "x"
                               << tab.height;
    // The caption stays whole beside the image: the tab is as wide as both.
    wxClientDC dc(strip);
    dc.SetFont(strip->GetFont().Bold());
    EXPECT_GE(tab.width, tab.height + 16 + dc.GetTextExtent("Marked").x) << "room for the image and the caption";
    SaveDrawnShot(strip, "tabs-visualstudio.png");
    frame->Destroy();
    PumpFor(50);
}

TEST(WindowLookInput, ThemesSetThePaneArt)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "panes", wxDefaultPosition, wxSize(400, 300));
    wxAuiManager panes(frame);
    wxAuiDockArt* art = panes.GetArtProvider();
    const std::string desktopCaption = Rgb(art->GetColour(wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR));
    ApplyPaneLook(panes, PaneLookOf(STYLE_THEME_AUTO, kDesktop));
    EXPECT_EQ(Rgb(art->GetColour(wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR)), desktopCaption) << "Auto changes nothing";

    ApplyPaneLook(panes, PaneLookOf(STYLE_THEME_OLIVE, kDesktop));
    EXPECT_EQ(Rgb(art->GetColour(wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR)), "183,198,145");
    EXPECT_EQ(Rgb(art->GetColour(wxAUI_DOCKART_INACTIVE_CAPTION_GRADIENT_COLOUR)), "244,247,222");
    EXPECT_EQ(Rgb(art->GetColour(wxAUI_DOCKART_BORDER_COLOUR)), "96,128,88");
    EXPECT_EQ(art->GetMetric(wxAUI_DOCKART_GRADIENT_TYPE), wxAUI_GRADIENT_VERTICAL);

    ApplyPaneLook(panes, PaneLookOf(STYLE_THEME_UNKNOWN, kDesktop));
    EXPECT_EQ(art->GetMetric(wxAUI_DOCKART_GRADIENT_TYPE), wxAUI_GRADIENT_NONE);
    EXPECT_EQ(Rgb(art->GetColour(wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR)), "50,100,200");
    panes.UnInit();
    frame->Destroy();
    PumpFor(50);
}

// The only test of this program that reads the screen (the toolkit reads it once a process).
TEST(WindowLookInput, BarsArePaintedFlatOrWithAGradient)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bars", wxPoint(40, 40), wxSize(300, 200));
    auto* panel = new wxPanel(frame);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxToolBar* bars[2];
    for (wxToolBar*& bar : bars) {
        bar = new wxToolBar(panel, wxID_ANY, wxDefaultPosition, wxSize(-1, 40), wxTB_HORIZONTAL | wxTB_FLAT);
        bar->AddStretchableSpace();
        bar->Realize();
        sizer->Add(bar, 0, wxEXPAND | wxBOTTOM, 10);
    }
    panel->SetSizer(sizer);
    ApplyBarLook(bars[0], {BarPaint::Gradient, {255, 0, 0}, {0, 0, 255}});
    ApplyBarLook(bars[1], {BarPaint::Flat, {0, 160, 0}, {0, 160, 0}});
    frame->Show();
    ASSERT_TRUE(PumpUntil([&] { return bars[1]->IsShownOnScreen() && bars[1]->GetSize().y >= 20; }, 10000));
    PumpFor(300);

    const wxImage shown = ScreenImage(panel->GetScreenRect());
    auto at = [&](wxToolBar* bar, int fromTop) {
        const wxPoint p = bar->GetPosition();
        const int y = fromTop >= 0 ? p.y + fromTop : p.y + bar->GetSize().y + fromTop;
        return wxColour(shown.GetRed(p.x + 150, y), shown.GetGreen(p.x + 150, y), shown.GetBlue(p.x + 150, y));
    };
    const wxColour top = at(bars[0], 2), bottom = at(bars[0], -3);
    EXPECT_GT(top.Red(), 180) << Rgb(top);
    EXPECT_LT(top.Blue(), 80) << Rgb(top);
    EXPECT_GT(bottom.Blue(), 180) << Rgb(bottom);
    EXPECT_LT(bottom.Red(), 80) << Rgb(bottom);
    EXPECT_EQ(Rgb(at(bars[1], 2)), "0,160,0");
    EXPECT_EQ(Rgb(at(bars[1], -3)), "0,160,0");
    frame->Destroy();
    PumpFor(50);
}

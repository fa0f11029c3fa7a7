// The content pane's first view: while start-up runs the pane holds the media item list (an empty
// library list of its own that fills it, none of the document's views); once the document has chosen,
// the pane holds the document's own list in its place.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "core/MainWindow.h"
#include "core/MainWindowMessages.h"
#include "media/gui/MediaItemListView.h"
#include "support/GuiPump.h"
#include "support/RunningProgram.h"
#include "ui/gui/lists/FeedItemListView.h"
#include "ui/gui/lists/LibraryListView.h"

using namespace quillet::test;

namespace {

// Passes every message on; at the first splash text of start-up's second half, notes what the
// content pane holds.
class PaneProbe : public IMainWindowSink {
public:
    explicit PaneProbe(std::shared_ptr<IMainWindowSink> inner) : m_inner(std::move(inner)) {}
    bool Post(unsigned message, WPARAM wParam, LPARAM lParam) override { return m_inner->Post(message, wParam, lParam); }
    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        // Only the first splash text after the probe goes in counts; later ones pass straight
        // through, so the notes keep describing that one moment.
        if (message == WM_QLT_SPLASH_TEXT && !looked) {
            // Set before the look, so a missing frame or another kind of view in the pane still
            // counts as looked and shows up as a null view instead.
            looked = true;
            if (CMainFrame* frame = CMainFrame::Get())
                first = dynamic_cast<CMediaItemListView*>(frame->GetPaneView(PANE_ID_CONTENT));
            if (first && first->GetListView()) {
                wxWindow* list = first->GetListView()->GetViewWindow();
                // Worked out now and kept as a flag, because the test reads it after start-up,
                // when the pane holds another view.
                listIsChildOne = list && list->GetId() == 1 && list->GetParent() == first->GetViewWindow();
                listHasNoDocument = first->GetListView()->GetDocument() == nullptr;
            }
        }
        // Handed on after the look, so the pane is seen as it stood before the message is acted
        // on.
        return m_inner->Send(message, wParam, lParam);
    }
    std::shared_ptr<IMainWindowSink> m_inner;
    bool looked = false;
    // Not owned, and only compared with null once start-up has finished.
    CMediaItemListView* first = nullptr;
    bool listIsChildOne = false;
    bool listHasNoDocument = false;
};

} // namespace

TEST(MediaItemListViewTest, TheContentPaneHoldsItWhileStartUpRunsThenTheDocumentsList)
{
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    std::shared_ptr<IMainWindowSink> recorder = GetMainWindowSink();
    auto probe = std::make_shared<PaneProbe>(recorder);
    // Put in between the two halves of start-up, and wrapped round the sink already there, which
    // goes on receiving each message.
    SetMainWindowSink(probe);
    ASSERT_TRUE(program.Finish());
    SetMainWindowSink(recorder);

    ASSERT_TRUE(probe->looked);
    EXPECT_NE(probe->first, nullptr) << "the media item list holds the pane while start-up runs";
    EXPECT_TRUE(probe->listIsChildOne);
    EXPECT_TRUE(probe->listHasNoDocument) << "its list is none of the document's views";
    CQLTView* shown = program.Frame()->GetPaneView(PANE_ID_CONTENT);
    EXPECT_EQ(dynamic_cast<CMediaItemListView*>(shown), nullptr);
    // Either list will do, as it depends on what the document chose.
    EXPECT_TRUE(dynamic_cast<CLibraryListView*>(shown) || dynamic_cast<CFeedItemListView*>(shown));
    program.Stop();
}

TEST(MediaItemListViewTest, ItsListFillsIt)
{
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    auto* frame = new wxFrame(nullptr, wxID_ANY, "pane", wxPoint(50, 50), wxSize(420, 300));
    auto* host = new wxPanel(frame);
    auto* view = new CMediaItemListView;
    ASSERT_TRUE(CQLTView::Attach(view, program.Doc(), host));
    frame->Show();
    ASSERT_NE(view->GetListView(), nullptr);
    wxWindow* list = view->GetListView()->GetViewWindow();
    ASSERT_NE(list, nullptr);
    // From 420 by 300 to 600 by 240 the width grows while the height shrinks, so a list that
    // follows in one direction only fails.
    for (const wxSize size : {wxSize(420, 300), wxSize(600, 240)}) {
        frame->SetClientSize(size);
        EXPECT_TRUE(PumpUntil([&] { return list->GetSize() == view->GetViewWindow()->GetClientSize(); }))
            << list->GetSize().x << "x" << list->GetSize().y;
        EXPECT_EQ(view->GetViewWindow()->GetClientSize(), host->GetClientSize());
    }
    // The view goes while its host panel still exists. The frame's Destroy is deferred, so the
    // pumping after it lets the deletion happen before the program stops.
    delete view;
    frame->Destroy();
    PumpFor(50);
    program.Stop();
}

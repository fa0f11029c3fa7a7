// A list view and its control part in either order: the control's handlers reach the list, so when
// the list goes its own destructor (CloseReport) takes the control with it while the list is whole,
// never the view base's afterwards; when the control goes first, the list lets go of it.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>

#include "support/GuiPump.h"
#include "ui/gui/lists/XTPReportViewEx.h"

namespace {

struct SProbe {
    bool listMembersGone = false; // the list's members have been destroyed
    int controlDestroyed = 0;     // destroy events of the control
    bool destroyedWhileWhole = false;
};

// The list's first member: destroyed after its others, when nothing of the list's own is left.
struct SLastMark {
    SProbe* probe;
    ~SLastMark() { probe->listMembersGone = true; }
};

class CProbeList : public CXTPReportViewEx {
public:
    explicit CProbeList(SProbe& probe) : m_mark{&probe} {}
    ~CProbeList() override { CloseReport(); }

protected:
    CReportTable& GetReportTable() override { return m_table; }
    std::vector<SReportColumnDef> GetColumns() const override { return {{.itemIndex = 0, .title = "Title"}}; }

private:
    SLastMark m_mark;
    CReportTable m_table;
};

} // namespace

TEST(ReportViewLifetimeTest, TheControlGoesWhileTheListIsWhole)
{
    for (const bool controlFirst : {false, true}) {
        SCOPED_TRACE(controlFirst ? "the control goes first" : "the list goes first");
        SProbe probe;
        auto* frame = new wxFrame(nullptr, wxID_ANY, "lists");
        auto* host = new wxPanel(frame);
        auto* list = new CProbeList(probe);
        ASSERT_TRUE(CQLTView::Attach(list, nullptr, host));
        list->GetReportCtrl()->Bind(wxEVT_DESTROY, [&probe, ctrl = list->GetReportCtrl()](wxWindowDestroyEvent& event) {
            if (event.GetEventObject() == ctrl) {
                ++probe.controlDestroyed;
                probe.destroyedWhileWhole = !probe.listMembersGone;
            }
            event.Skip();
        });
        frame->Show();
        quillet::test::PumpFor(50);

        if (controlFirst) {
            host->Destroy();
            EXPECT_EQ(probe.controlDestroyed, 1);
            EXPECT_EQ(list->GetReportCtrl(), nullptr) << "the list let go of the control";
            EXPECT_EQ(list->GetViewWindow(), nullptr);
        }
        delete list;
        EXPECT_EQ(probe.controlDestroyed, 1);
        EXPECT_TRUE(probe.destroyedWhileWhole);
        frame->Destroy();
        quillet::test::PumpFor(50);
    }
}

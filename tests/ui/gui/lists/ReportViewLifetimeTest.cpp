// A list view and its control part in either order: the control's handlers reach the list, so when
// the list goes its own destructor (CloseReport) takes the control with it while the list is whole,
// never the view base's afterwards; when the control goes first, the list lets go of it. Rows the list
// let go of are never read again, whatever the control kept of them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// A row whose memory is overwritten as it is deleted and kept aside until the test ends (nothing else
// takes its place), so that a later read of it reads nonsense and not what the row held.
std::vector<void*> g_shredded;

class CShreddedRecord : public CReportRecord {
public:
    explicit CShreddedRecord(std::string title) : m_title(std::move(title)) {}
    SReportCell GetCell(int) const override
    {
        SReportCell cell;
        cell.caption = m_title;
        return cell;
    }
    static void operator delete(void* memory, std::size_t size)
    {
        std::memset(memory, 0xA5, size);
        g_shredded.push_back(memory);
    }
    static void FreeShredded()
    {
        for (void* memory : std::exchange(g_shredded, {}))
            ::operator delete(memory);
    }

private:
    std::string m_title;
};

class CTreeList : public CXTPReportViewEx {
public:
    ~CTreeList() override { CloseReport(); }
    CReportTable& GetReportTable() override { return m_table; }

protected:
    std::vector<SReportColumnDef> GetColumns() const override { return {{.itemIndex = 0, .title = "Title"}}; }

private:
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

// The control brings a row into view at once and again at its next idle time, when it asks the list
// for the row's parents. A list whose rows were replaced in between answers for a row that is gone
// without reading it.
TEST(ReportViewLifetimeTest, ARowBroughtIntoViewAndThenReplacedIsNotReadAgain)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "lists", wxDefaultPosition, wxSize(400, 200));
    auto* list = new CTreeList;
    ASSERT_TRUE(CQLTView::Attach(list, nullptr, frame));
    CReportRecord* child = nullptr;
    for (int i = 0; i < 30; ++i) {
        auto row = std::make_unique<CShreddedRecord>("item " + std::to_string(i));
        for (int j = 0; j < 2; ++j) {
            CReportRecord* added = row->AddChild(std::make_unique<CShreddedRecord>("file " + std::to_string(j)));
            if (i == 25)
                child = added;
        }
        list->GetReportTable().Add(std::move(row));
    }
    list->Repopulate();
    frame->Show();
    quillet::test::PumpFor(100);

    // As a list does when its items are about to go: brought into view, then the rows are let go
    // of, all before the next idle time.
    list->FocusRecord(child);
    {
        auto old = list->GetReportTable().TakeAll();
        list->GetReportTable().Add(std::make_unique<CShreddedRecord>("new item"));
        list->Repopulate();
    }
    quillet::test::PumpFor(200);

    delete list;
    frame->Destroy();
    quillet::test::PumpFor(50);
    CShreddedRecord::FreeShredded();
}

// The device-sync list's rules: the status cell of each state, the error preview, which tasks get a
// row from events, from the reload and with history.
#include <gtest/gtest.h>

#include <cmath>

#include "devicesync/DeviceSyncTask.h"
#include "ui/lists/DeviceSyncList.h"

namespace {

std::unique_ptr<CDeviceSyncTask> MakeTask(int state, const std::string& file = "/media/a.mp3")
{
    auto task = std::make_unique<CDeviceSyncTask>("Player", "Channel", "Item", "http://127.0.0.1/a", file, CTime());
    task->SetState(state);
    task->SetDisplayName("Player");
    return task;
}

} // namespace

TEST(DeviceSyncListTest, TheStatusCellShowsABarWhileATaskWorksAndTheStateOtherwise)
{
    struct Case {
        int state;
        double percent;
        bool bar;
        int64_t done; // of 1000
        int icon;
        const char* caption;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {SYNC_WAITING_FOR_DOWNLOAD, 0, false, 0, 0, ""},
        {SYNC_READY, 0, false, 0, 0, ""},
        {SYNC_TRANSCODING, 42.5, true, 425, -1, ""},
        {SYNC_TRANSCODED, 100, false, 0, 2, "Transcoding succeeded"},
        {SYNC_TRANSCODE_FAILED, 0, false, 0, 3, "Error transcoding media"},
        {SYNC_COPYING, 150.0, true, 1000, -1, ""}, // a copy reported past its end is drawn full
        {SYNC_COPYING, -3.0, true, 0, -1, ""},
        {SYNC_COPYING, nan, true, 0, -1, ""},
        {SYNC_DONE, 100, false, 0, 5, "Synchronization with device completed"},
        {SYNC_FAILED, 0, false, 0, 6, "Error synchronizing with device"},
        {SYNC_CANCELLED, 0, false, 0, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        auto task = MakeTask(c.state);
        task->SetPercent(c.percent);
        const SReportCell cell = MakeSyncStatusCell(task.get());
        EXPECT_EQ(cell.kind, EReportCellKind::Status);
        EXPECT_EQ(cell.progress, c.bar);
        if (c.bar) {
            EXPECT_EQ(cell.bar.total, 1000);
            EXPECT_EQ(cell.bar.done, c.done);
            EXPECT_FALSE(cell.bar.showPercent);
        }
        EXPECT_EQ(cell.icon, c.icon);
        EXPECT_EQ(cell.caption, c.caption);
        EXPECT_EQ(cell.sortKey.number, c.state);
    }
}

TEST(DeviceSyncListTest, AFailedTaskShowsItsErrorUnderItsRowUntilTheRowIsMadeAgain)
{
    auto task = MakeTask(SYNC_FAILED);
    task->SetErrorMessage("Synchronization error: full; code=0x80004005");
    CDeviceSyncItemRecord row(task.get());
    EXPECT_EQ(row.GetCell(SYNC_COLUMN_TITLE).preview, "Synchronization error: full; code=0x80004005");
    EXPECT_EQ(row.GetCell(SYNC_COLUMN_DEVICE).caption, "Player");
    EXPECT_EQ(row.GetCell(SYNC_COLUMN_CHANNEL).caption, "Channel");
    EXPECT_EQ(row.GetCell(SYNC_COLUMN_FILE).kind, EReportCellKind::FileName);
    // Resync: the task is ready again without a text, and the old text stays on the row.
    task->Reset();
    row.Refresh();
    EXPECT_EQ(row.GetErrorPreview(), "Synchronization error: full; code=0x80004005");
    // It fails again with another text: the row takes it.
    task->SetState(SYNC_TRANSCODE_FAILED);
    task->SetErrorMessage("Transcoding error: codec; code=0x80004005");
    row.Refresh();
    EXPECT_EQ(row.GetErrorPreview(), "Transcoding error: codec; code=0x80004005");
    EXPECT_EQ(CDeviceSyncItemRecord(task.get()).GetErrorPreview(), "Transcoding error: codec; code=0x80004005");
}

TEST(DeviceSyncListTest, EventsReloadAndHistoryDecideTheRows)
{
    std::vector<std::unique_ptr<CDeviceSyncTask>> owned;
    std::vector<CDeviceSyncTask*> all;
    for (int state = SYNC_WAITING_FOR_DOWNLOAD; state <= SYNC_CANCELLED; ++state) {
        owned.push_back(MakeTask(state, "/media/" + std::to_string(state) + ".mp3"));
        all.push_back(owned.back().get());
    }
    CDeviceSyncList list;
    // The reload keeps the tasks under way (2, 3, 5), once each.
    list.AddTasks(all);
    list.AddTasks(all);
    EXPECT_EQ(list.GetTable().GetCount(), 3u);
    for (int state : {SYNC_TRANSCODING, SYNC_TRANSCODED, SYNC_COPYING})
        EXPECT_TRUE(list.Find(all[static_cast<size_t>(state)]));

    // An event adds a row for any task but a cancelled one, and refreshes a row that is there.
    EXPECT_EQ(list.OnTaskEvent(all[SYNC_DONE]), CDeviceSyncList::EChange::Added);
    EXPECT_EQ(list.OnTaskEvent(all[SYNC_DONE]), CDeviceSyncList::EChange::Updated);
    EXPECT_EQ(list.OnTaskEvent(all[SYNC_CANCELLED]), CDeviceSyncList::EChange::None);
    EXPECT_EQ(list.OnTaskEvent(nullptr), CDeviceSyncList::EChange::None);
    EXPECT_EQ(list.GetTable().GetCount(), 4u);

    // History on: every task; off: the tasks under way among those listed.
    list.ToggleHistory(all);
    EXPECT_TRUE(list.IsShowingHistory());
    EXPECT_EQ(list.GetTable().GetCount(), all.size());
    all[SYNC_TRANSCODED]->SetState(SYNC_DONE);
    list.ToggleHistory(all);
    EXPECT_FALSE(list.IsShowingHistory());
    EXPECT_EQ(list.GetTable().GetCount(), 2u);

    EXPECT_TRUE(list.Remove(all[SYNC_COPYING]));
    EXPECT_FALSE(list.Remove(all[SYNC_COPYING]));
    EXPECT_EQ(list.GetTable().GetCount(), 1u);
}

// A row sorts by the state its last refresh took, a cancelled task's row too: a task's worker changes
// its state at any moment, and the row moves only when the window handles the task's event.
TEST(DeviceSyncListTest, RowsSortByTheStateTheirLastEventLeft)
{
    auto copying = MakeTask(SYNC_COPYING, "/media/c.mp3");
    auto ready = MakeTask(SYNC_READY, "/media/r.mp3");
    CDeviceSyncList list;
    list.GetTable().SetSortOrder({{SYNC_COLUMN_STATUS, true}});
    EXPECT_EQ(list.OnTaskEvent(copying.get()), CDeviceSyncList::EChange::Added);
    EXPECT_EQ(list.OnTaskEvent(ready.get()), CDeviceSyncList::EChange::Added);
    auto order = [&] {
        std::vector<CDeviceSyncTask*> tasks;
        for (CReportRecord* record : list.GetTable().Sorted())
            tasks.push_back(static_cast<CDeviceSyncItemRecord*>(record)->GetTask());
        return tasks;
    };
    ASSERT_LT(SYNC_READY, SYNC_COPYING);
    EXPECT_EQ(order(), (std::vector<CDeviceSyncTask*>{ready.get(), copying.get()}));

    ready->SetState(SYNC_DONE); // on its worker: the row keeps its place until the event
    EXPECT_EQ(order(), (std::vector<CDeviceSyncTask*>{ready.get(), copying.get()}));
    EXPECT_EQ(list.OnTaskEvent(ready.get()), CDeviceSyncList::EChange::Updated);
    EXPECT_EQ(order(), (std::vector<CDeviceSyncTask*>{copying.get(), ready.get()}));

    copying->SetState(SYNC_CANCELLED);
    EXPECT_EQ(list.OnTaskEvent(copying.get()), CDeviceSyncList::EChange::Updated) << "its row stays, refreshed";
    EXPECT_EQ(order(), (std::vector<CDeviceSyncTask*>{ready.get(), copying.get()}));
}

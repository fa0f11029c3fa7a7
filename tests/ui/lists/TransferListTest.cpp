// The transfer list's rules: which transfers have rows (active set, history on and off), what the
// document's hints do to them, and what the commands act on; the main window's count of running
// transfers, whatever order their events come in.
#include <gtest/gtest.h>

#include "core/MainWindowMessages.h"
#include "support/FakeDownload.h"
#include "transfers/Download.h"
#include "ui/lists/TransferList.h"

namespace {

using quillet::test::FakeDownload;

std::vector<CDownload*> Rows(const CTransferList& list)
{
    std::vector<CDownload*> rows;
    for (CReportRecord* record : list.GetTable().GetRecords())
        rows.push_back(static_cast<CTransferItemRecord*>(record)->GetDownload());
    return rows;
}

TEST(TransferListTest, ActiveAndResumableSets)
{
    for (int state = 0; state <= 13; ++state) {
        EXPECT_EQ(IsActiveTransferState(state), state >= 2 && state <= 9) << state;
        EXPECT_EQ(IsResumableTransferState(state), state == 8 || state == 9 || state == 11 || state == 13) << state;
    }
}

TEST(TransferListTest, FillAndHistory)
{
    std::vector<std::unique_ptr<FakeDownload>> owned;
    std::vector<CDownload*> all;
    for (int state = 0; state <= 13; ++state) {
        owned.push_back(std::make_unique<FakeDownload>(state, "http://127.0.0.1/" + std::to_string(state)));
        all.push_back(owned.back().get());
    }
    CTransferList list;
    list.Fill(all);
    std::vector<CDownload*> active(all.begin() + 2, all.begin() + 10);
    EXPECT_EQ(Rows(list), active);

    // History on: every transfer, deleted, complete and cancelled ones too.
    list.ToggleHistory(all);
    EXPECT_TRUE(list.IsShowingHistory());
    EXPECT_EQ(Rows(list), all);

    // Off again: only the active ones.
    owned[3]->SetState(DS_COMPLETE);
    list.ToggleHistory(all);
    EXPECT_FALSE(list.IsShowingHistory());
    std::vector<CDownload*> stillActive = {all[2], all[4], all[5], all[6], all[7], all[8], all[9]};
    EXPECT_EQ(Rows(list), stillActive);
}

TEST(TransferListTest, HintsAddRefreshAndRemoveRows)
{
    FakeDownload queued(DS_QUEUED), scheduled(DS_SCHEDULED), idle(DS_NONE);
    CTransferList list;
    list.Fill({});
    EXPECT_EQ(list.OnHint(NOTIFY_DOWNLOAD_QUEUED, &queued), CTransferList::EChange::Added);
    EXPECT_EQ(list.OnHint(NOTIFY_DOWNLOAD_SCHEDULED, &scheduled), CTransferList::EChange::Added);
    EXPECT_EQ(list.OnHint(NOTIFY_DOWNLOAD_QUEUED, &queued), CTransferList::EChange::Updated) << "no second row";
    EXPECT_EQ(list.OnHint(NOTIFY_DOWNLOAD_STARTED, &idle), CTransferList::EChange::None) << "not active";
    EXPECT_EQ(list.OnHint(NOTIFY_SESSION_STATS, &queued), CTransferList::EChange::None);
    EXPECT_EQ(list.GetTable().GetCount(), 2u);

    // Progress refreshes the row's copies.
    queued.SetState(DS_DOWNLOADING);
    queued.length = 2048;
    queued.rate = 4096;
    EXPECT_EQ(list.OnHint(NOTIFY_DOWNLOAD_CHANGED, &queued), CTransferList::EChange::Updated);
    CTransferItemRecord* row = list.Find(&queued);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetCell(TRANSFER_COLUMN_SIZE).caption, "2.00 Kb");
    EXPECT_EQ(row->GetCell(TRANSFER_COLUMN_DOWNLOAD_RATE).caption, "4.00 Kb/s");
    EXPECT_EQ(row->GetCell(TRANSFER_COLUMN_URL).caption, "http://127.0.0.1/f.mp4");
    EXPECT_EQ(row->GetCell(TRANSFER_COLUMN_PEERS).caption, "-");

    // A completed transfer leaves the list with history off ...
    queued.SetState(DS_COMPLETE);
    EXPECT_EQ(list.OnHint(NOTIFY_DOWNLOAD_COMPLETE, &queued), CTransferList::EChange::Removed);
    EXPECT_EQ(list.Find(&queued), nullptr);
    EXPECT_EQ(list.OnHint(NOTIFY_DOWNLOAD_COMPLETE, &queued), CTransferList::EChange::None) << "no row: nothing";

    // ... and stays, showing the complete icon, with history on.
    CTransferList history;
    history.ToggleHistory({&scheduled});
    scheduled.SetState(DS_COMPLETE);
    EXPECT_EQ(history.OnHint(NOTIFY_DOWNLOAD_COMPLETE, &scheduled), CTransferList::EChange::Updated);
    ASSERT_NE(history.Find(&scheduled), nullptr);
    EXPECT_EQ(history.Find(&scheduled)->GetCell(TRANSFER_COLUMN_STATUS).icon, 6);
    EXPECT_EQ(history.OnHint(NOTIFY_DOWNLOAD_STARTED, &idle), CTransferList::EChange::Added) << "history lists any";
}

// The window handles each transfer event when it can, reading the transfer's state as it is then:
// events may come late (the window was busy), before an earlier one (a failure on the worker posted
// before the queuing thread posted its "queued"), or in between those of a handler that ran the
// window's events while it worked. Whatever the order, once a transfer's last event is handled its
// row and its share of the count follow its state.
TEST(TransferListTest, RowsAndTheCountFollowTheStatesWhateverOrderTheEventsComeIn)
{
    struct Step {
        int state; // the transfer's state when the window handles the event
        unsigned code;
        int count; // the count after it
        bool listed; // whether the transfer has a row after it
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"on time: queued, started, progress, complete",
         {{DS_QUEUED, NOTIFY_DOWNLOAD_QUEUED, 1, true},
          {DS_DOWNLOADING, NOTIFY_DOWNLOAD_STARTED, 1, true},
          {DS_DOWNLOADING, NOTIFY_DOWNLOAD_CHANGED, 1, true},
          {DS_COMPLETE, NOTIFY_DOWNLOAD_COMPLETE, 0, false}}},
        {"a refused transfer's failure handled before its queuing",
         {{DS_ERROR, NOTIFY_DOWNLOAD_STARTED, 0, false},
          {DS_ERROR, NOTIFY_DOWNLOAD_ERROR, 0, false},
          {DS_ERROR, NOTIFY_DOWNLOAD_QUEUED, 0, false}}},
        {"every event handled after the transfer completed",
         {{DS_COMPLETE, NOTIFY_DOWNLOAD_QUEUED, 0, false},
          {DS_COMPLETE, NOTIFY_DOWNLOAD_STARTED, 0, false},
          {DS_COMPLETE, NOTIFY_DOWNLOAD_CHANGED, 0, false},
          {DS_COMPLETE, NOTIFY_DOWNLOAD_COMPLETE, 0, false}}},
        {"queued again while its earlier failure is on its way",
         {{DS_QUEUED, NOTIFY_DOWNLOAD_QUEUED, 1, true},
          {DS_DOWNLOADING, NOTIFY_DOWNLOAD_ERROR, 1, true},
          {DS_DOWNLOADING, NOTIFY_DOWNLOAD_STARTED, 1, true},
          {DS_COMPLETE, NOTIFY_DOWNLOAD_COMPLETE, 0, false}}},
        {"its queuing and start handled once it had failed; running again, its progress is the first news",
         {{DS_ERROR, NOTIFY_DOWNLOAD_QUEUED, 0, false},
          {DS_ERROR, NOTIFY_DOWNLOAD_STARTED, 0, false},
          {DS_DOWNLOADING, NOTIFY_DOWNLOAD_CHANGED, 1, true},
          {DS_DOWNLOADING, NOTIFY_DOWNLOAD_ERROR, 1, true},
          {DS_STOPPED, NOTIFY_DOWNLOAD_SUSPENDED, 0, true}}},
        {"the same event twice",
         {{DS_QUEUED, NOTIFY_DOWNLOAD_QUEUED, 1, true},
          {DS_QUEUED, NOTIFY_DOWNLOAD_QUEUED, 1, true},
          {DS_CANCELLED, NOTIFY_DOWNLOAD_CANCELLED, 0, false},
          {DS_CANCELLED, NOTIFY_DOWNLOAD_CANCELLED, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Another transfer runs throughout: the count is the two together.
        FakeDownload download(DS_NONE), other(DS_DOWNLOADING, "http://127.0.0.1/other.mp4");
        CTransferList list;
        list.Fill({&other});
        CTransferCount count;
        EXPECT_TRUE(count.OnTransferEvent(NOTIFY_DOWNLOAD_STARTED, &other));
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            download.SetState(step.state);
            list.OnHint(step.code, &download);
            count.OnTransferEvent(step.code, &download);
            EXPECT_EQ(count.Get(), step.count + 1);
            EXPECT_EQ(list.Find(&download) != nullptr, step.listed);
            EXPECT_NE(list.Find(&other), nullptr);
        }
    }

    // Only transfer events of a transfer count.
    FakeDownload queued(DS_QUEUED);
    CTransferCount count;
    for (unsigned code : {NOTIFY_SESSION_STATS, NOTIFY_FEED_UPDATED, NOTIFY_LIBRARY_ITEMS_ADDED, 4242u})
        EXPECT_FALSE(count.OnTransferEvent(code, &queued)) << code;
    EXPECT_FALSE(count.OnTransferEvent(NOTIFY_DOWNLOAD_QUEUED, nullptr));
    EXPECT_EQ(count.Get(), 0);
    for (int state = 0; state <= 13; ++state)
        EXPECT_EQ(IsCountedTransferState(state), state == 2 || (state >= 4 && state <= 7)) << state;
}

TEST(TransferListTest, CommandsActOnTheRightTransfers)
{
    FakeDownload complete(DS_COMPLETE), queued1(DS_QUEUED), queued2(DS_QUEUED), cancelled(DS_CANCELLED),
        stopped(DS_STOPPED), downloading(DS_DOWNLOADING), error(DS_ERROR), scheduled(DS_SCHEDULED);

    // Delete asks about complete ones only.
    EXPECT_EQ(CTransferList::CountComplete({&queued1, &queued2}), 0) << "only queued: no question";
    EXPECT_EQ(CTransferList::CountComplete({&complete, &queued1, nullptr, &queued2}), 1);
    EXPECT_EQ(CTransferList::DeleteQuestion(1), "Send 1 selected media item(s) to Recycle Bin?");

    // Resume: the resumable ones of the selection.
    std::vector<CDownload*> selection = {&complete, &cancelled, &stopped, &downloading, nullptr, &error, &scheduled, &queued1};
    EXPECT_EQ(CTransferList::ResumeTargets(selection),
              (std::vector<CDownload*>{&cancelled, &stopped, &error, &scheduled}));
    EXPECT_FALSE(CTransferList::CanResume(&downloading));
    EXPECT_TRUE(CTransferList::CanResume(&stopped));
    EXPECT_FALSE(CTransferList::CanResume(nullptr));

    // A click on the status cell of a cancelled transfer resumes it; on its URL cell it does not.
    EXPECT_TRUE(CTransferList::ClickResumes(TRANSFER_COLUMN_STATUS, &cancelled));
    EXPECT_FALSE(CTransferList::ClickResumes(TRANSFER_COLUMN_URL, &cancelled));
    EXPECT_FALSE(CTransferList::ClickResumes(TRANSFER_COLUMN_STATUS, &downloading));
}

TEST(TransferListTest, SortedByStatusThenAsTheUserChooses)
{
    FakeDownload a(DS_QUEUED, "http://127.0.0.1/b"), b(DS_DOWNLOADING, "http://127.0.0.1/a"), c(DS_STOPPED, "http://127.0.0.1/c");
    b.length = 100;
    CTransferList list;
    list.Fill({&a, &b, &c});
    list.GetTable().SetSortOrder(CTransferList::DefaultSort());
    auto orderOf = [](CTransferList& rows) {
        std::vector<CDownload*> downloads;
        for (CReportRecord* r : rows.GetTable().Sorted())
            downloads.push_back(static_cast<CTransferItemRecord*>(r)->GetDownload());
        return downloads;
    };
    auto order = [&] { return orderOf(list); };
    EXPECT_EQ(order(), (std::vector<CDownload*>{&b, &a, &c}));
    list.GetTable().SetSortOrder({{TRANSFER_COLUMN_URL, false}});
    EXPECT_EQ(order(), (std::vector<CDownload*>{&c, &a, &b}));
    list.GetTable().SetSortOrder({{TRANSFER_COLUMN_PEERS, true}});
    EXPECT_EQ(order(), (std::vector<CDownload*>{&a, &b, &c})) << "peers keep the order";

    // A transfer that changes state on its worker keeps its row's place until the window handles its
    // event: the order never moves while the control sorts.
    list.GetTable().SetSortOrder(CTransferList::DefaultSort());
    b.SetState(DS_STOPPED);
    EXPECT_EQ(order(), (std::vector<CDownload*>{&b, &a, &c}));
    ASSERT_EQ(list.OnHint(NOTIFY_DOWNLOAD_CHANGED, &b), CTransferList::EChange::Updated);
    EXPECT_EQ(order(), (std::vector<CDownload*>{&a, &b, &c}));

    // Each event of a listed transfer gives its row the state it has then, and so its place.
    const struct {
        unsigned hint;
        FakeDownload* download;
        int state;
        std::vector<CDownload*> order;
    } events[] = {
        {NOTIFY_DOWNLOAD_STARTED, &c, DS_DOWNLOADING, {&c, &a, &b}},
        {NOTIFY_DOWNLOAD_QUEUED, &c, DS_QUEUED, {&a, &c, &b}},
        {NOTIFY_DOWNLOAD_SCHEDULED, &a, DS_SCHEDULED, {&c, &a, &b}},
    };
    for (const auto& event : events) {
        SCOPED_TRACE(event.hint);
        event.download->SetState(event.state);
        EXPECT_EQ(list.OnHint(event.hint, event.download), CTransferList::EChange::Updated);
        EXPECT_EQ(order(), event.order);
    }

    // Addresses sort as they are shown, without their log-in.
    FakeDownload d(DS_STOPPED, "http://zz:secret@127.0.0.1/ab");
    CTransferList withLogIn;
    withLogIn.Fill({&a, &b, &c, &d});
    withLogIn.GetTable().SetSortOrder({{TRANSFER_COLUMN_URL, true}});
    EXPECT_EQ(orderOf(withLogIn), (std::vector<CDownload*>{&b, &d, &a, &c}));
}

} // namespace

/*
 * Checks how a byte allowance is shared out between threads: who waits, who is let in and when
 * bytes come back. A Taker blocks in Take on its own thread, while the test's thread waits for it
 * to show up in GetWaiting and then gives bytes back, raises the limit or cancels. The budget and
 * the cancel flag must outlive the Taker, and it must be let through before its scope ends, since
 * its destructor joins the thread.
 */
#include "core/ByteBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/TestEnvironment.h"

using quillet::test::WaitUntil;

namespace {

// Runs Take on a thread of its own; `done` turns true once it returned, `result` says what it returned.
struct Taker {
    Taker(CByteBudget& budget, size_t bytes, const std::atomic<bool>* cancel = nullptr)
        : thread([&budget, bytes, cancel, this] {
              // The result is stored before done, so a test that has seen done may read the
              // result.
              result = budget.Take(bytes, cancel);
              done = true;
          })
    {
    }
    ~Taker() { thread.join(); }
    // Declared before the thread, so both flags are initialised before the lambda can write to
    // them.
    std::atomic<bool> done{false}, result{false};
    std::thread thread;
};

// Waits until `count` takers wait, and says whether `taker` is still one of them.
bool StillWaiting(const CByteBudget& budget, const Taker& taker, size_t count = 1)
{
    // The count is waited for first: done is also false while the thread has not yet reached Take.
    return WaitUntil([&] { return budget.GetWaiting() == count; }) && !taker.done;
}

} // namespace

TEST(ByteBudgetTest, TakersWaitInTurnUntilTheirBytesFit)
{
    CByteBudget budget(100);
    EXPECT_TRUE(budget.TryTake(60));
    EXPECT_FALSE(budget.TryTake(50)) << "more than is left";
    {
        Taker waiting(budget, 50);
        EXPECT_TRUE(StillWaiting(budget, waiting));
        EXPECT_FALSE(budget.TryTake(10)) << "a newcomer does not pass a taker that waits, though its bytes fit";
        budget.Give(60);
        EXPECT_TRUE(WaitUntil([&] { return waiting.done.load(); }));
        EXPECT_TRUE(waiting.result);
    }
    EXPECT_EQ(budget.GetHeld(), 50u);
    EXPECT_TRUE(budget.TryTake(50));
    EXPECT_EQ(budget.GetPeak(), 100u);

    // More than the whole allowance: served alone, once nobody holds any.
    {
        Taker big(budget, 250);
        EXPECT_TRUE(StillWaiting(budget, big));
        // Leaves 50 of the 100 held, which still keeps the 250 out; only the next Give brings the
        // held bytes to 0.
        budget.Give(50);
        EXPECT_TRUE(StillWaiting(budget, big));
        budget.Give(50);
        EXPECT_TRUE(WaitUntil([&] { return big.done.load(); }));
    }
    EXPECT_EQ(budget.GetHeld(), 250u);
    EXPECT_EQ(budget.GetPeak(), 250u);
    EXPECT_FALSE(budget.TryTake(1));
    budget.Give(250);
    EXPECT_TRUE(budget.TryTake(300)) << "alone, also without waiting";
    budget.Give(300);

    // A larger allowance lets a waiting taker in.
    budget.TryTake(100);
    {
        Taker waiting(budget, 50);
        EXPECT_TRUE(StillWaiting(budget, waiting));
        // 100 held and 50 wanted make exactly the new limit of 150.
        budget.SetLimit(150);
        EXPECT_TRUE(WaitUntil([&] { return waiting.done.load(); }));
    }
    EXPECT_EQ(budget.GetHeld(), 150u);
}

TEST(ByteBudgetTest, ACancelledTakerTakesNothingAndHoldsNobodyUp)
{
    CByteBudget budget(100);
    budget.TryTake(100);
    std::atomic<bool> cancel{false};
    {
        Taker first(budget, 80, &cancel); // gives up before its turn comes
        EXPECT_TRUE(StillWaiting(budget, first));
        Taker second(budget, 30);
        EXPECT_TRUE(StillWaiting(budget, second, 2));
        cancel = true;
        EXPECT_TRUE(WaitUntil([&] { return first.done.load(); }));
        EXPECT_FALSE(first.result);
        // Leaves 50 held: the second taker's 30 fit (80 in all), while the first one's 80 would
        // have made 130.
        budget.Give(50);
        EXPECT_TRUE(WaitUntil([&] { return second.done.load(); })) << "the cancelled turn is passed over";
        EXPECT_TRUE(second.result);
    }
    EXPECT_EQ(budget.GetHeld(), 80u);
    EXPECT_TRUE(budget.TryTake(20));
}

TEST(ByteBudgetTest, HoldsGiveTheirBytesBackWhenTheLastCopyGoes)
{
    auto budget = std::make_shared<CByteBudget>(100);
    std::shared_ptr<void> hold = CByteBudget::Hold(budget, 70);
    ASSERT_TRUE(hold);
    EXPECT_TRUE(budget->TryTake(30));
    // Takes over the 30 bytes of the TryTake above without taking them again: 70 + 30 stay 100.
    std::shared_ptr<void> taken = CByteBudget::HoldTaken(budget, 30);
    std::shared_ptr<void> copy = hold;
    hold.reset();
    EXPECT_EQ(budget->GetHeld(), 100u);
    copy.reset();
    EXPECT_EQ(budget->GetHeld(), 30u);
    taken.reset();
    EXPECT_EQ(budget->GetHeld(), 0u);

    std::atomic<bool> cancel{true};
    budget->TryTake(100);
    EXPECT_FALSE(CByteBudget::Hold(budget, 10, &cancel)) << "cancelled while waiting: no hold";
    EXPECT_EQ(budget->GetHeld(), 100u);
}

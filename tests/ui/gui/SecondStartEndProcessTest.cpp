// The real program started a second time, in a process of its own, while another copy holds the
// single-instance lock (here this test process, through the program's own CInstanceChecker): however
// it waits for that copy, and whatever box it shows, SIGTERM and SIGINT end it at once with status 0,
// as they end the running program. A wait for a copy that is ending, or still starting up, shows a
// box once it lasts.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChildProgram.h"
#include "support/FirstInstanceStand.h"
#include "support/GuiPump.h"
#include "support/TestEnvironment.h"
#include "support/WindowShot.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

using Holder = FirstInstanceStand::Answer;

struct Case {
    const char* name;
    Holder holder; // what the copy that holds the lock answers
    // What the second start shows when the signal comes: a box with this text in its record, or
    // (empty) nothing but its wait; `waitBox`: the box of the wait for an ending or starting copy.
    const char* boxRecord;
    bool waitBox;
    int signal;
    // The bound of the wait for the ending copy, when shorter than the program's own.
    int endingWaitMs;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SecondStartEndProcessTest : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(SecondStartEndProcessTest, ATerminationSignalEndsItAtOnceWithStatusZero)
{
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    const Case& c = GetParam();

    ChildUser user;
    FirstInstanceStand holder(c.holder, user.Socket().parent_path().string()); // where the program looks
    ASSERT_TRUE(holder.Holds());
    if (c.endingWaitMs)
        user.AddVariable("QUILLET_TEST_ENDING_WAIT_MS=" + std::to_string(c.endingWaitMs));
    const fs::path errors = user.ErrorLog();
    const pid_t second = Spawn({"feed://example.org/waiting.xml"}, user.Env(), errors.string());
    ASSERT_GT(second, 0);
    const auto kill9 = [&] {
        kill(second, SIGKILL);
        waitpid(second, nullptr, 0);
    };

    // The second start has reached the holder and waits.
    const bool reached = holder.WaitForText(60000, [&] { return ChildEnded(second); });
    if (!reached || ChildEnded(second)) {
        kill9();
        FAIL() << "the second start did not reach the holder and wait: " << ReadFile(errors);
    }
    std::vector<std::string> boxes;
    if (c.waitBox || c.boxRecord[0]) {
        const bool shown = PumpUntil([&] {
            PumpFor(50);
            boxes = VisibleDialogsOf(second);
            return !boxes.empty() && ReadFile(errors).find(c.boxRecord) != std::string::npos;
        }, c.waitBox ? 20000 : 60000); // the wait's box comes within a second
        if (shown)
            SaveScreenShot(std::string("second-start-") + c.name + ".png");
        if (!shown) {
            const std::string stack = StackOf(second);
            kill9();
            FAIL() << "no box of the second start; its record: " << ReadFile(errors) << "\nits stack:\n" << stack;
        }
    }
    ASSERT_FALSE(ChildEnded(second)) << ReadFile(errors);

    ASSERT_EQ(kill(second, c.signal), 0);
    const auto asked = std::chrono::steady_clock::now();
    const ChildEnd end = AwaitChildEnd(second, ScaledMs(15000));
    if (end.how != ChildEnd::IN_TIME) {
        if (end.how == ChildEnd::RUNNING)
            kill9();
        FAIL() << "the second start did not end at once"
               << (end.how == ChildEnd::LATE ? " (it ended while its stack was taken)" : "") << "; its boxes "
               << testing::PrintToString(boxes) << "; its stack:\n"
               << end.stack << "its record: " << ReadFile(errors);
    }
    std::cerr << "ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()
              << " ms after the signal\n";
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0)
        << (WIFSIGNALED(end.status) ? "killed by signal " + std::to_string(WTERMSIG(end.status))
                                    : "status " + std::to_string(WEXITSTATUS(end.status)));
}

INSTANTIATE_TEST_SUITE_P(
    Waits, SecondStartEndProcessTest,
    ::testing::Values(
        // Waiting for a copy that is ending: the wait's own box is up.
        Case{"WaitBoxSigterm", Holder::Ending, "", true, SIGTERM, 0},
        Case{"WaitBoxSigint", Holder::Ending, "", true, SIGINT, 0},
        // Waiting for the final answer of a copy that is still starting up: the same box.
        Case{"StartingWaitBoxSigterm", Holder::Held, "", true, SIGTERM, 0},
        // The copy did not end within the bound of the wait: the box that says so.
        Case{"StillEndingBoxSigterm", Holder::Ending, "Quillet is still ending", false, SIGTERM, 300},
        Case{"StillEndingBoxSigint", Holder::Ending, "Quillet is still ending", false, SIGINT, 300},
        // Waiting for the answer of a copy that does not give one, before its box.
        Case{"AnswerWaitSigterm", Holder::None, "", false, SIGTERM, 0},
        Case{"AnswerWaitSigint", Holder::None, "", false, SIGINT, 0},
        // The box that says the copy did not answer.
        Case{"NoAnswerBoxSigterm", Holder::None, "did not answer within 5 seconds", false, SIGTERM, 0},
        Case{"NoAnswerBoxSigint", Holder::None, "did not answer within 5 seconds", false, SIGINT, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A channel handed to a copy of the program still in its start-up: the running copy offers it once
// its window is up, and a person subscribes with a click; a channel handed over while a copy ends
// (told to end in its start-up) is offered by the copy that goes on, however many starts come during
// that end. The click is real input at a place on the screen, so this test runs alone on the display:
// a window of a test beside it, mapped over that place (unpainted, so no screen shot shows it), would
// take the click.
#include <chrono>
#include <csignal>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>
#include <wx/gdicmn.h>

#include "channels/FeedsDoc.h"
#include "support/ChildProgram.h"
#include "support/HttpTestServer.h"
#include "support/ScreenPixels.h"
#include "support/TestEnvironment.h"
#include "support/WindowShot.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

std::string RectText(const wxRect& rect)
{
    return std::to_string(rect.x) + "," + std::to_string(rect.y) + " " + std::to_string(rect.width) + "x" +
           std::to_string(rect.height);
}

} // namespace

// Two starts 50 ms apart on a new profile, the second with a channel's address, while the start of
// the copy that takes the lock is held before its longest step (as creating a new profile's
// database on a busy machine holds it, for longer than a second start's other waits): the other copy
// waits for it, with no box but that of its wait, and ends once the running copy's window is up,
// which offers the channel; a person subscribes with the offer's first button. Which copy takes the lock is a
// race of their own starts; in the second case the first has it before the second starts, so that
// the URL always crosses from the second to the first.
TEST(ProgramHandOverInputTest, AStartDuringAnotherCopysLongStartUpIsOfferedOnceItsWindowIsUp)
{
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    HttpTestServer server;
    server.Serve("/feed.xml", {.body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Handed"
                                       "</title><item><title>One</title><guid>one</guid></item></channel></rss>",
                               .contentType = "text/xml"});
    const std::string url = server.Url("/feed.xml");
    ASSERT_EQ(url.rfind("http:", 0), 0u);
    const std::string handed = "feed:" + url.substr(5); // as a "feed:" link on a web page gives it

    for (const bool afterTheLock : {false, true}) {
        SCOPED_TRACE(afterTheLock ? "the second starts 50 ms after the first took the lock" : "50 ms apart");
        ChildUser user;
        const fs::path gate = user.Home() / "start-gate";
        user.AddVariable("QUILLET_TEST_START_GATE=" + gate.string());
        const int hitsBefore = server.Hits("/feed.xml");
        // What each copy says on its standard error: the record of a failure.
        const fs::path firstLog = user.Home() / "first.log", secondLog = user.Home() / "second.log";
        const auto record = [&] {
            return "\nthe first copy's errors:\n" + ReadFile(firstLog) + "\nthe second copy's errors:\n" +
                   ReadFile(secondLog);
        };
        const pid_t first = Spawn({}, user.Env(), firstLog.string());
        ASSERT_GT(first, 0);
        if (afterTheLock) {
            ASSERT_TRUE(PumpUntil([&] {
                return std::atoi(ReadFile(user.Socket().parent_path() / "Quillet.lock").c_str()) == first;
            }, 60000)) << "the first took the lock";
        }
        PumpFor(50);
        const pid_t second = Spawn({handed}, user.Env(), secondLog.string());
        ASSERT_GT(second, 0);

        // One copy takes the lock and is held in its start-up; the other waits for it meanwhile.
        pid_t running = -1;
        ASSERT_TRUE(PumpUntil([&] {
            const pid_t holder = std::atoi(ReadFile(user.Socket().parent_path() / "Quillet.lock").c_str());
            running = holder == first || holder == second ? holder : -1;
            return running > 0;
        }, 60000)) << "a copy took the lock" << record();
        const pid_t other = running == first ? second : first;
        std::cerr << "the " << (running == first ? "first" : "second") << " copy took the lock\n";
        if (afterTheLock) {
            EXPECT_EQ(running, first);
        }
        EXPECT_EQ(MainWindowOf(running), "") << "the race was forced: the running copy was still held in its start-up";

        // The start goes on: the waiting copy ends by itself, quietly, once the running copy's
        // window is up. Meanwhile it may show its wait (a box that goes with the wait); any other
        // box fails: the running copy's at once, the waiting copy's once the running copy's window
        // has been up for a few seconds.
        WriteFile(gate, "");
        int status = 0;
        bool ended = false;
        std::vector<std::string> boxes;
        const auto copy = [&](pid_t pid) { return pid == first ? " of the first copy" : " of the second copy"; };
        std::optional<std::chrono::steady_clock::time_point> windowUp;
        const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(180000));
        while (!ended && boxes.empty() && std::chrono::steady_clock::now() < bound) {
            ended = waitpid(other, &status, WNOHANG) == other;
            if (!windowUp && !MainWindowOf(running).empty())
                windowUp = std::chrono::steady_clock::now();
            for (const std::string& box : VisibleDialogsOf(running))
                boxes.push_back(box + copy(running));
            if (!ended && windowUp &&
                std::chrono::steady_clock::now() - *windowUp > std::chrono::milliseconds(ScaledMs(10000)))
                for (const std::string& box : VisibleDialogsOf(other))
                    boxes.push_back(box + copy(other));
            PumpFor(100);
        }
        if (!ended || !boxes.empty()) {
            SaveScreenShot("handover-failed.png");
            kill(first, SIGKILL);
            kill(second, SIGKILL);
            waitpid(first, nullptr, 0);
            waitpid(second, nullptr, 0);
            FAIL() << "the waiting copy did not end by itself; boxes up: " << testing::PrintToString(boxes) << record();
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the handing copy ends quietly: " << status;
        EXPECT_EQ(kill(running, 0), 0) << "the running copy is alive";

        // Once the window is up, the channel is offered.
        std::string window;
        const bool up = PumpUntil([&] { return !(window = MainWindowOf(running)).empty(); }, 180000);
        std::optional<wxPoint> answer;
        const bool offered = up && PumpUntil([&] {
            PumpFor(100);
            return (answer = FirstAnswerOfQuestionBar(ScreenPixels::Read(), WindowRect(window))).has_value();
        }, 60000);
        SaveScreenShot(afterTheLock ? "handover-offer-after-lock.png" : "handover-offer.png");
        if (!offered) {
            kill(running, SIGKILL);
            waitpid(running, nullptr, 0);
            FAIL() << (up ? "no offer above the channel tree" : "the main window never came") << record();
        }

        // Subscribe, as a person clicks it (the pointer comes in from elsewhere): the channel is
        // loaded from its server and kept in the channel list.
        const wxRect seenAt = WindowRect(window);
        Xdotool("mousemove 1100 900");
        Xdotool("mousemove " + std::to_string(answer->x) + " " + std::to_string(answer->y) + " click 1");
        const std::string clickedWindow = WindowAtText(*answer); // for the record
        const bool loaded = PumpUntil([&] { return server.Hits("/feed.xml") > hitsBefore; }, 60000);
        if (!loaded)
            SaveScreenShot(afterTheLock ? "handover-not-loaded-after-lock.png" : "handover-not-loaded.png");
        EXPECT_TRUE(loaded) << "the offered channel was loaded; clicked at " << answer->x << "," << answer->y
                            << " in the window at " << RectText(seenAt) << ", now at "
                            << RectText(WindowRect(window)) << "; the click went to " << clickedWindow << " (the running copy is " << running
                            << ", its window " << window << ")" << record();
        kill(running, SIGTERM);
        EXPECT_EQ(WaitForExit(running, 120000), 0) << "a clean exit";
        const std::string channels = ReadFile(user.AppData() / OPML_CHANNELS_FILE);
        EXPECT_NE(channels.find("xmlUrl=\"" + url + "\""), std::string::npos) << channels;
    }
}

namespace {

// A channel of the loopback server, by its name.
std::string ServeChannel(HttpTestServer& server, const std::string& name)
{
    server.Serve("/" + name + ".xml",
                 {.body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + name +
                          "</title><item><title>One</title><guid>" + name + "-one</guid></item></channel></rss>",
                  .contentType = "text/xml"});
    return server.Url("/" + name + ".xml");
}

// As a "feed:" link on a web page gives the address.
std::string FeedLink(const std::string& url) { return "feed:" + url.substr(5); }

// Whether a signal sent to the process waits to be taken by one of its threads.
bool SignalPending(pid_t pid)
{
    for (const std::string& line : CommandLines("cat /proc/" + std::to_string(pid) + "/status"))
        if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
            if (line.find_first_not_of("0\t ", 7) != std::string::npos)
                return true;
    return false;
}

// A copy started on the user's profile and held in its start-up, before its longest step (the gate
// `gate`), that took the lock and was then told to end by SIGTERM: it ends once the gate opens.
pid_t StartCopyToldToEndInItsStartUp(ChildUser& user, const fs::path& gate, const fs::path& log)
{
    user.AddVariable("QUILLET_TEST_START_GATE=" + gate.string());
    const pid_t first = Spawn({}, user.Env(), log.string());
    if (first <= 0)
        return first;
    const bool locked = PumpUntil([&] {
        return std::atoi(ReadFile(user.Socket().parent_path() / "Quillet.lock").c_str()) == first;
    }, 60000);
    if (!locked || kill(first, SIGTERM) != 0 || !PumpUntil([&] { return !SignalPending(first); }, 30000)) {
        kill(first, SIGKILL);
        waitpid(first, nullptr, 0);
        return -1;
    }
    return first;
}

// Answers the offer of a channel above the channel tree with its first button, Subscribe, as a person
// clicks it (the pointer comes in from elsewhere); true once `loaded` says the channel was loaded.
bool SubscribeToTheOffer(const std::string& window, const std::string& shot, const std::function<bool()>& loaded)
{
    std::optional<wxPoint> answer;
    const bool offered = PumpUntil([&] {
        PumpFor(100);
        return (answer = FirstAnswerOfQuestionBar(ScreenPixels::Read(), WindowRect(window))).has_value();
    }, 60000);
    if (!shot.empty())
        SaveScreenShot(shot);
    if (!offered)
        return false;
    Xdotool("mousemove 1100 900");
    Xdotool("mousemove " + std::to_string(answer->x) + " " + std::to_string(answer->y) + " click 1");
    return PumpUntil(loaded, 60000);
}

} // namespace

// A copy told to end during its start-up (SIGTERM while it is held before its longest step) takes no
// channel from a second start: the second start waits for it to end, saying so in a box once the
// wait lasts, then starts itself and offers the channel, which a person subscribes.
TEST(ProgramHandOverInputTest, AChannelHandedToACopyToldToEndInItsStartUpIsOfferedByTheStartThatGoesOn)
{
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    HttpTestServer server;
    const std::string url = ServeChannel(server, "handed");
    ChildUser user;
    // However long the first's start-up takes on a busy machine, the second waits for its end.
    user.AddVariable("QUILLET_TEST_ENDING_WAIT_MS=600000");
    const fs::path gate = user.Home() / "start-gate";
    const fs::path firstLog = user.Home() / "first.log", secondLog = user.Home() / "second.log";
    const auto record = [&] {
        return "\nthe first copy's errors:\n" + ReadFile(firstLog) + "\nthe second copy's errors:\n" + ReadFile(secondLog);
    };
    const pid_t first = StartCopyToldToEndInItsStartUp(user, gate, firstLog);
    ASSERT_GT(first, 0) << "the first took the lock and was told to end" << record();

    const pid_t second = Spawn({FeedLink(url)}, user.Env(), secondLog.string());
    ASSERT_GT(second, 0);
    const bool waits = PumpUntil([&] {
        PumpFor(50);
        return ChildEnded(second) || !VisibleDialogsOf(second).empty();
    }, 60000);
    SaveScreenShot("handover-waiting-for-the-ending-copy.png");
    const bool ended = ChildEnded(second);
    if (!waits || ended) {
        WriteFile(gate, "");
        WaitForExit(first, 120000);
        if (!ended)
            kill(second, SIGKILL);
        waitpid(second, nullptr, 0);
        FAIL() << (ended ? "the second start ended: its channel went to a copy that is ending"
                         : "the second start shows no box while it waits")
               << record();
    }
    EXPECT_EQ(MainWindowOf(first), "") << "the first was still held in its start-up";

    WriteFile(gate, "");
    EXPECT_EQ(WaitForExit(first, 180000), 0) << "the first ends as it was told" << record();
    const std::string window = WaitForMainWindow(second, 180000);
    if (window.empty()) {
        kill(second, SIGKILL);
        waitpid(second, nullptr, 0);
        FAIL() << "the second start did not start itself" << record();
    }
    EXPECT_TRUE(SubscribeToTheOffer(window, "handover-offered-by-the-start-that-goes-on.png",
                                    [&] { return server.Hits("/handed.xml") > 0; }))
        << "the handed channel was offered and loaded" << record();
    kill(second, SIGTERM);
    EXPECT_EQ(WaitForExit(second, 120000), 0) << "a clean exit";
    const std::string channels = ReadFile(user.AppData() / OPML_CHANNELS_FILE);
    EXPECT_NE(channels.find("xmlUrl=\"" + url + "\""), std::string::npos) << channels;
}

// Three starts, each with a channel, while one copy ends (told to end in its start-up): once it has
// ended one of them takes the lock and the other two hand their channels to it, so that the copy that
// goes on offers all three, and a person subscribes each.
TEST(ProgramHandOverInputTest, ThreeStartsDuringOneEndAreAllOfferedByTheCopyThatGoesOn)
{
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    HttpTestServer server;
    const std::vector<std::string> names{"first-channel", "second-channel", "third-channel"};
    std::vector<std::string> urls;
    for (const std::string& name : names)
        urls.push_back(ServeChannel(server, name));
    const auto loadedCount = [&] {
        int loaded = 0;
        for (const std::string& name : names)
            loaded += server.Hits("/" + name + ".xml") > 0;
        return loaded;
    };
    ChildUser user;
    user.AddVariable("QUILLET_TEST_ENDING_WAIT_MS=600000");
    const fs::path gate = user.Home() / "start-gate";
    const fs::path firstLog = user.Home() / "ending.log";
    const pid_t ending = StartCopyToldToEndInItsStartUp(user, gate, firstLog);
    ASSERT_GT(ending, 0) << "a copy took the lock and was told to end: " << ReadFile(firstLog);

    std::vector<pid_t> starts;
    std::vector<fs::path> logs;
    for (size_t i = 0; i < urls.size(); ++i) {
        logs.push_back(user.Home() / ("start" + std::to_string(i) + ".log"));
        starts.push_back(Spawn({FeedLink(urls[i])}, user.Env(), logs.back().string()));
        ASSERT_GT(starts.back(), 0);
    }
    const auto records = [&] {
        std::string all = "\nthe ending copy's errors:\n" + ReadFile(firstLog);
        for (size_t i = 0; i < logs.size(); ++i)
            all += "\nstart " + std::to_string(i) + "'s errors:\n" + ReadFile(logs[i]);
        return all;
    };
    const auto killAll = [&] {
        WriteFile(gate, "");
        for (pid_t pid : starts)
            kill(pid, SIGKILL);
        for (pid_t pid : starts)
            waitpid(pid, nullptr, 0);
        WaitForExit(ending, 120000);
    };
    // Each waits for the end, with its box.
    const bool allWait = PumpUntil([&] {
        PumpFor(50);
        for (pid_t pid : starts)
            if (ChildEnded(pid) || VisibleDialogsOf(pid).empty())
                return false;
        return true;
    }, 60000);
    SaveScreenShot("handover-three-starts-waiting.png");
    if (!allWait) {
        std::string ended;
        for (size_t i = 0; i < starts.size(); ++i)
            if (ChildEnded(starts[i]))
                ended += " " + std::to_string(i);
        killAll();
        FAIL() << "not every start waits with its box; ended:" << (ended.empty() ? " none" : ended) << records();
    }

    WriteFile(gate, "");
    EXPECT_EQ(WaitForExit(ending, 180000), 0) << "the ending copy ends as it was told" << records();
    // One goes on with its window; the other two hand over and end quietly.
    pid_t running = -1;
    std::string window;
    std::vector<int> statuses(starts.size(), -1);
    const bool settled = PumpUntil([&] {
        PumpFor(50);
        int ended = 0;
        for (size_t i = 0; i < starts.size(); ++i) {
            int status = 0;
            if (statuses[i] < 0 && waitpid(starts[i], &status, WNOHANG) == starts[i])
                statuses[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (statuses[i] >= 0)
                ++ended;
            else if (window.empty() && !(window = MainWindowOf(starts[i])).empty())
                running = starts[i];
        }
        return ended == 2 && !window.empty();
    }, 180000);
    if (!settled) {
        killAll();
        FAIL() << "no copy went on with the others handed over; statuses " << testing::PrintToString(statuses)
               << records();
    }
    for (size_t i = 0; i < starts.size(); ++i) {
        if (starts[i] != running) {
            EXPECT_EQ(statuses[i], 0) << "start " << i << " handed over and ended quietly";
        }
    }

    for (int answered = 1; answered <= 3; ++answered) {
        const bool loaded = SubscribeToTheOffer(window, answered == 1 ? "handover-three-starts-offered.png" : "",
                                                [&] { return loadedCount() >= answered; });
        if (!loaded) {
            SaveScreenShot("handover-three-starts-not-offered.png");
            ADD_FAILURE() << "offer " << answered << " of 3 was not answered and loaded" << records();
            break;
        }
    }
    SaveScreenShot("handover-three-starts-subscribed.png");
    kill(running, SIGTERM);
    EXPECT_EQ(WaitForExit(running, 120000), 0) << "a clean exit";
    const std::string channels = ReadFile(user.AppData() / OPML_CHANNELS_FILE);
    for (const std::string& url : urls)
        EXPECT_NE(channels.find("xmlUrl=\"" + url + "\""), std::string::npos) << url << "\n" << channels;
}

// A channel handed to a copy of the program still in its start-up: the running copy offers it once
// its window is up, and a person subscribes with a click. The click is real input at a place on the
// screen, so this test runs alone on the display: a window of a test beside it, mapped over that
// place (unpainted, so no screen shot shows it), would take the click.
#include <chrono>
#include <csignal>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <wx/gdicmn.h>

#include "channels/FeedsDoc.h"
#include "support/ChildProgram.h"
#include "support/HttpTestServer.h"
#include "support/TestEnvironment.h"
#include "support/WindowShot.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

// What the screen shows, read by ImageMagick's import (as often as wanted in a process).
struct ScreenPixels {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    static ScreenPixels Read()
    {
        ScreenPixels screen;
        FILE* pipe = popen("import -window root -depth 8 ppm:- 2>/dev/null", "r");
        if (!pipe)
            return screen;
        std::vector<unsigned char> data;
        unsigned char buffer[65536];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            data.insert(data.end(), buffer, buffer + n);
        pclose(pipe);
        // "P6", width, height and the largest value, each after blanks, then one blank and the pixels.
        size_t at = 2;
        int fields[3] = {};
        for (int& field : fields) {
            while (at < data.size() && std::isspace(data[at]))
                ++at;
            while (at < data.size() && std::isdigit(data[at]))
                field = field * 10 + (data[at++] - '0');
        }
        ++at;
        if (data.size() < 2 || data[0] != 'P' || data[1] != '6' || fields[2] != 255 ||
            data.size() < at + size_t(fields[0]) * fields[1] * 3)
            return screen;
        screen.width = fields[0];
        screen.height = fields[1];
        screen.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
        return screen;
    }
    wxColour At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return wxNullColour;
        const unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
        return wxColour(p[0], p[1], p[2]);
    }
    bool Is(int x, int y, const wxColour& colour) const
    {
        const wxColour here = At(x, y);
        return here.IsOk() && colour.IsOk() && std::abs(here.Red() - colour.Red()) <= 4 &&
               std::abs(here.Green() - colour.Green()) <= 4 && std::abs(here.Blue() - colour.Blue()) <= 4;
    }
};

std::string RectText(const wxRect& rect)
{
    return std::to_string(rect.x) + "," + std::to_string(rect.y) + " " + std::to_string(rect.width) + "x" +
           std::to_string(rect.height);
}

// Where a person clicks the first answer of the question bar above the channel tree: on a line of
// the bar's colour (the colour at the window's left edge), the first places of other colours are
// two wide ones side by side, a few pixels apart: its answers, right of the bar's empty part.
// Nothing when no such bar is there.
std::optional<wxPoint> FirstAnswerOfQuestionBar(const ScreenPixels& screen, const wxRect& window)
{
    const int left = window.x + 3, right = window.x + window.width / 3;
    for (int y = window.y; y < window.GetBottom(); ++y) {
        const wxColour bar = screen.At(left, y);
        std::vector<std::pair<int, int>> places; // [start, end) of the first places off the bar's colour
        int start = -1;
        for (int x = left; x < right && places.size() < 2; ++x) {
            const bool onBar = screen.Is(x, y, bar);
            if (!onBar && start < 0)
                start = x;
            if (onBar && start >= 0) {
                places.emplace_back(start, x);
                start = -1;
            }
        }
        if (places.size() < 2 || places[0].second - places[0].first < 50 || places[1].second - places[1].first < 50 ||
            places[1].first - places[0].second > 20)
            continue;
        // Down the answer's left part (clear of its label) to its lower edge; its middle is clicked.
        const int x = places[0].first + 4;
        int bottom = y;
        while (bottom + 1 < window.GetBottom() && !screen.Is(x, bottom + 1, bar))
            ++bottom;
        return wxPoint((places[0].first + places[0].second) / 2, (y + bottom) / 2);
    }
    return std::nullopt;
}

} // namespace

// Two starts 50 ms apart on a new profile, the second with a channel's address, while the start of
// the copy that takes the lock is held before its longest step (as creating a new profile's
// database on a busy machine holds it, for longer than a second start waits): the other copy hands
// over at once and ends without a box, and once the running copy's window is up it offers the
// channel, which a person subscribes with the offer's first button. Which copy takes the lock is a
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

        // One copy ends by itself; a box of either (the old "could not be reached" after 5 s) fails.
        pid_t ended = -1;
        int status = 0;
        std::vector<std::string> boxes;
        const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(60000));
        while (ended < 0 && boxes.empty() && std::chrono::steady_clock::now() < bound) {
            for (pid_t pid : {first, second})
                if (ended < 0 && waitpid(pid, &status, WNOHANG) == pid)
                    ended = pid;
            for (pid_t pid : {first, second})
                for (const std::string& box : VisibleDialogsOf(pid))
                    boxes.push_back(box + " of the " + (pid == first ? "first" : "second") + " copy");
            PumpFor(100);
        }
        const pid_t running = ended == first ? second : first;
        if (ended < 0 || !boxes.empty()) {
            SaveScreenShot("handover-failed.png");
            kill(first, SIGKILL);
            kill(second, SIGKILL);
            waitpid(first, nullptr, 0);
            waitpid(second, nullptr, 0);
            FAIL() << "no copy ended by itself; boxes up: " << testing::PrintToString(boxes) << record();
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the handing copy ends quietly: " << status;
        std::cerr << "the " << (running == first ? "first" : "second") << " copy took the lock\n";
        if (afterTheLock) {
            EXPECT_EQ(running, first);
        }
        EXPECT_EQ(MainWindowOf(running), "") << "the race was forced: the running copy was still held in its start-up";
        EXPECT_EQ(kill(running, 0), 0) << "the running copy is alive";

        // The start goes on; once the window is up, the channel is offered.
        WriteFile(gate, "");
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

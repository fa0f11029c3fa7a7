// Download All of a big channel in the real program, timed beside aria2c fetching the same files.
//
// A real nginx on 127.0.0.1 serves one channel of 10,000 episodes (--episodes N), each a 1,000-byte
// mp3 (the first 1,000 bytes of a second of tone that ffmpeg made), and another channel of 20 items with
// nothing to download. The program (build/bin/quillet, a whole process) runs on a profile of its own
// that subscribes to the two channels, refreshed once (F5), the big one chosen, so that its list of
// episodes is in the window. Each run starts the program on a fresh copy of that profile; once it is
// quiet, the tool bar's Download All is clicked (the button is found on the screen: the tool bar's
// second group of tools, its second tool), and from that click:
//   - every file on disk: the files the program moves into its audio folder, seen as they arrive
//     (inotify);
//   - every row shows it: after the last file, the window's thread quiet (for a second no 50 ms in
//     which it spent more than a quarter of a core: every event of the downloads handled) and the
//     window then answering a probe (below). The time is the later of the last file and the window
//     thread's last busy moment. After the program's clean exit its database must hold every
//     download complete with a library row, and the audio folder every file whole;
//   - the longest time the window did not answer: all through the download and until the window's
//     thread is quiet after it (its events still being handled), every 200 ms, a probe
//     clicks the File menu's title and waits until its menu is shown, then clicks the menu bar's empty
//     part and waits until the menu is hidden again; each wait is an answer, the longest is reported.
//     Clicks go through the X server's test extension and the menu is seen in the server's notices, so
//     no helper process's start is timed (and no key is pressed: Esc in the window stops every
//     transfer);
//   - the other channel shown: --channel-click MS (default 2000) after the click, during the burst,
//     the other channel's row in the tree (the row under the big channel's, chosen) is clicked, and
//     the item list is looked at every 20 ms until it shows that channel's items (its pixels as when
//     the profile was made, in a start of the quiet program: the list's caption and first rows); the
//     time from the click is reported. Then the big channel's row is clicked again. No probe (above)
//     runs meanwhile: the File menu would cover the list;
//   - the program's processor time from the click to the end, and its peak resident memory. The
//     probes cost the program processor time of their own: ten probes of the quiet window before the
//     click measure it, and their share is printed beside it.
// aria2c fetches the same addresses from the same nginx into a fresh folder as a whole process
// (`aria2c -i`, two downloads at once as the program's default MaxDownloads of 2, one connection a
// server, its default keep-alive), the two taking turns at going first. Every run and the medians are
// printed with the program's time over aria2c's and the machine's load, and the goals: the longest
// unanswered moment and the other channel's wait under 0.5 s on a quiet machine, the whole within 1.5x
// of aria2c's time.
//
// A window that does not answer (or a download that does not end) is given up --give-up S seconds
// (default 120) after the click: the run reports the longest unanswered moment as longer than it
// waited, what was on disk, any box on the screen and the program's main thread's stack, and the
// program is ended. A program that ends during the run (a crash) fails the benchmark.
//
// Usage: bench_DownloadAllBench [--episodes N] [--runs R] [--give-up S] [--channel-click MS]
// It runs itself in a D-Bus session of its own, and under xvfb-run when there is no display.
// scripts/bench.sh DownloadAllBench builds the release program and runs it.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include <wx/init.h>

#include "bench/BenchProcess.h"
#include "bench/program/ScreenWindows.h"
#include "channels/FeedsDoc.h"
#include "core/QLTDatabase.h"
#include "platform/ConfigStore.h"
#include "platform/Ibpp.h"
#include "support/ChildProgram.h"
#include "support/FeedFixture.h"
#include "support/NginxServer.h"
#include "support/ScreenPixels.h"
#include "support/SqlExec.h"
#include "support/TestEnvironment.h"
#include "support/TestMedia.h"

namespace fs = std::filesystem;
using namespace quillet::bench;
using namespace std::chrono_literals;
using quillet::test::NginxServer;
using quillet::test::ReadFile;
using quillet::test::TempDir;
using quillet::test::WriteFile;
using quillet::test::Xdotool;

namespace {

constexpr int kEpisodeBytes = 1000;
constexpr int kAtOnce = 2; // the program's default MaxDownloads, and aria2c's -j
constexpr auto kProbeEvery = 200ms;
constexpr auto kWindowQuiet = 1s;
constexpr int kIdleProbes = 10;
constexpr int kOtherItems = 20;
constexpr auto kPictureEvery = 20ms;
// The channel tree's rows are at least this high: a shorter run of the selection's colour is no row.
constexpr int kLeastRowHeight = 16;

struct Options {
    int episodes = 10000;
    int runs = 3;
    int giveUp = 120;          // seconds
    int channelClickMs = 2000; // after Download All
};

// The channels on nginx: /feed.xml lists /episodes/<i>.mp3; /other.xml, the other channel, a few
// items with nothing to download.
struct Channel {
    NginxServer nginx;
    std::string feed, other;
    std::vector<std::string> episodes;
};

// The other channel: its title sorts after the big one's ("episodes"), so the tree shows its row
// under the big channel's.
std::string OtherChannel()
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>\n"
                      "<title>other</title><link>http://example.org/other</link>"
                      "<description>Another channel</description>\n";
    for (int i = 0; i < kOtherItems; ++i) {
        const std::string n = std::to_string(i);
        doc += "<item><title>Item " + n + " of the other channel</title><link>http://example.org/other/" + n +
               "</link><guid isPermaLink=\"false\">other-item-" + n +
               "</guid><pubDate>Mon, 05 Mar 2007 14:02:09 GMT</pubDate><description>Nothing to download."
               "</description></item>\n";
    }
    return doc + "</channel></rss>\n";
}

bool ServeChannel(Channel& channel, int episodes, const fs::path& work)
{
    if (!channel.nginx.Running()) {
        Fail("nginx did not start: " + channel.nginx.Error());
        return false;
    }
    const fs::path made = work / "tone.mp3";
    if (!quillet::test::MakeTestAudio(made.string(), 1)) {
        Fail("ffmpeg did not make the episode's mp3");
        return false;
    }
    std::string bytes = ReadFile(made);
    bytes.resize(kEpisodeBytes, '\0');
    for (int i = 0; i < episodes; ++i) {
        channel.nginx.Put("episodes/" + std::to_string(i) + ".mp3", bytes);
        channel.episodes.push_back(channel.nginx.Url("/episodes/" + std::to_string(i) + ".mp3"));
    }
    channel.nginx.Put("feed.xml", quillet::test::MakeRssChannel("episodes", episodes, channel.nginx.Url(""), kEpisodeBytes));
    channel.feed = channel.nginx.Url("/feed.xml");
    channel.nginx.Put("other.xml", OtherChannel());
    channel.other = channel.nginx.Url("/other.xml");
    return true;
}

// The channel tree's selected row as the screen shows it: the run of the selection's blue down a line
// of pixels through the tree of the window whose corner is at `x`,`y` (none when no such pixel is seen).
struct ScreenRow {
    int top = -1, bottom = -1;
    int Height() const { return top < 0 ? 0 : bottom - top + 1; }
    int Middle() const { return (top + bottom) / 2; }
};
ScreenRow SelectedTreeRow(ScreenWindows& display, int x, int y)
{
    const int top = y + 100;
    const std::vector<uint32_t> line = display.Picture(x + 20, top, 1, 600);
    ScreenRow row;
    for (size_t i = 0; i < line.size(); ++i) {
        const int r = (line[i] >> 16) & 0xff, b = line[i] & 0xff;
        const bool selected = b > 180 && r < 120;
        if (selected && row.top < 0)
            row.top = top + static_cast<int>(i);
        if (selected)
            row.bottom = top + static_cast<int>(i);
        else if (row.top >= 0)
            break;
    }
    return row;
}

// Where the content pane lists a channel's items, right of the channel tree, in the window whose corner
// is at `x`,`y`: its caption ("Channel: <title>") and its first rows, left of the Transfers pane.
wxRect ItemListPlace(int x, int y) { return wxRect(x + 250, y + 68, 500, 190); }

// The big channel's and the other channel's rows in the tree, where a person clicks them: the
// middle of the selected row (the big channel's, chosen at the start) and of the row under it.
struct TreeRows {
    wxPoint big, other;
};
std::optional<TreeRows> ChannelRows(ScreenWindows& display, int x, int y)
{
    const ScreenRow selected = SelectedTreeRow(display, x, y);
    if (selected.Height() < kLeastRowHeight)
        return std::nullopt;
    return TreeRows{{x + 100, selected.Middle()}, {x + 100, selected.Middle() + selected.Height()}};
}

// The files of `size` bytes whose names end in `ending` in the folder.
int FilesOf(const fs::path& folder, const std::string& ending, uintmax_t size)
{
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().string().ends_with(ending) && entry.is_regular_file(ec) && entry.file_size(ec) == size)
            ++count;
    return count;
}

IBPP::Database OpenDatabase(const ProgramProfile& profile)
{
    IBPP::Database db = IBPP::DatabaseFactory("", (profile.DataFolder() / CQLTDatabase::kFileName).string(), "SYSDBA",
                                              "plovertan", "", "", "");
    db->Connect();
    return db;
}

// Waits until the program is quiet; false (reported) when it is not within two minutes.
bool WaitQuiet(pid_t pid, const std::string& after)
{
    QuietWatch watch(pid);
    const auto bound = Clock::now() + std::chrono::minutes(2);
    while (!watch.Quiet())
        if (!watch.Step() || Clock::now() > bound) {
            Fail("the program did not settle " + after);
            return false;
        }
    return true;
}

// The profile every run starts from: the program's own first start, then the big channel and the
// other one subscribed, refreshed with F5, and the big channel chosen. Then, in one more start, how
// the item list shows the other channel (its picture in `otherList`) when its row is clicked - the
// same at a second click, as the runs find it (which start from the profile in which it was shown).
bool MakeProfile(const ProgramProfile& profile, const Channel& channel, int episodes, ScreenWindows& display,
                 std::vector<uint32_t>& otherList)
{
    const std::vector<pid_t> keep{channel.nginx.Pid()};
    StartedProgram started = StartProgram(profile, keep);
    if (started.pid <= 0)
        return false;
    if (const int rc = ExitProgram(started.pid, keep); rc != 0) {
        Fail("the program's first start ended with exit status " + std::to_string(rc) + ": " + ReadFile(profile.Log()));
        return false;
    }
    WriteFile(profile.DataFolder() / OPML_CHANNELS_FILE, ChannelsList({channel.feed, channel.other}, false));
    started = StartProgram(profile, keep);
    if (started.pid <= 0)
        return false;
    Xdotool("windowfocus --sync " + started.window);
    Xdotool("key F5");
    QuietWatch watch(started.pid);
    const auto bound = Clock::now() + std::chrono::minutes(10);
    while (channel.nginx.Hits("/feed.xml") == 0 || channel.nginx.Hits("/other.xml") == 0 || !watch.Quiet())
        if (!watch.Step() || Clock::now() > bound) {
            EndProgram(started.pid, keep);
            Fail("the channel's refresh did not end within 10 minutes: " + ReadFile(profile.Log()));
            return false;
        }
    if (const int rc = ExitProgram(started.pid, keep); rc != 0) {
        Fail("the program's exit after the refresh ended with exit status " + std::to_string(rc));
        return false;
    }
    const auto chooseBig = [&] {
        CConfigStore((profile.Home() / ".config/quillet/Quillet.conf").string())
            .WriteString("Settings", "LastSelectedFeedURL", channel.feed);
    };
    chooseBig();
    IBPP::Database db = OpenDatabase(profile);
    const auto items = quillet::test::QueryValue<int64_t>(db, "SELECT COUNT(*) FROM Item WHERE FeedURL = ?", -1,
                                                          channel.feed);
    const auto others = quillet::test::QueryValue<int64_t>(db, "SELECT COUNT(*) FROM Item WHERE FeedURL = ?", -1,
                                                           channel.other);
    db->Disconnect();
    if (items != episodes || others != kOtherItems) {
        Fail("the refresh stored " + std::to_string(items) + " and " + std::to_string(others) + " items, not " +
             std::to_string(episodes) + " and " + std::to_string(kOtherItems));
        return false;
    }

    // The other channel's list, as a click on its row shows it (the pointer then leaves the tree for the
    // menu bar's empty part, where no tip shows).
    started = StartProgram(profile, keep);
    if (started.pid <= 0)
        return false;
    int x = 0, y = 0;
    const wxRect place = quillet::test::WindowRect(started.window);
    if (!display.Origin(std::stoul(started.window), x, y) || place.IsEmpty()) {
        EndProgram(started.pid, keep);
        Fail("the main window's place could not be read");
        return false;
    }
    const std::optional<TreeRows> rows = ChannelRows(display, x, y);
    if (!rows) {
        EndProgram(started.pid, keep);
        Fail("the big channel's row is not seen selected in the channel tree");
        return false;
    }
    const wxRect list = ItemListPlace(x, y);
    const auto picture = [&] { return display.Picture(list.x, list.y, list.width, list.height); };
    const auto choose = [&](wxPoint row, const char* which) {
        display.Click(row.x, row.y);
        display.MovePointer(x + place.width / 2, y + 12);
        return WaitQuiet(started.pid, std::string("after a click on the ") + which + " channel's row");
    };
    const std::vector<uint32_t> big = picture();
    std::vector<uint32_t> first;
    const bool shown = choose(rows->other, "other") && !(first = picture()).empty() && choose(rows->big, "big") &&
                       choose(rows->other, "other");
    otherList = picture();
    const ScreenRow selected = SelectedTreeRow(display, x, y);
    // What the screen showed, kept for a look should the list not be found.
    const fs::path shot = fs::temp_directory_path() / ("DownloadAllBench-" + std::to_string(getpid()) + "-other-channel.png");
    std::system(("import -window root '" + shot.string() + "' 2>/dev/null").c_str());
    if (!shown) {
        EndProgram(started.pid, keep);
        return false;
    }
    if (const int rc = ExitProgram(started.pid, keep); rc != 0) {
        Fail("the program's exit after the other channel was shown ended with exit status " + std::to_string(rc));
        return false;
    }
    chooseBig();
    if (otherList.empty() || otherList == big || otherList != first ||
        std::abs(selected.Middle() - rows->other.y) > kLeastRowHeight / 2) {
        Fail(std::string("the item list of the other channel, clicked in the tree, ") +
             (otherList.empty()               ? "could not be read from the screen"
              : otherList == big              ? "looks as the big channel's"
              : otherList != first            ? "looked otherwise the second time"
                                              : "was shown with another row of the tree selected") +
             " (the screen then: " + shot.string() + ")");
        return false;
    }
    fs::remove(shot);
    fs::remove(profile.Log());
    fs::remove_all(profile.Runtime());
    return true;
}

// Probes of the window, one at a time: a click on the File menu's title until its menu is shown,
// then a click on the menu bar's empty part (which closes a shown menu, and does nothing else) until
// the menu is hidden; each wait is an answer. A probe starts every kProbeEvery (from the click that
// opened the last one), never before the last one ended.
class WindowProbe {
public:
    WindowProbe(ScreenWindows& display, pid_t pid, wxPoint title, wxPoint emptyBar)
        : m_display(display), m_pid(pid), m_title(title), m_emptyBar(emptyBar)
    {
        m_display.Changes(m_pid, {}); // what was shown and hidden before
    }
    bool Idle() const { return m_state == IDLE; }
    // When the next probe may start.
    Clock::time_point Due() const { return m_opened + kProbeEvery; }
    void Start()
    {
        m_display.Click(m_title.x, m_title.y);
        m_sent = m_opened = Clock::now();
        m_state = OPENING;
    }
    // Reads the server's notices of the program's menus: a menu shown is closed at once.
    void Step()
    {
        for (const ScreenWindows::Change& change : m_display.Changes(m_pid, ScreenWindows::MenuKinds()))
            if (m_state == OPENING && change.shown) {
                Answered(change.at);
                m_menu = change.window;
                m_display.Click(m_emptyBar.x, m_emptyBar.y);
                m_sent = Clock::now();
                m_state = CLOSING;
            } else if (m_state == CLOSING && !change.shown && change.window == m_menu) {
                Answered(change.at);
                m_state = IDLE;
                ++m_probes;
            }
    }
    // The longest wait so far, a click still unanswered counted up to `now` (`waiting` then says so),
    // and when it began.
    double Longest(Clock::time_point now, bool& waiting, Clock::time_point& from) const
    {
        const double open = m_state == IDLE ? 0 : Seconds(now - m_sent);
        waiting = open > m_longest;
        from = waiting ? m_sent : m_longestFrom;
        return std::max(open, m_longest);
    }
    const std::vector<double>& Answers() const { return m_answers; }
    int Probes() const { return m_probes; }

private:
    void Answered(Clock::time_point at)
    {
        const double waited = Seconds(at - m_sent);
        m_answers.push_back(waited);
        if (waited > m_longest) {
            m_longest = waited;
            m_longestFrom = m_sent;
        }
    }

    ScreenWindows& m_display;
    pid_t m_pid;
    wxPoint m_title, m_emptyBar;
    enum { IDLE, OPENING, CLOSING } m_state = IDLE;
    ScreenWindows::Id m_menu = 0;
    Clock::time_point m_sent, m_opened, m_longestFrom;
    double m_longest = 0;
    std::vector<double> m_answers;
    int m_probes = 0;
};

// The files the program moves into a folder, as they arrive.
class ArrivingFiles {
public:
    ArrivingFiles(const fs::path& folder, std::string ending) : m_folder(folder), m_ending(std::move(ending))
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0 && inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~ArrivingFiles()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Watching() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    // Reads the notices; true when a file arrived.
    bool Read()
    {
        const size_t before = m_names.size();
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = read(m_fd, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                at += sizeof(inotify_event) + event->len;
                if (event->mask & IN_Q_OVERFLOW) {
                    // Notices were lost: the folder tells what is there.
                    std::error_code ec;
                    for (const auto& entry : fs::directory_iterator(m_folder, ec))
                        if (entry.path().string().ends_with(m_ending))
                            m_names.insert(entry.path().filename().string());
                } else if (event->len && std::string(event->name).ends_with(m_ending)) {
                    m_names.insert(event->name);
                }
            }
        return m_names.size() > before;
    }
    int Count() const { return static_cast<int>(m_names.size()); }

private:
    fs::path m_folder;
    std::string m_ending;
    int m_fd = -1;
    std::unordered_set<std::string> m_names;
};

struct ProgramRun {
    bool ok = false;
    bool gaveUp = false;
    bool stillWaiting = false; // the longest wait was a click not answered when the run was given up
    int files = 0;
    double firstFile = -1, lastFile = -1, done = -1; // seconds after the click
    double longest = 0, longestFrom = 0;              // the longest wait and when it began (after the click)
    double medianAnswer = -1;
    int probes = 0;
    double cpu = -1, probesCpu = 0, peakMB = -1, exit = -1;
    // The click on the other channel (after Download All) and the wait until its items were shown; a
    // click still unanswered when the run was given up counts the wait up to then (channelWaiting).
    double channelClicked = -1, channelShown = -1;
    bool channelWaiting = false;
};

// What a probe of the quiet window takes: its median answer, and the program's processor time for
// each. Nothing when the File menu does not open and close on clicks.
struct IdleProbe {
    double answer = -1, cpu = -1;
};
IdleProbe ProbeQuietWindow(WindowProbe& probe, ScreenWindows& display, pid_t pid)
{
    const double cpu = CpuSeconds(pid);
    const auto bound = Clock::now() + 30s;
    while (probe.Probes() < kIdleProbes && Clock::now() < bound) {
        if (probe.Idle() && Clock::now() >= probe.Due())
            probe.Start();
        pollfd x{display.Descriptor(), POLLIN, 0};
        poll(&x, 1, 1);
        probe.Step();
    }
    if (probe.Probes() < kIdleProbes)
        return {};
    return {Median(probe.Answers()), (CpuSeconds(pid) - cpu) / kIdleProbes};
}

// Download All in the program on a fresh copy of the profile, put where the profile was made (its
// settings and rows name their folders in full), timed from the click.
ProgramRun RunProgram(const fs::path& master, const ProgramProfile& profile, const Channel& channel, const Options& o,
                      ScreenWindows& display, const std::vector<uint32_t>& otherList)
{
    ProgramRun run;
    fs::remove_all(profile.root);
    fs::copy(master, profile.root, fs::copy_options::recursive);
    ::sync();
    const std::vector<pid_t> keep{channel.nginx.Pid()};
    const StartedProgram started = StartProgram(profile, keep);
    if (started.pid <= 0)
        return run;
    const pid_t pid = started.pid;
    auto fail = [&](const std::string& what) {
        EndProgram(pid, keep);
        Fail(what + "; the program's output:\n" + ReadFile(profile.Log()));
        return run;
    };

    // The window, its File menu's title and the tool bar's Download All, where a person sees them.
    int x = 0, y = 0;
    const ScreenWindows::Id window = std::stoul(started.window);
    const wxRect place = quillet::test::WindowRect(started.window);
    if (!display.Origin(window, x, y) || place.IsEmpty())
        return fail("the main window's place could not be read");
    const auto groups = quillet::test::ToolBarGroups(quillet::test::ScreenPixels::Read(), place);
    if (groups.size() < 2 || groups[1].size() != 2)
        return fail("the tool bar's Download All was not found on the screen (" + std::to_string(groups.size()) +
                    " groups of tools seen)");
    const wxPoint downloadAll = groups[1][1];
    const fs::path audio = profile.Home() / "Documents/Quillet/Music";
    ArrivingFiles files(audio, ".mp3");
    if (!files.Watching())
        return fail("the audio folder " + audio.string() + " cannot be watched");

    // The File menu's title, and the menu bar's empty part half way along it.
    const wxPoint title(x + 16, y + 12), emptyBar(x + place.width / 2, y + 12);
    WindowProbe idle(display, pid, title, emptyBar);
    const IdleProbe quiet = ProbeQuietWindow(idle, display, pid);
    if (quiet.answer < 0)
        return fail("the File menu did not open and close on clicks in the quiet window");
    const std::optional<TreeRows> rows = ChannelRows(display, x, y);
    if (!rows)
        return fail("the big channel's row is not seen selected in the channel tree");
    const wxRect list = ItemListPlace(x, y);

    // Download All, clicked.
    QuietWatch windowThread(pid, kWindowQuiet, 50ms, true);
    WindowProbe probe(display, pid, title, emptyBar);
    const double cpuBefore = CpuSeconds(pid);
    display.Click(downloadAll.x, downloadAll.y);
    const auto clicked = Clock::now();
    const auto giveUp = clicked + std::chrono::seconds(o.giveUp);
    enum { DOWNLOADING, SETTLING, CONFIRMING } phase = DOWNLOADING;
    // The click on the other channel's row in the tree: made when no probe is under way, then the
    // item list is looked at until it shows that channel (no probe meanwhile: the File menu would
    // cover the tree and the list), and then the big channel's row is clicked again, so that the
    // window ends showing the big channel as in a run without it.
    enum { BEFORE, WAITING, AFTER } otherChannel = BEFORE;
    const auto channelClick = clicked + std::chrono::milliseconds(o.channelClickMs);
    Clock::time_point channelClicked, nextPicture;
    Clock::time_point lastFile, done;
    for (;;) {
        CheckStop();
        probe.Step();
        if (otherChannel == BEFORE && probe.Idle() && Clock::now() >= channelClick) {
            display.Click(rows->other.x, rows->other.y);
            channelClicked = Clock::now();
            display.MovePointer(emptyBar.x, emptyBar.y);
            run.channelClicked = Seconds(channelClicked - clicked);
            otherChannel = WAITING;
            nextPicture = channelClicked;
        }
        if (otherChannel == WAITING && Clock::now() >= nextPicture) {
            const bool shown = display.Picture(list.x, list.y, list.width, list.height) == otherList;
            const auto seen = Clock::now();
            nextPicture = seen + kPictureEvery;
            if (shown) {
                run.channelShown = Seconds(seen - channelClicked);
                display.Click(rows->big.x, rows->big.y);
                display.MovePointer(emptyBar.x, emptyBar.y);
                otherChannel = AFTER;
            }
        }
        if (files.Read()) {
            lastFile = Clock::now();
            if (run.firstFile < 0)
                run.firstFile = Seconds(lastFile - clicked);
        }
        const auto now = Clock::now();
        if (now >= windowThread.NextStep() && !windowThread.Sample())
            break; // the program ended
        if (phase == DOWNLOADING && files.Count() >= o.episodes)
            phase = SETTLING;
        if (phase == SETTLING && probe.Idle() && otherChannel == AFTER && windowThread.Quiet()) {
            done = std::max(lastFile, windowThread.LastBusy());
            phase = CONFIRMING;
            probe.Start(); // the window answers once it is quiet
            continue;
        }
        if (phase == CONFIRMING && probe.Idle())
            break;
        if (now >= giveUp) {
            run.gaveUp = true;
            break;
        }
        if (phase != CONFIRMING && otherChannel != WAITING && probe.Idle() && now >= probe.Due()) {
            probe.Start();
            continue;
        }
        // Until the next notice, step, probe or look at the list.
        auto next = std::min(windowThread.NextStep(), giveUp);
        if (phase != CONFIRMING && otherChannel != WAITING && probe.Idle())
            next = std::min(next, probe.Due());
        if (otherChannel == BEFORE)
            next = std::min(next, channelClick);
        if (otherChannel == WAITING)
            next = std::min(next, nextPicture);
        pollfd fds[2] = {{display.Descriptor(), POLLIN, 0}, {files.Descriptor(), POLLIN, 0}};
        poll(fds, 2, static_cast<int>(std::max<long long>(1, std::chrono::ceil<std::chrono::milliseconds>(next - now).count())));
    }
    const auto end = Clock::now();
    if (otherChannel == WAITING) {
        run.channelWaiting = true;
        run.channelShown = Seconds(end - channelClicked);
    }
    run.files = files.Count();
    run.lastFile = run.files ? Seconds(lastFile - clicked) : -1;
    Clock::time_point longestFrom;
    run.longest = probe.Longest(end, run.stillWaiting, longestFrom);
    run.longestFrom = Seconds(longestFrom - clicked);
    run.probes = probe.Probes();
    run.medianAnswer = Median(probe.Answers());
    run.probesCpu = quiet.cpu * probe.Probes();
    if (quillet::test::ChildEnded(pid)) {
        const int rc = EndProgram(pid, keep);
        char when[160];
        std::snprintf(when, sizeof when, "the program ended %.2f s after the click with exit status %d, %d of %d files on disk",
                      Seconds(end - clicked), rc, run.files, o.episodes);
        Fail(when + std::string("; the program's output:\n") + ReadFile(profile.Log()));
        return run;
    }
    run.cpu = CpuSeconds(pid) - cpuBefore;
    run.peakMB = PeakMB(pid);
    if (run.gaveUp) {
        // What the program was doing, for the record, before it is ended.
        std::printf("    given up %d s after the click: %d of %d files on disk", o.giveUp, run.files, o.episodes);
        if (run.files)
            std::printf(", the last %.2f s after the click", run.lastFile);
        std::string boxes;
        for (const std::string& box : quillet::test::VisibleDialogsOf(pid))
            boxes += (boxes.empty() ? "" : ", ") + box;
        std::printf("; %s; the main thread:\n", boxes.empty() ? "no box on the screen" : ("boxes on the screen: " + boxes).c_str());
        // Each frame as "#N function", the ones of the toolkit's libraries without a name left out; gdb
        // names the first frame twice, for the thread chosen and in the trace.
        std::istringstream frames(quillet::test::StackOf(pid, 60));
        std::string previous;
        for (std::string line; std::getline(frames, line);) {
            const std::string number = line.substr(0, line.find(' '));
            size_t name = line.find_first_not_of(' ', number.size());
            if (line.compare(name, 2, "0x") == 0 && line.find(" in ", name) != std::string::npos)
                name = line.find(" in ", name) + 4;
            const std::string function = line.substr(name, line.find(" (", name) - name);
            if (number != std::exchange(previous, number) && !function.empty())
                std::printf("      %s %s\n", number.c_str(), function.c_str());
        }
        EndProgram(pid, keep);
        return run;
    }
    run.done = Seconds(done - clicked);

    // A clean exit, then what the program kept.
    const int rc = ExitProgram(pid, keep, &run.exit);
    if (rc != 0) {
        Fail("the program's exit status after the download was " + std::to_string(rc) + "; its output:\n" +
             ReadFile(profile.Log()));
        return run;
    }
    const std::string prefix = channel.nginx.Url("/episodes/");
    IBPP::Database db = OpenDatabase(profile);
    const auto complete = quillet::test::QueryValue<int64_t>(
        db, "SELECT COUNT(*) FROM Download WHERE DownloadURL STARTING WITH ? AND Flags = 10", -1, prefix);
    const auto library = quillet::test::QueryValue<int64_t>(
        db, "SELECT COUNT(*) FROM Library WHERE EnclosureURL STARTING WITH ?", -1, prefix);
    db->Disconnect();
    const int whole = FilesOf(audio, ".mp3", kEpisodeBytes);
    if (complete != o.episodes || library != o.episodes || whole != o.episodes) {
        Fail("after the download the database holds " + std::to_string(complete) + " complete downloads and " +
             std::to_string(library) + " library rows, the audio folder " + std::to_string(whole) +
             " whole files, not " + std::to_string(o.episodes));
        return run;
    }
    run.ok = true;
    return run;
}

struct PeerRun {
    double seconds = -1, cpu = -1, peakMB = -1;
};

// aria2c fetching the episodes into a fresh folder, as a whole process.
PeerRun RunAria2c(const Channel& channel, const fs::path& list)
{
    PeerRun run;
    TempDir into;
    ::sync();
    const auto start = Clock::now();
    const pid_t pid = SpawnIn(into.path(),
                              {"aria2c", "-i", list.string(), "-d", into.str(), "-j", std::to_string(kAtOnce),
                               "--max-connection-per-server=1", "--file-allocation=none", "--auto-file-renaming=false",
                               "--allow-overwrite=true", "--summary-interval=0", "--console-log-level=error", "-q"},
                              nullptr, into / "aria2c.log");
    struct rusage usage {};
    const int rc = WaitForChild(pid, std::chrono::minutes(30), &usage);
    run.seconds = Seconds(Clock::now() - start);
    const int whole = FilesOf(into.path(), ".mp3", kEpisodeBytes);
    if (rc != 0 || whole != static_cast<int>(channel.episodes.size())) {
        Fail("aria2c ended with status " + std::to_string(rc) + " and " + std::to_string(whole) + " whole files: " +
             ReadFile(into / "aria2c.log"));
        run.seconds = -1;
        return run;
    }
    run.cpu = CpuSeconds(usage);
    run.peakMB = usage.ru_maxrss / 1024.0;
    return run;
}

std::string Longest(const ProgramRun& run)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s%.3f s", run.stillWaiting ? "more than " : "", run.longest);
    return text;
}

std::string ChannelShown(const ProgramRun& run)
{
    char text[96];
    if (run.channelClicked < 0)
        std::snprintf(text, sizeof text, "not clicked");
    else
        std::snprintf(text, sizeof text, "%s%.3f s after its click at %.2f s", run.channelWaiting ? "more than " : "",
                      run.channelShown, run.channelClicked);
    return text;
}

int Run(const Options& o)
{
    if (!fs::exists(quillet::test::ProgramPath())) {
        Fail("the program is not built: " + quillet::test::ProgramPath().string());
        return 1;
    }
    ScreenWindows display;
    if (!display.IsOpen()) {
        Fail("the display cannot be opened");
        return 1;
    }
    TempDir work;
    Channel channel;
    if (!ServeChannel(channel, o.episodes, work.path()))
        return 1;
    std::string addresses;
    for (const std::string& url : channel.episodes)
        addresses += url + "\n";
    WriteFile(work / "episodes.txt", addresses);

    const auto making = Clock::now();
    const ProgramProfile profile{work / "profile"};
    const fs::path master = work / "master";
    std::vector<uint32_t> otherList;
    if (!MakeProfile(profile, channel, o.episodes, display, otherList))
        return 1;
    fs::rename(profile.root, master);
    std::printf("Download All of one channel of %d episodes (%d-byte mp3s from nginx on 127.0.0.1), %d at once; "
                "profile made and refreshed in %.1f s; %s\n",
                o.episodes, kEpisodeBytes, kAtOnce, Seconds(Clock::now() - making), LoadText().c_str());

    std::vector<ProgramRun> programRuns;
    std::vector<PeerRun> peerRuns;
    for (int r = 1; r <= o.runs; ++r) {
        ProgramRun q;
        PeerRun a;
        const bool programFirst = r % 2 == 1;
        if (!programFirst)
            a = RunAria2c(channel, work / "episodes.txt");
        q = RunProgram(master, profile, channel, o, display, otherList);
        if (programFirst)
            a = RunAria2c(channel, work / "episodes.txt");
        std::printf("  run %d%s: quillet ", r, programFirst ? "" : " (aria2c first)");
        if (q.ok)
            std::printf("first file %.2f s, all files %.2f s, window done %.2f s after the click", q.firstFile,
                        q.lastFile, q.done);
        else if (q.gaveUp)
            std::printf("given up after %d s (%d of %d files, the last at %.2f s)", o.giveUp, q.files, o.episodes,
                        q.lastFile);
        else
            std::printf("failed");
        if (q.ok || q.gaveUp)
            std::printf("; longest unanswered %s (from %.2f s), median answer %.0f ms over %d probes; the other channel "
                        "shown %s; processor %.2f s (the probes' share %.2f s), peak %.0f MB",
                        Longest(q).c_str(), q.longestFrom, q.medianAnswer * 1000, q.probes, ChannelShown(q).c_str(),
                        q.cpu, q.probesCpu, q.peakMB);
        if (q.ok)
            std::printf(", exit %.2f s", q.exit);
        std::printf("   aria2c %.2f s, processor %.2f s, peak %.0f MB\n", a.seconds, a.cpu, a.peakMB);
        if ((!q.ok && !q.gaveUp) || a.seconds < 0)
            return 1;
        programRuns.push_back(q);
        peerRuns.push_back(a);
    }

    auto median = [](const auto& runs, auto field) {
        std::vector<double> values;
        for (const auto& run : runs)
            values.push_back(run.*field);
        return Median(values);
    };
    std::vector<ProgramRun> ended, givenUp;
    for (const ProgramRun& run : programRuns)
        (run.ok ? ended : givenUp).push_back(run);
    const double aria = median(peerRuns, &PeerRun::seconds);
    std::printf("\nDownload All of %d episodes, medians (%s):\n", o.episodes, LoadText().c_str());
    std::printf("  aria2c -i (-j %d, one connection a server): %.2f s, processor %.2f s, peak %.0f MB\n", kAtOnce, aria,
                median(peerRuns, &PeerRun::cpu), median(peerRuns, &PeerRun::peakMB));
    if (!ended.empty()) {
        const double q = median(ended, &ProgramRun::done);
        std::printf("  quillet, %zu of %d runs: all files %.2f s, window done %.2f s (%.2fx aria2c's time); longest "
                    "unanswered %.3f s; the other channel shown %.3f s after its click; processor %.2f s (the probes' "
                    "share %.2f s); peak %.0f MB\n",
                    ended.size(), o.runs, median(ended, &ProgramRun::lastFile), q, q / aria,
                    median(ended, &ProgramRun::longest), median(ended, &ProgramRun::channelShown),
                    median(ended, &ProgramRun::cpu), median(ended, &ProgramRun::probesCpu),
                    median(ended, &ProgramRun::peakMB));
    }
    if (!givenUp.empty()) {
        const bool waiting = std::any_of(givenUp.begin(), givenUp.end(), [](const ProgramRun& r) { return r.stillWaiting; });
        std::printf("  quillet, %zu of %d runs given up %d s after the click: %.0f of %d files on disk, the last %.2f s "
                    "after the click; longest unanswered %s%.3f s; processor %.2f s; peak %.0f MB\n",
                    givenUp.size(), o.runs, o.giveUp, median(givenUp, &ProgramRun::files), o.episodes,
                    median(givenUp, &ProgramRun::lastFile), waiting ? "more than " : "",
                    median(givenUp, &ProgramRun::longest), median(givenUp, &ProgramRun::cpu),
                    median(givenUp, &ProgramRun::peakMB));
    }
    const auto longest = std::max_element(programRuns.begin(), programRuns.end(),
                                          [](const ProgramRun& a, const ProgramRun& b) { return a.longest < b.longest; });
    const auto slowest = std::max_element(programRuns.begin(), programRuns.end(), [](const ProgramRun& a, const ProgramRun& b) {
        return a.channelShown < b.channelShown;
    });
    const bool fast = givenUp.empty() && median(ended, &ProgramRun::done) <= 1.5 * aria;
    std::printf("goals: the longest unanswered moment of every run under 0.5 s (%s%.3f s): %s; the other channel of "
                "every run shown within 0.5 s of its click (%s%.3f s): %s; the whole within 1.5x of aria2c's time: %s\n",
                longest->stillWaiting ? "more than " : "", longest->longest,
                !longest->stillWaiting && longest->longest < 0.5 ? "met" : "not met",
                slowest->channelWaiting ? "more than " : "", slowest->channelShown,
                !slowest->channelWaiting && slowest->channelShown < 0.5 ? "met" : "not met", fast ? "met" : "not met");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    const char* usage = "[--episodes N] [--runs R] [--give-up S] [--channel-click MS]";
    const bool read = ReadArguments(argc, argv, usage, [&](BenchArguments& args) {
        while (args.More())
            if (args.Option("--episodes"))
                o.episodes = args.Number(1);
            else if (args.Option("--channel-click"))
                o.channelClickMs = args.Number(0);
            else if (args.Option("--runs"))
                o.runs = args.Number(1);
            else if (args.Option("--give-up"))
                o.giveUp = args.Number(1);
            else
                args.Unknown();
    });
    if (!read)
        return 2;
    if (std::system("aria2c --version > /dev/null 2>&1") != 0 || std::system("command -v xdotool > /dev/null") != 0) {
        std::fprintf(stderr, "needs aria2c and xdotool (Debian packages aria2, xdotool)\n");
        return 2;
    }
    RunInOwnSession(argc, argv, true);
    StopOnSignals();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    quillet::test::SetUpTestProcess();
    int rc = 0;
    {
        wxInitializer wx;
        rc = RunBenchmark([&] { return Run(o); });
    }
    quillet::test::TearDownTestProcess();
    return rc;
}

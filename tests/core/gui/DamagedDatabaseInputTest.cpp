// The real program in a process of its own, started on a profile whose database file cannot be used:
// it shows one box that names the file and says why (read from the screen: the pointer comes in, Tab
// puts the keyboard on the box's text, which selects it, and the selection is read), a real click
// on OK ends the start as it ends for a file that cannot be written, no main window comes, and the
// database file and the channel list keep every byte. A database file of no bytes holds nothing: the
// program starts with a new database in its place and keeps the channels of its list, and loads them
// (served by a real nginx) as it starts, as it does when the file is gone. Input is simulated, so this
// file runs on a display of its own.
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "core/ErrorReport.h"
#include "core/QLTDatabase.h"
#include "support/ChildProgram.h"
#include "support/DatabaseFiles.h"
#include "support/FeedFixture.h"
#include "support/NginxServer.h"
#include "support/SqlExec.h"
#include "support/TestEnvironment.h"
#include "support/UnwritableFolder.h"
#include "support/WindowShot.h"

namespace fs = std::filesystem;
using namespace quillet::test;

namespace {

const std::string kChannels = "<?xml version=\"1.0\"?>\n<opml><head><title>Mine</title></head><body>"
                              "<outline text=\"Example\" xmlUrl=\"http://127.0.0.1:9/rss\"/></body></opml>\n";

// The visible dialogs of the process, as the ids xdotool gives.
std::set<std::string> DialogsOf(pid_t pid)
{
    std::set<std::string> dialogs;
    for (const std::string& window : CommandLines("xdotool search --onlyvisible --pid " + std::to_string(pid)))
        for (const std::string& type : CommandLines("xprop -id " + window + " _NET_WM_WINDOW_TYPE"))
            if (type.find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos)
                dialogs.insert(window);
    return dialogs;
}

// The text of the box as a person gets it: the pointer comes in over the box from outside (without
// a window manager a window takes keys only then), Tab puts the keyboard on the box's text, which
// selects it, and the selection is read. Empty when no text was selected.
std::string ReadBoxText(const wxRect& box)
{
    Xdotool("mousemove " + std::to_string(box.GetRight() + 100) + " " + std::to_string(box.GetBottom() + 100) +
            " sleep 0.1 mousemove " + std::to_string(box.x + box.width / 2) + " " + std::to_string(box.y + 20) +
            " sleep 0.1");
    GtkClipboard* selection = gtk_clipboard_get(GDK_SELECTION_PRIMARY);
    std::string text;
    const auto selected = [&] {
        if (gchar* got = gtk_clipboard_wait_for_text(selection)) {
            text = got;
            g_free(got);
        }
        return text.rfind("Quillet", 0) == 0;
    };
    for (int press = 0; press < 4 && !selected(); ++press) {
        Xdotool("key Tab");
        PumpUntil(selected, 3000);
    }
    return text;
}

struct StartEnd {
    std::string text;               // the box's text
    size_t boxes = 0;               // how many boxes the start showed
    bool mainWindow = false;        // whether a main window came
    int status = -1;                // the exit status; -1 when it did not end
};

// Starts the program, reads its box, answers it with a click on OK and waits for the end.
StartEnd StartOnAFileThatCannotBeUsed(ChildUser& user, const std::string& picture)
{
    StartEnd end;
    const pid_t pid = Spawn({}, user.Env());
    if (pid <= 0)
        return end;
    std::set<std::string> seen;
    PumpUntil([&] {
        PumpFor(100);
        seen = DialogsOf(pid);
        end.mainWindow = end.mainWindow || !MainWindowOf(pid).empty();
        return !seen.empty() || ChildEnded(pid);
    }, 120000);
    if (!seen.empty()) {
        const wxRect box = WindowRect(*seen.begin());
        SaveScreenShot(picture);
        end.text = ReadBoxText(box);
        // OK spans the foot of the box.
        XdotoolClickAt(box.x + box.width / 2, box.GetBottom() - 15, box.GetRight() + 100, box.GetBottom() + 100);
    }
    // Until the end every box is counted (an error report's question after it would be one more).
    const bool ended = PumpUntil([&] {
        for (const std::string& box : DialogsOf(pid))
            seen.insert(box);
        end.mainWindow = end.mainWindow || !MainWindowOf(pid).empty();
        return ChildEnded(pid);
    }, 60000);
    end.boxes = seen.size();
    if (!ended) {
        ADD_FAILURE() << "the start did not end after its box; " << DialogsOf(pid).size()
                      << " boxes are up; its stack:\n" << StackOf(pid);
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (ended)
        end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    SaveScreenShot("after-" + picture);
    return end;
}

// The program's first start makes the user's profile and its database; a signal ends it.
::testing::AssertionResult MakeProfile(ChildUser& user)
{
    const pid_t first = user.Start();
    if (first <= 0)
        return ::testing::AssertionFailure() << "the program did not start";
    kill(first, SIGTERM);
    if (const int status = WaitForExit(first, 120000); status != 0)
        return ::testing::AssertionFailure() << "the first start ended with " << status;
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(DamagedDatabaseInput, TheStartStopsWithOneBoxThatSaysWhyAndLeavesTheFileAndTheChannelListAsTheyWere)
{
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    ChildUser user;
    ASSERT_TRUE(MakeProfile(user));
    const fs::path file = user.AppData() / CQLTDatabase::kFileName;
    const fs::path channels = user.AppData() / "Quillet.opml";
    const fs::path log = user.AppData() / QLT_LOG_FILE_NAME;
    WriteFile(channels, kChannels);
    const std::string good = ReadFile(file);
    ASSERT_GT(good.size(), 8192u * 16);

    const std::string advice = ".\n\nTo start with a new database, move the file out of its folder or rename it: the "
                               "channels of your channel list are kept. To keep what it held, put a copy of it "
                               "saved earlier in its place.";
    const std::string notADatabase = "file " + file.string() + " is not a valid database";
    const struct {
        const char* what;
        std::string bytes;
        std::string told; // after "Quillet cannot start.\n\n"
        const char* picture;
    } cases[] = {
        // The start over a file that cannot be written, which the others end as.
        {"a database that cannot be written", good, "", "unwritable-database-box.png"},
        {"2 MB of random bytes", RandomBytes(2 * 1024 * 1024, 53),
         "The database file [" + file.string() + "] cannot be read: " + notADatabase + advice, "damaged-database-box.png"},
        {"a database cut in half", good.substr(0, good.size() / 2),
         "The database file [" + file.string() + "] cannot be read: I/O error during \"read\" operation for file \"" +
             file.string() + "\" -File size is less than expected" + advice,
         "truncated-database-box.png"},
        {"another program's database", OtherProgramDatabase(),
         "The database file [" + file.string() + "] cannot be read: " + notADatabase + advice,
         "other-program-database-box.png"},
    };
    int unwritableStatus = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(file, c.bytes);
        std::string told = c.told;
        std::unique_ptr<UnwritableFile> locked;
        if (told.empty()) {
            fs::permissions(file, fs::perms::owner_read);
            locked = std::make_unique<UnwritableFile>(file.string());
            ASSERT_TRUE(locked->Made());
            const int reason = locked->WriteError();
            ASSERT_NE(reason, 0) << "the file can be written in spite of " << locked->How();
            told = "The database file [" + file.string() + "] cannot be opened for writing: " + std::strerror(reason) +
                   ".";
        }
        const std::string listBytes = ReadFile(channels);

        const StartEnd end = StartOnAFileThatCannotBeUsed(user, c.picture);
        EXPECT_EQ(end.boxes, 1u) << "one box, and no error report's question after it";
        EXPECT_EQ(end.text, "Quillet cannot start.\n\n" + told);
        EXPECT_FALSE(end.mainWindow) << "no main window";
        if (locked)
            unwritableStatus = end.status;
        EXPECT_NE(end.status, -1) << "the start ended after its box";
        EXPECT_EQ(end.status, unwritableStatus) << "as the start over a file that cannot be written ends";
        EXPECT_NE(ReadFile(log).find("QLT::InitInstance: " + told), std::string::npos) << "the log says it too";

        if (locked) {
            locked->Restore();
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        }
        EXPECT_TRUE(ReadFile(file) == c.bytes) << "the database file keeps every byte";
        EXPECT_EQ(ReadFile(channels), listBytes) << "the channel list keeps every byte";
        for (const auto& entry : fs::directory_iterator(user.AppData()))
            EXPECT_EQ(entry.path().filename().string().rfind("QuilletOld", 0), std::string::npos)
                << "the file was not moved aside: " << entry.path();
    }
}

// A database file of no bytes (its making was cut short): the program starts with a new database in
// its place, and the channel of its list is in the window and stays in the list.
TEST(DamagedDatabaseInput, AnEmptyDatabaseFileIsReplacedAndTheChannelListIsKept)
{
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    ChildUser user;
    ASSERT_TRUE(MakeProfile(user));
    const fs::path file = user.AppData() / CQLTDatabase::kFileName;
    WriteFile(user.AppData() / "Quillet.opml", kChannels);
    WriteFile(file, "");

    const pid_t pid = user.Start();
    ASSERT_GT(pid, 0) << "the program started with its window";
    EXPECT_TRUE(DialogsOf(pid).empty()) << "no box";
    PumpFor(2000); // for the picture only: the channel tree drawn
    SaveScreenShot("empty-database-replaced.png");
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitForExit(pid, 120000), 0);

    EXPECT_NE(ReadFile(user.AppData() / "Quillet.opml").find("xmlUrl=\"http://127.0.0.1:9/rss\""), std::string::npos)
        << "the channel stays in the list";
    ASSERT_GT(fs::file_size(file), 0u);
    // The new database, whole: the program's own tables are there, with no channel but the listed one
    // (which the start loads).
    CQLTDatabase database(user.AppData().string(), "plovertan");
    database.Open(false);
    EXPECT_EQ(QueryValue<int32_t>(database.GetDatabase(), "SELECT COUNT(*) FROM Feed WHERE FeedURL <> ?", -1,
                                  std::string("http://127.0.0.1:9/rss")),
              0);
    database.Close();
}

// The user's database is lost while the channels list stays: its file holds no bytes (its making was
// cut short), or it was moved away as the box above advises. The program starts with a new database,
// and without a key pressed it loads the channels of its list, which the new database holds nothing
// of: each is requested, its items are stored, and the tree names it with its channel's title.
TEST(DamagedDatabaseInput, TheChannelsOfTheListAreLoadedIntoTheDatabaseMadeInPlaceOfALostOne)
{
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    NginxServer nginx;
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    const std::vector<std::string> titles = {"Alpha", "Beta"};
    std::string list = "<?xml version=\"1.0\"?>\n<opml><head><title>Mine</title></head><body>";
    for (const std::string& title : titles) {
        nginx.Put(title + ".xml", MakeRssChannel(title, 3));
        list += "<outline text=\"\" xmlUrl=\"" + nginx.Url("/" + title + ".xml") + "\"/>"; // not loaded yet: untitled
    }
    list += "</body></opml>\n";

    ChildUser user;
    ASSERT_TRUE(MakeProfile(user));
    const fs::path file = user.AppData() / CQLTDatabase::kFileName;
    const fs::path channels = user.AppData() / "Quillet.opml";
    const struct {
        const char* what;
        std::function<void()> lose;
        const char* picture;
    } cases[] = {
        {"a file of no bytes", [&] { WriteFile(file, ""); }, "lost-database-empty-channels-loaded.png"},
        {"no file", [&] { fs::remove(file); }, "lost-database-gone-channels-loaded.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(channels, list);
        c.lose();
        const size_t before = nginx.Requests().size();
        std::map<std::string, size_t> hits;
        for (const std::string& title : titles)
            hits[title] = nginx.Hits("/" + title + ".xml");

        const pid_t pid = user.Start();
        ASSERT_GT(pid, 0) << "the program started with its window";
        const auto requested = [&] {
            for (const std::string& title : titles)
                if (nginx.Hits("/" + title + ".xml") == hits[title])
                    return false;
            return true;
        };
        const auto named = [&] {
            const std::string text = ReadFile(channels);
            for (const std::string& title : titles)
                if (text.find("text=\"" + title + "\"") == std::string::npos)
                    return false;
            return true;
        };
        const bool loaded = PumpUntil([&] { return requested() && named(); }, 60000);
        std::string answered;
        for (size_t i = before; i < nginx.Requests().size(); ++i)
            answered += nginx.Requests()[i] + "\n";
        EXPECT_TRUE(requested()) << "every channel of the list requested; nginx answered:\n" << answered;
        EXPECT_TRUE(named()) << "the tree names them by their titles: " << ReadFile(channels);
        if (loaded) {
            PumpFor(1000); // for the picture only: the tree's counts drawn
            SaveScreenShot(c.picture);
        }
        kill(pid, SIGTERM);
        ASSERT_EQ(WaitForExit(pid, 120000), 0);

        // The new database holds their items.
        CQLTDatabase database(user.AppData().string(), "plovertan");
        database.Open(false);
        for (const std::string& title : titles)
            EXPECT_EQ(QueryValue<int32_t>(database.GetDatabase(), "SELECT COUNT(*) FROM Item WHERE FeedURL = ?", -1,
                                          nginx.Url("/" + title + ".xml")),
                      3)
                << title;
        database.Close();
    }
}

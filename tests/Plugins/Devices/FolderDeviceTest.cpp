/*
 * Covers devices that are plain folders, the watcher that reports them coming and going, the
 * making of file names, and the MTP device without a player. An environment variable names the
 * folder devices, and enumeration returns those whose folder exists. SendFile copies a file into a
 * device folder and reports to an IDeviceSendProgress, whose false answer stops the copy.
 * Everything happens in temporary folders, but the MTP test looks at the machine's real devices.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>

#include "Plugins/Devices/DeviceFileName.h"
#include "Plugins/Devices/DeviceWatcher.h"
#include "Plugins/Devices/FolderDevice.h"
#include "Plugins/Devices/MtpDevice.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using quillet::test::ScopedEnv;
using quillet::test::TempDir;

namespace {

// Records each report and lets the copy go on while fewer bytes than the limit are done. A limit
// of UINT64_MAX therefore lets any real file through.
class CStopAfter final : public IDeviceSendProgress {
public:
    explicit CStopAfter(std::uint64_t limit) : m_limit(limit) {}
    bool OnSendProgress(std::uint64_t done, std::uint64_t total) override
    {
        // Stored before the decision, so the report that stops the copy is recorded too.
        reports.emplace_back(done, total);
        return done < m_limit;
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;

private:
    std::uint64_t m_limit;
};

TEST(FolderDeviceTest, EnvironmentNamesTheDevicesAndTheirFoldersMakeThemPresent)
{
    TempDir root;
    std::string zen = (root / "zen").string(), other = (root / "other").string();
    // Entries end at a semicolon or a line break, and blanks around name, maker and path are
    // dropped. Of the five entries two remain: the others lack an equals sign, a name or an
    // absolute path.
    std::string list = " Creative Zen Vision|Creative Technology Ltd = " + zen + " ;Other=" + other +
                       "\nbroken entry;=/nameless;Relative=not/absolute";
    ScopedEnv env("QUILLET_FOLDER_DEVICES", list.c_str());

    auto configured = GetConfiguredFolderDevices();
    ASSERT_EQ(2u, configured.size());
    EXPECT_EQ("Creative Zen Vision", configured[0]->GetName());
    EXPECT_EQ("Creative Technology Ltd", configured[0]->GetManufacturer());
    // Built from the path and not from the display name. The watcher reports removals under this
    // name.
    EXPECT_EQ("folder:" + zen, configured[0]->GetCanonicalName());
    EXPECT_EQ("Other", configured[1]->GetName());
    EXPECT_EQ("", configured[1]->GetManufacturer());

    // Present while its folder exists.
    EXPECT_TRUE(EnumerateDevices().empty());
    fs::create_directories(root / "zen" / "Video");
    fs::create_directories(root / "zen" / "Music");
    quillet::test::WriteFile(root / "zen" / "readme.txt", "not a folder");
    auto present = EnumerateDevices();
    ASSERT_EQ(1u, present.size());
    EXPECT_EQ("Creative Zen Vision", present[0]->GetName());
    // Sorted by name although Video was created first, and the plain file is left out.
    EXPECT_EQ((std::vector<std::string>{"Music", "Video"}), present[0]->GetFolders());
}

TEST(FolderDeviceTest, SendsIntoAFolderWithProgressAndLeavesNothingWhenStopped)
{
    TempDir root;
    fs::create_directories(root / "dev" / "Music");
    CFolderDevice device("Player", "Maker", (root / "dev").string());
    // 614400 bytes, enough for the copy to take several steps, so that it can be stopped in the
    // middle. The pattern written below makes most misplaced blocks visible, as it repeats only
    // every 256 bytes.
    std::string content(600 * 1024, 'x');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    quillet::test::WriteFile(root / "song.mp3", content);

    SDeviceSendFile file{(root / "song.mp3").string(), "Music", "Song (Channel).mp3"};
    CStopAfter all(UINT64_MAX);
    std::string error;
    ASSERT_EQ(S_OK, device.SendFile(file, &all, &error)) << error;
    EXPECT_EQ(content, quillet::test::ReadFile(root / "dev" / "Music" / "Song (Channel).mp3"));
    // At least one report at 0, one on the way and one at the full size. The stop test below
    // relies on there being a report in between.
    ASSERT_GE(all.reports.size(), 3u);
    EXPECT_EQ(std::make_pair(std::uint64_t(0), std::uint64_t(content.size())), all.reports.front());
    EXPECT_EQ(std::make_pair(std::uint64_t(content.size()), std::uint64_t(content.size())), all.reports.back());

    // Stopped half way: E_ABORT, and neither the file nor its partial copy stays.
    file.fileName = "Stopped.mp3";
    // The limit is 307200 of 614400 bytes, so the first report at or above it answers false.
    CStopAfter half(content.size() / 2);
    EXPECT_EQ(E_ABORT, device.SendFile(file, &half, &error));
    EXPECT_FALSE(fs::exists(root / "dev" / "Music" / "Stopped.mp3"));
    EXPECT_FALSE(fs::exists(root / "dev" / "Music" / "Stopped.mp3.part"));

    // A missing folder says why, in the system's words.
    quillet::test::WriteFile(root / "dev" / "Clips", "a file where a folder should be");
    struct Case {
        const char* folder;
        const char* name;
        HRESULT result;
        std::string error;
    };
    const std::string dev = (root / "dev").string();
    // A bad folder gives QY_E_NO_FOLDER with a message, a bad file name gives E_INVALIDARG without
    // one. "Music/.." is refused although it would lead back to the device's own folder, so the
    // ".." itself is what counts.
    for (const Case& c : {Case{"Video", "x.mp3", QY_E_NO_FOLDER, "Cannot open folder [" + dev + "/Video]: No such file or directory"},
                          Case{"Clips", "x.mp3", QY_E_NO_FOLDER, "Cannot open folder [" + dev + "/Clips]: Not a directory"},
                          Case{"..", "x.mp3", QY_E_NO_FOLDER, "Cannot open folder [" + dev + "/..]: Invalid argument"},
                          Case{"Music/..", "x.mp3", QY_E_NO_FOLDER, "Cannot open folder [" + dev + "/Music/..]: Invalid argument"},
                          Case{"Music", "../x.mp3", E_INVALIDARG, ""}, Case{"Music", "..", E_INVALIDARG, ""}}) {
        SDeviceSendFile bad{(root / "song.mp3").string(), c.folder, c.name};
        // The string is shared by all rounds. Without this, the cases that expect no message could
        // see the one from the round before.
        error.clear();
        EXPECT_EQ(c.result, device.SendFile(bad, nullptr, &error)) << c.folder << " " << c.name;
        EXPECT_EQ(error, c.error) << c.folder << " " << c.name;
    }
    // This is where folder ".." with "x.mp3" would have put the file.
    EXPECT_FALSE(fs::exists(root / "x.mp3"));
    SDeviceSendFile missing{(root / "none.mp3").string(), "Music", "none.mp3"};
    EXPECT_TRUE(QYFailed(device.SendFile(missing, nullptr, &error)));
    EXPECT_NE(std::string::npos, error.find("none.mp3"));

    fs::remove_all(root / "dev");
    EXPECT_FALSE(device.IsPresent());
    // The source song still exists, so the error can only come from the missing device folder.
    EXPECT_EQ(QY_E_DEVICE_ABSENT, device.SendFile(file, nullptr, &error));
}

TEST(FolderDeviceTest, WatcherReportsArrivalsAndRemovals)
{
    TempDir root;
    std::string list = "Player=" + (root / "player").string();
    ScopedEnv env("QUILLET_FOLDER_DEVICES", list.c_str());
    std::mutex lock;
    std::vector<std::string> events;
    // Callbacks may arrive while the test is waiting, so both lambdas take the lock before they
    // touch events.
    auto record = [&](std::string event) {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(std::move(event));
    };
    auto count = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return events.size();
    };
    CDeviceWatcher watcher([&](const std::shared_ptr<IDevice>& device) { record("arrived " + device->GetName()); },
                           [&](const std::string& name) { record("removed " + name); },
                           std::chrono::milliseconds(20));
    // The folder does not exist yet, so the first event has to be an arrival.
    watcher.Start();
    fs::create_directories(root / "player");
    // Each change waits until the one before has been reported. A folder removed and made again
    // between two looks of the watcher could otherwise go unnoticed.
    ASSERT_TRUE(quillet::test::WaitUntil([&] { return count() == 1; }));
    EXPECT_EQ(1u, watcher.GetPresentDevices().size());
    fs::remove_all(root / "player");
    ASSERT_TRUE(quillet::test::WaitUntil([&] { return count() == 2; }));
    fs::create_directories(root / "player");
    ASSERT_TRUE(quillet::test::WaitUntil([&] { return count() == 3; }));
    // Must come before the comparison, which reads events without the lock. Arrivals are listed by
    // display name, the removal by canonical name.
    watcher.Stop();
    EXPECT_EQ((std::vector<std::string>{"arrived Player", "removed folder:" + (root / "player").string(),
                                        "arrived Player"}),
              events);
}

TEST(DeviceFileNameTest, NamesFromTitlesAreSafeFileNames)
{
    struct Case {
        const char* item;
        const char* channel;
        const char* path;
        const char* name;
    };
    // A slash becomes a blank and a double quote a single one, while colons, dots, control
    // characters and the other special signs are dropped. Only the last extension is kept, so
    // "archive.tar.gz" gives ".gz", and the dot in "/d.dir/noext" belongs to the folder and gives
    // none.
    const Case cases[] = {
        {"Episode 1", "My Show", "/d/a.mp3", "Episode 1 (My Show).mp3"},
        {"  Part: one/two  ", " Show ", "/d/a.mp4", "Part one two (Show).mp4"},
        {"He said \"hi\"", "C", "/d/a.MP3", "He said 'hi' (C).MP3"},
        {"a*b.c<d>e?f\\g|h", "x.y", "/d/archive.tar.gz", "abcdefgh (xy).gz"},
        {"tab\there\x01", "C", "/d.dir/noext", "tabhere (C)"},
        {"Caf\xC3\xA9", "\xE2\x82\xAC", "/d/a.wmv", "Caf\xC3\xA9 (\xE2\x82\xAC).wmv"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.name, MakeDeviceFileName(MakeDeviceTitle(c.item, c.channel), c.path)) << c.item;
    // Long titles are cut on a character boundary, keeping the extension.
    std::string longTitle;
    // 150 characters of two bytes each make 300 bytes, well over the limit. The 204 below leaves
    // at most 200 bytes for the title and four for ".mp3".
    for (int i = 0; i < 150; ++i)
        longTitle += "\xC3\xA9";
    std::string name = MakeDeviceFileName(longTitle, "/d/a.mp3");
    EXPECT_LE(name.size(), 204u);
    EXPECT_EQ(".mp3", name.substr(name.size() - 4));
    // Each character takes two bytes, so an odd length would mean that one was cut in half.
    EXPECT_EQ(0u, (name.size() - 4) % 2);
}

TEST(MtpDeviceTest, WithoutADeviceNothingIsListedAndAGonePlayerIsAbsent)
{
    auto start = std::chrono::steady_clock::now();
    // Expects a machine without an MTP player attached; a connected one makes this fail.
    EXPECT_TRUE(EnumerateMtpDevices().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, quillet::test::Scaled(std::chrono::seconds(10)));
    struct Case {
        const char* name;
        LIBMTP_filetype_t type;
    };
    // The type follows from the extension, whatever its case. A missing or unfamiliar extension
    // gives UNKNOWN.
    for (const Case& c : {Case{"a.mp3", LIBMTP_FILETYPE_MP3}, Case{"A.MP3", LIBMTP_FILETYPE_MP3},
                          Case{"x (y).wmv", LIBMTP_FILETYPE_WMV}, Case{"x.asf", LIBMTP_FILETYPE_ASF},
                          Case{"x.wma", LIBMTP_FILETYPE_WMA}, Case{"x", LIBMTP_FILETYPE_UNKNOWN},
                          Case{"x.xyz", LIBMTP_FILETYPE_UNKNOWN}})
        EXPECT_EQ(c.type, MtpFileTypeOf(c.name)) << c.name;

    // A player that was on a bus and is gone: absent, no folders, and a send says so.
    LIBMTP_raw_device_t raw{};
    raw.bus_location = 999;
    raw.devnum = 99;
    // The library's struct has plain char pointers, hence the casts. They point at literals, which
    // must be neither written to nor freed.
    raw.device_entry.vendor = const_cast<char*>("Maker");
    raw.device_entry.product = const_cast<char*>("Player");
    CMtpDevice gone(raw, "Creative Zen Vision", "Creative Technology Ltd", "SER1");
    // Put together from bus 999, device number 99 and the serial. The display name checked next is
    // the constructor's argument and not the raw entry's "Player".
    EXPECT_EQ("mtp:999:99:SER1", gone.GetCanonicalName());
    EXPECT_EQ("Creative Zen Vision", gone.GetName());
    EXPECT_FALSE(gone.IsPresent());
    EXPECT_TRUE(gone.GetFolders().empty());
    std::string error;
    SDeviceSendFile file{"/nonexistent.mp3", "Music", "x.mp3"};
    // The source path is not expected to exist either, so this answer shows that the device is
    // checked before the file.
    EXPECT_EQ(QY_E_DEVICE_ABSENT, gone.SendFile(file, nullptr, &error));
}

} // namespace

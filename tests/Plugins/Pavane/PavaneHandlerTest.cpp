/*
 * Generates real media files, runs them through the player's handler and inspects what lands in
 * the device folders, in the info objects and in the recorded progress calls. A typical path is
 * Transcode, which either passes the input through or writes a converted file to the temporary
 * folder, followed by Synchronize, which copies that output under a name built from the titles.
 * The fixture points the device list and TMPDIR at folders of its own before the handler is
 * created. The last two tests need no handler: they call the tag, format and conversion rules
 * directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "Plugins/Contract/ComponentLoader.h"
#include "Plugins/Contract/QYText.h"
#include "Plugins/Pavane/PavaneHandler.h"
#include "Plugins/Pavane/Transcoder.h"
#include "Plugins/ProgressRecorder.h"
#include "support/TestEnvironment.h"
#include "support/TestMedia.h"

namespace fs = std::filesystem;
using quillet::test::ReadFile;
using quillet::test::ScopedEnv;
using quillet::test::TempDir;

namespace {

// What ffprobe says of a file: "stream|codec_name=wmv2|width=320|height=240" lines and the format.
std::string Probe(const fs::path& file)
{
    // ffprobe writes its report to a file through -o, because CProcess::Run is used here for its
    // exit status alone.
    TempDir out;
    std::string report = (out / "probe.txt").string();
    int status = CProcess::Run({CProcess::FindProgram("ffprobe"), "-v", "error", "-show_entries",
                                "stream=codec_name,width,height:format=format_name,duration:format_tags=title",
                                "-of", "compact", "-o", report, file.string()},
                               quillet::test::ScaledMs(60000));
    // The failure text contains none of the substrings the tests search for, so their expectations
    // fail and print it.
    return status == 0 ? ReadFile(report) : "ffprobe failed";
}

// Takes the number after the first "duration=", whose nine characters give the offset; atof stops
// at the separator that follows, so "duration=3.04|..." yields 3.04. Without the field it returns
// -1, which no expected length comes near.
double ProbedDuration(const std::string& probe)
{
    size_t at = probe.find("duration=");
    return at == std::string::npos ? -1 : std::atof(probe.c_str() + at + 9);
}

// The real module, loaded from the program's plug-in folder, with a folder standing in for the player.
class PavaneHandlerTest : public testing::Test {
protected:
    // The members have already set the environment when this runs, so the handler finds its device
    // list in place at Initialize. The module must be registered before CreateInstance can find
    // the class.
    void SetUp() override
    {
        fs::remove(CComponentRegistry::DefaultPath());
        ASSERT_EQ(S_OK, RegisterBundledPlugins(GetProgramPluginFolder()));
        fs::create_directories(m_device / "Music");
        fs::create_directories(m_device / "Video");
        ASSERT_EQ(S_OK, m_loader.CreateInstance(CLSID_PavaneHandler, IID_IQYSyncHandler, m_handler.ReceiveVoid()));
        ASSERT_EQ(S_OK, m_handler->Initialize());
    }
    // Runs even when an assertion in SetUp failed, so the handler may still be null. Its reference
    // has to be dropped before FreeUnusedLibraries, or the module would still count as used.
    void TearDown() override
    {
        if (m_handler)
            m_handler->Uninitialize();
        m_handler.Reset();
        m_loader.FreeUnusedLibraries();
    }

    // Uses EXPECT rather than ASSERT because googletest's ASSERT macros return without a value and
    // so cannot stand in a function that returns one.
    CQYPtr<IQYTranscodeInfo> NewTranscodeInfo(const fs::path& input, const std::string& item, const std::string& channel)
    {
        CQYPtr<IQYTranscodeInfo> info;
        EXPECT_EQ(S_OK, m_loader.CreateInstance(CLSID_QYTranscodeInfo, IID_IQYTranscodeInfo, info.ReceiveVoid()));
        info->SetInputFileName(QYToUtf16(input.string()).c_str());
        info->SetItemTitle(QYToUtf16(item).c_str());
        info->SetChannelTitle(QYToUtf16(channel).c_str());
        return info;
    }
    CQYPtr<IQYSyncInfo> NewSyncInfo(const std::string& input, const std::string& item, const std::string& channel)
    {
        CQYPtr<IQYSyncInfo> info;
        EXPECT_EQ(S_OK, m_loader.CreateInstance(CLSID_QYSyncInfo, IID_IQYSyncInfo, info.ReceiveVoid()));
        info->SetInputFileName(QYToUtf16(input).c_str());
        info->SetItemTitle(QYToUtf16(item).c_str());
        info->SetChannelTitle(QYToUtf16(channel).c_str());
        return info;
    }
    // A template because the transcode and sync interfaces offer the same getter without a common
    // base to call it on. QYGetTextUtf8 calls the lambda with a UTF-16 buffer and its size and
    // delivers the text as UTF-8.
    template <class Info>
    static std::string Output(Info* info)
    {
        std::string text;
        QYGetTextUtf8([&](char16_t* b, std::int32_t n) { return info->GetOutputFileName(b, n); }, text);
        return text;
    }
    template <class Info>
    static std::string Error(Info* info)
    {
        std::string text;
        QYGetTextUtf8([&](char16_t* b, std::int32_t n) { return info->GetErrorMessage(b, n); }, text);
        return text;
    }

    // Declaration order matters from here on: the device path is built from m_root, the list entry
    // from the device path and the environment value from that entry. The handler comes after the
    // loader, so it is destroyed first.
    TempDir m_root;
    TempDir m_temporary;
    fs::path m_device = m_root / "zen";
    std::string m_devices = "Creative Zen Vision=" + m_device.string();
    ScopedEnv m_deviceEnv{"QUILLET_FOLDER_DEVICES", m_devices.c_str()};
    // A private temporary folder lets the tests find the converted file and prove that a cancelled
    // conversion leaves nothing behind.
    ScopedEnv m_tmpEnv{"TMPDIR", m_temporary.str().c_str()};
    CComponentLoader m_loader;
    CQYPtr<IQYSyncHandler> m_handler;
};

// Covers both steps for a file the player takes as it is, including the info object the handler
// keeps after Transcode.
TEST_F(PavaneHandlerTest, Mp3PassesThroughAndIsCopiedIntoMusic)
{
    fs::path song = m_root / "song.mp3";
    ASSERT_TRUE(quillet::test::MakeTestAudio(song.string(), 2));

    // Before the first job the getter succeeds and hands out a null pointer, so callers must check
    // the pointer and not just the result.
    CQYPtr<IQYTranscodeInfo> before;
    EXPECT_EQ(S_OK, m_handler->GetTranscodeInfo(before.Receive()));
    EXPECT_FALSE(before);

    CQYPtr<IQYTranscodeInfo> transcode = NewTranscodeInfo(song, "Ep: 1/2", "Chan");
    CQYPtr<CProgressRecorder> transcodeProgress = CProgressRecorder::New();
    ASSERT_EQ(S_OK, m_handler->Transcode(transcode.get(), transcodeProgress.get()));
    // Passing through means that the output name is the input path itself; no copy is made, and
    // progress has a zero total with no Progress call between Begin and End.
    EXPECT_EQ(song.string(), Output(transcode.get()));
    EXPECT_EQ((std::vector<std::string>{"Begin 0", "End"}), transcodeProgress->Calls());
    CQYPtr<IQYTranscodeInfo> kept;
    EXPECT_EQ(S_OK, m_handler->GetTranscodeInfo(kept.Receive()));
    EXPECT_EQ(transcode.get(), kept.get());

    // The outer spaces are trimmed, the colon leaves just the one space that followed it, and the
    // slash becomes a space: "  Ep: 1/2 " with channel "Chan" turns into "Ep 1 2 (Chan).mp3".
    CQYPtr<IQYSyncInfo> sync = NewSyncInfo(song.string(), "  Ep: 1/2 ", "Chan");
    CQYPtr<CProgressRecorder> syncProgress = CProgressRecorder::New();
    ASSERT_EQ(S_OK, m_handler->Synchronize(sync.get(), syncProgress.get())) << Error(sync.get());
    EXPECT_EQ("Ep 1 2 (Chan).mp3", Output(sync.get()));
    EXPECT_EQ(ReadFile(song), ReadFile(m_device / "Music" / "Ep 1 2 (Chan).mp3"));
    std::vector<std::string> calls = syncProgress->Calls();
    // Begin, at least one Progress and End. The number of Progress calls between is left open, but
    // the last one must reach the full byte count; the assertion also keeps the index size() - 2
    // valid.
    ASSERT_GE(calls.size(), 3u);
    std::string size = std::to_string(fs::file_size(song));
    EXPECT_EQ("Begin " + size, calls.front());
    EXPECT_EQ("Progress " + size, calls[calls.size() - 2]);
    EXPECT_EQ("End", calls.back());
}

// Follows one clip through both steps, checking the converted file, its progress and then the copy
// on the device.
TEST_F(PavaneHandlerTest, VideoIsConvertedToAsfAndCopiedIntoVideoUnderItsTitles)
{
    fs::path clip = m_root / "clip.mp4";
    ASSERT_TRUE(quillet::test::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=640x480:rate=25", "-f", "lavfi", "-i",
                                          "sine=frequency=440", "-t", "3", "-pix_fmt", "yuv420p", "-shortest",
                                          clip.string()}));
    CQYPtr<IQYTranscodeInfo> transcode = NewTranscodeInfo(clip, "News: <Today>", "World/Wide");
    CQYPtr<CProgressRecorder> progress = CProgressRecorder::New();
    ASSERT_EQ(S_OK, m_handler->Transcode(transcode.get(), progress.get())) << Error(transcode.get());

    fs::path converted = Output(transcode.get());
    EXPECT_EQ(m_temporary.path(), converted.parent_path());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(0u, converted.filename().string().rfind("ZST", 0));
    EXPECT_EQ(".wmv", converted.extension());
    std::string probe = Probe(converted);
    // The 640x480 source has to come out at 320x240, the default size of a new transcode info, as
    // this test sets no size.
    EXPECT_NE(std::string::npos, probe.find("codec_name=wmv2|width=320|height=240")) << probe;
    EXPECT_NE(std::string::npos, probe.find("codec_name=wmav2")) << probe;
    EXPECT_NE(std::string::npos, probe.find("format_name=asf")) << probe;
    // The title tag keeps the titles unchanged, including the characters : < > / that the file
    // name on the device has to lose.
    EXPECT_NE(std::string::npos, probe.find("tag:title=News: <Today> (World/Wide)")) << probe;
    EXPECT_NEAR(3.0, ProbedDuration(probe), 0.5) << probe;

    // Progress in milliseconds of media: Begin with the total, never beyond it, End once at the end.
    std::vector<std::string> calls = progress->Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ("Begin 3000", calls.front());
    EXPECT_EQ("End", calls.back());
    // Skips the first and last calls, which were checked above. The prefix is asserted before the
    // number is parsed, since stoul throws on text without digits; "Progress " is nine characters
    // long, hence substr(9).
    for (size_t i = 1; i + 1 < calls.size(); ++i) {
        ASSERT_EQ(0u, calls[i].rfind("Progress ", 0)) << calls[i];
        EXPECT_LE(std::stoul(calls[i].substr(9)), 3000u);
    }

    CQYPtr<IQYSyncInfo> sync = NewSyncInfo(converted.string(), "News: <Today>", "World/Wide");
    // Synchronize takes a null progress sink, unlike a null info object, which it rejects.
    ASSERT_EQ(S_OK, m_handler->Synchronize(sync.get(), nullptr)) << Error(sync.get());
    fs::path onDevice = m_device / "Video" / "News Today (World Wide).wmv";
    EXPECT_EQ(onDevice.filename().string(), Output(sync.get()));
    ASSERT_TRUE(fs::exists(onDevice));
    std::string deviceProbe = Probe(onDevice);
    EXPECT_NE(std::string::npos, deviceProbe.find("codec_name=wmv2|width=320|height=240")) << deviceProbe;
    EXPECT_FALSE(fs::exists(m_device / "Music" / onDevice.filename()));
}

// Transcoding and copying are decided separately: a .wma needs no conversion, yet its format has
// no folder on this player, so Synchronize refuses it and leaves both folders empty.
TEST_F(PavaneHandlerTest, WmaPassesThroughButThePlayerHasNoFolderForIt)
{
    fs::path wma = m_root / "talk.wma";
    ASSERT_TRUE(quillet::test::MakeTestAudio(wma.string(), 1));
    CQYPtr<IQYTranscodeInfo> transcode = NewTranscodeInfo(wma, "Talk", "Radio");
    ASSERT_EQ(S_OK, m_handler->Transcode(transcode.get(), nullptr));
    EXPECT_EQ(wma.string(), Output(transcode.get()));

    CQYPtr<IQYSyncInfo> sync = NewSyncInfo(wma.string(), "Talk", "Radio");
    EXPECT_EQ(QY_E_NO_FOLDER, m_handler->Synchronize(sync.get(), nullptr));
    // Compares with the name held by the info object, so the output name must be readable after a
    // refused copy too.
    EXPECT_EQ(Error(sync.get()), "The player takes no files of this kind [" + Output(sync.get()) + "].");
    EXPECT_TRUE(fs::is_empty(m_device / "Music"));
    EXPECT_TRUE(fs::is_empty(m_device / "Video"));
}

// Goes from a missing folder, through a file in its place, to a missing device, and checks that
// the first two share a code but differ in their message.
TEST_F(PavaneHandlerTest, AnAbsentPlayerOrFolderIsReportedByItsCode)
{
    fs::path song = m_root / "song.mp3";
    ASSERT_TRUE(quillet::test::MakeTestAudio(song.string(), 1));
    fs::remove_all(m_device / "Music");
    CQYPtr<IQYSyncInfo> sync = NewSyncInfo(song.string(), "Song", "Channel");
    EXPECT_EQ(QY_E_NO_FOLDER, m_handler->Synchronize(sync.get(), nullptr));
    EXPECT_EQ(Error(sync.get()), "Cannot open folder [" + (m_device / "Music").string() + "]: No such file or directory");
    // A file where the folder should be: the system's reason is the message.
    quillet::test::WriteFile(m_device / "Music", "not a folder");
    // A fresh info object starts with an empty error text, so the message from the previous
    // attempt cannot satisfy the next check.
    sync = NewSyncInfo(song.string(), "Song", "Channel");
    EXPECT_EQ(QY_E_NO_FOLDER, m_handler->Synchronize(sync.get(), nullptr));
    EXPECT_EQ(Error(sync.get()), "Cannot open folder [" + (m_device / "Music").string() + "]: Not a directory");
    fs::remove(m_device / "Music");

    // With the device's root gone, not just its Music folder, the code changes from QY_E_NO_FOLDER
    // to QY_E_DEVICE_ABSENT.
    fs::remove_all(m_device);
    EXPECT_EQ(QY_E_DEVICE_ABSENT, m_handler->Synchronize(sync.get(), nullptr));
    {
        // Another player's folder is not this one.
        std::string other = "Another Player=" + m_root.str();
        // The list changes long after Initialize and the answer follows it, so the handler must
        // not rely on a device list read at its start.
        ScopedEnv env("QUILLET_FOLDER_DEVICES", other.c_str());
        EXPECT_EQ(QY_E_DEVICE_ABSENT, m_handler->Synchronize(sync.get(), nullptr));
    }
    // The info object of a failed job is kept as well, and it is the caller's own object rather
    // than a copy.
    CQYPtr<IQYSyncInfo> kept;
    EXPECT_EQ(S_OK, m_handler->GetSyncInfo(kept.Receive()));
    EXPECT_EQ(sync.get(), kept.get());
    EXPECT_EQ(E_INVALIDARG, m_handler->Synchronize(nullptr, nullptr));
    EXPECT_EQ(E_INVALIDARG, m_handler->Transcode(nullptr, nullptr));
}

// Cancels from the test's thread while Transcode blocks a second one, then checks that the handler
// can still be used.
TEST_F(PavaneHandlerTest, CancelStopsAConversionAndRemovesItsFile)
{
    // A minute of video gives the conversion enough work to be still running when Cancel arrives.
    fs::path clip = m_root / "long.avi";
    ASSERT_TRUE(quillet::test::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=640x480:rate=25", "-t", "60", "-c:v",
                                          "mpeg4", "-q:v", "10", clip.string()}));
    CQYPtr<IQYTranscodeInfo> transcode = NewTranscodeInfo(clip, "Long", "Channel");
    CQYPtr<CProgressRecorder> progress = CProgressRecorder::New();
    HRESULT result = S_OK;
    // The job writes result on its own thread; the test reads it only after join, which orders the
    // two accesses.
    std::thread job([&] { result = m_handler->Transcode(transcode.get(), progress.get()); });
    // Two recorded calls mean that Begin has been followed by another call. The outcome is stored
    // and asserted only after join: an ASSERT here would leave the function with a joinable
    // std::thread, whose destructor ends the whole program.
    bool progressed = quillet::test::WaitUntil([&] { return progress->Calls().size() >= 2; });
    EXPECT_EQ(S_OK, m_handler->Cancel());
    job.join();
    ASSERT_TRUE(progressed);
    EXPECT_EQ(E_ABORT, result);
    EXPECT_EQ("Cancelled.", Error(transcode.get()));
    EXPECT_FALSE(fs::exists(Output(transcode.get())));
    EXPECT_TRUE(fs::is_empty(m_temporary.path()));
    // A cancelled job still closes its progress, so a sink can rely on End to finish its display.
    EXPECT_EQ("End", progress->Calls().back());
    // Nothing runs now: Cancel answers S_OK and the next job is not cancelled by it.
    EXPECT_EQ(S_OK, m_handler->Cancel());
    fs::path song = m_root / "song.mp3";
    ASSERT_TRUE(quillet::test::MakeTestAudio(song.string(), 1));
    CQYPtr<IQYSyncInfo> sync = NewSyncInfo(song.string(), "Song", "Channel");
    EXPECT_EQ(S_OK, m_handler->Synchronize(sync.get(), nullptr));
}

// With no bytes to count there is no Progress call, unlike the non-empty copy above, but the empty
// file is still created on the device.
TEST_F(PavaneHandlerTest, AnEmptyFileReportsBeginZeroAndEndOnly)
{
    quillet::test::WriteFile(m_root / "empty.mp3", "");
    CQYPtr<IQYSyncInfo> sync = NewSyncInfo((m_root / "empty.mp3").string(), "Empty", "Channel");
    CQYPtr<CProgressRecorder> progress = CProgressRecorder::New();
    ASSERT_EQ(S_OK, m_handler->Synchronize(sync.get(), progress.get()));
    EXPECT_EQ((std::vector<std::string>{"Begin 0", "End"}), progress->Calls());
    EXPECT_TRUE(fs::exists(m_device / "Music" / "Empty (Channel).mp3"));
}

// Writes known tags with ffmpeg and reads them back; the date tag arrives as the year and the
// track as a number.
TEST(PavaneRulesTest, TagsComeFromTheContainer)
{
    TempDir dir;
    fs::path song = dir / "tagged.mp3";
    ASSERT_TRUE(quillet::test::MakeMedia({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-metadata",
                                          "title=Song", "-metadata", "artist=Band", "-metadata", "album=Record",
                                          "-metadata", "genre=Pop", "-metadata", "date=2024", "-metadata", "track=7",
                                          song.string()}));
    SDeviceMetadata tags = ReadMediaMetadata(song.string());
    EXPECT_EQ("Song", tags.title);
    EXPECT_EQ("Band", tags.artist);
    EXPECT_EQ("Record", tags.album);
    EXPECT_EQ("Pop", tags.genre);
    EXPECT_EQ("2024", tags.year);
    EXPECT_EQ(7u, tags.track);
    // MP3 audio is stored in whole frames with some padding, so the length is close to 2000 ms but
    // not exact.
    EXPECT_NEAR(2000, tags.durationMs, 100);
    EXPECT_GT(tags.bitrate, 0u);
    // A file that cannot be opened gives empty tags instead of an exception.
    EXPECT_EQ("", ReadMediaMetadata((dir / "missing.mp3").string()).title);
}

// Checks the name-based rules in a table first, then the conversion decision on real files.
TEST(PavaneRulesTest, FormatCodesFoldersAndConversionFollowTheExtension)
{
    struct Case {
        const char* name;
        std::uint32_t code;
        const char* folder;
    };
    // Several extensions share a code, such as .mpg with .mpeg and .dvr-ms with .asf. The match is
    // case-sensitive, so "a.MP3" gets the same 0x3000 as a name without an extension, and in
    // "d.mp3/x" the dot belongs to the directory and does not count.
    const Case cases[] = {
        {"a.aiff", 0x3007, ""}, {"a.wav", 0x3008, ""},      {"a.mp3", 0x3009, "Music"},  {"a.avi", 0x300A, ""},
        {"a.mpeg", 0x300B, ""}, {"a.mpg", 0x300B, ""},      {"a.asf", 0x300C, "Video"},  {"a.wmv", 0xB981, "Video"},
        {"a.dvr-ms", 0x300C, "Video"}, {"a.jpg", 0x3801, ""}, {"a.jpe", 0x3801, ""},    {"a.jpeg", 0x3801, ""},
        {"a.wma", 0xB901, ""},  {"a.MP3", 0x3000, ""},      {"noext", 0x3000, ""},       {"d.mp3/x", 0x3000, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.code, FormatCodeFromFileName(c.name)) << c.name;
        // The folder is found from the code, not from the name, which is how "a.dvr-ms" reaches
        // Video through the code of .asf.
        EXPECT_EQ(c.folder, PavaneFolderForFormat(FormatCodeFromFileName(c.name))) << c.name;
    }

    TempDir dir;
    ASSERT_TRUE(quillet::test::MakeTestAudio((dir / "a.mp3").string(), 1));
    // Identical bytes under another spelling of the extension, to show that the name alone turns
    // the answer from false to true.
    fs::copy_file(dir / "a.mp3", dir / "a.MP3");
    ASSERT_TRUE(quillet::test::MakeTestVideo((dir / "v.wmv").string(), 1)); // ffmpeg's default: msmpeg4 video
    ASSERT_TRUE(quillet::test::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "1", "-c:v",
                                          "wmv2", (dir / "w.wmv").string()}));
    struct Need {
        const char* name;
        bool needs;
    };
    // The two .wmv files get different answers, so for them the content is examined. The missing
    // .wma and .mp4 files are decided without any content to read: the first passes through, the
    // second needs conversion.
    for (const Need& n : {Need{"a.mp3", false}, Need{"a.MP3", true}, Need{"v.wmv", true}, Need{"w.wmv", false},
                          Need{"missing.wma", false}, Need{"missing.mp4", true}})
        EXPECT_EQ(n.needs, NeedsTranscoding((dir / n.name).string())) << n.name;
}

} // namespace

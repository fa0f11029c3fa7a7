// The player's rules with back ends that only record what they are asked: which back end an item
// plays on, the order of the calls that start an item, streams that wait for their ready
// notification, seeking, volume and mute, and the notifications' effects.
#include "media/MediaPlayer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channels/ContentType.h"
#include "core/ErrorReport.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "media/MediaBackEnds.h"
#include "support/FakeDownload.h"
#include "support/TestEnvironment.h"
#include "transfers/LibraryItem.h"

using namespace quillet::test;

namespace {

using Log = std::vector<std::string>;

// Stands in for a real back end by writing the calls that drive playback into a log shared by all
// back ends, prefixed with its own name, so a test can check the order of calls across two of
// them. SetFullScreen, GetMediaInfo and the getters leave no trace. Tests script it through the
// public fields.
class FakeBackEnd : public CMediaCtrl {
public:
    FakeBackEnd(std::string name, Log& log) : m_name(std::move(name)), m_log(log) {}

    // The call is logged before the failure is thrown, and the item is stored after it, so a
    // failed open shows in the log but leaves m_pItem as it was.
    bool Open(CLibraryItem* item) override
    {
        Record("Open " + GetMediaSource(*item));
        if (!openFailure.empty())
            throw CMediaPlayerException(openFailure);
        m_pItem = item;
        return true;
    }
    void Close() override { Record("Close"); m_pItem = nullptr; }
    // Log first, fail second, change state last: a Play that throws is still in the log, and
    // GetState goes on giving the old state. The tool bar cases below depend on this, for example
    // "state 1" after a failed Play from stopped. Pause and Stop work the same way.
    void Play() override { Record("Play"); FailIf("Play"); state = MS_PLAYING; }
    void Pause() override { Record("Pause"); FailIf("Pause"); state = MS_PAUSED; }
    void Stop() override { Record("Stop"); FailIf("Stop"); state = MS_STOPPED; }
    void Mute() override { Record("Mute"); }
    void Reset() override { Record("Reset"); }
    void SetFullScreen(bool) override {}
    void SetPosition(int64_t p) override { Record("SetPosition " + std::to_string(p)); FailIf("SetPosition"); }
    void GetMediaInfo(CMediaFileInfo&) override {}
    int64_t GetDuration() override { return duration; }
    int64_t GetPosition() override { return position; }
    void SetVolume(int v) override { Record("SetVolume " + std::to_string(v)); }
    int GetState() override { return state; }
    std::string GetName() const override { return m_name; }

    // Lets a test send a notification as the back end itself. What the parameter holds depends on
    // the code: milliseconds for a position, the item's address for ready, duration and ended, the
    // address of a std::string for an error.
    void Raise(unsigned code, intptr_t parameter) { Notify(code, parameter); }
    // A stream's picture size and length become known, as a back end's framework tells them.
    void SizeKnown(int width, int height) { StoreMediaSize(width, height); }
    void LengthKnown(int64_t milliseconds)
    {
        // Set before the notification goes out, so that GetDuration already agrees when the player
        // asks for it.
        duration = milliseconds;
        StoreMediaDuration(milliseconds);
    }

    // Ten minutes in milliseconds. A length other than 0 makes PlayItem start the item at once;
    // tests set 0 to get a stream whose length is not known yet.
    int64_t duration = 600000;
    int64_t position = 0;
    int state = MS_STOPPED;
    std::string openFailure;
    // Holds "Play", "Pause", "Stop" or "SetPosition", the calls that check it; empty lets them all
    // succeed.
    std::string failing; // the call that throws once the item is open (its framework failed)

private:
    // The text thrown, such as "Stop broke", is what the failure test later looks for in the log
    // file.
    void FailIf(const char* call)
    {
        if (failing == call)
            throw CMediaPlayerException(std::string(call) + " broke");
    }
    void Record(const std::string& call) { m_log.push_back(m_name + ": " + call); }
    std::string m_name;
    Log& m_log;
};

// Records what the player tells the window. State and time calls also go into one common list,
// because separate fields could not show which came first.
class FakeHost : public IMediaPlayerHost {
public:
    void SetToolBarState(int s) override
    {
        states.push_back(s);
        calls.push_back("state " + std::to_string(s));
    }
    void SetToolBarDuration(int64_t d) override { duration = d; }
    void SetToolBarTime(int64_t t) override
    {
        time = t;
        calls.push_back("time " + std::to_string(t));
    }
    void SetToolBarVolume(int v) override { volume = v; }
    void SetToolBarItem(CLibraryItem* i) override { item = i; }
    void ShowBackEnd(CMediaCtrl* b, bool show) override { shown.push_back(b->GetName() + (show ? " shown" : " hidden")); }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    void ShowItemFacts(CLibraryItem* i) override { facts.push_back(i); }

    std::vector<int> states;
    std::vector<std::string> calls; // the state and time calls, in their order
    // -1 means the player has not told the host yet, which a test can tell apart from a reported
    // 0.
    int64_t duration = -1, time = -1;
    int volume = -1;
    CLibraryItem* item = nullptr;
    std::vector<std::string> shown, errors;
    std::vector<CLibraryItem*> facts; // the items whose facts were shown anew, in order
};

class MediaPlayerTest : public ::testing::Test {
protected:
    // Loaded once for the whole suite: PlayItem finds the preferred back end through the content
    // type of the file's extension, so the table must be there before an item is played.
    static void SetUpTestSuite() { LoadContentTypesFile(SourceDir() + "/res/ContentTypes.xml"); }

    void SetUp() override
    {
        // The three back ends this platform makes; "ShockwaveFlash" cannot be made.
        SetMediaBackEndMaker([this](const std::string& name) -> std::unique_ptr<CMediaCtrl> {
            // A null result stands for a back end the platform lacks. The player leaves it out and
            // still succeeds in CreateBackEnds.
            if (name == MEDIA_BACKEND_FLASH)
                return nullptr;
            return std::make_unique<FakeBackEnd>(name, log);
        });
        // The maker must be in place before this call, since this is where the back ends are made.
        // If it fails, the test body does not run.
        ASSERT_TRUE(player.CreateBackEnds());
    }
    // The maker holds the fixture's address, so it is taken away before the fixture is destroyed.
    void TearDown() override { SetMediaBackEndMaker(nullptr); }

    // The cast holds because the maker above makes nothing but FakeBackEnd. The name must be one
    // that could be made: with the Flash name there is no object to refer to.
    FakeBackEnd& BackEnd(const char* name) { return *static_cast<FakeBackEnd*>(player.GetBackEnd(name)); }

    // Makes an item whose download is complete unless told otherwise. The caller owns the item;
    // the fixture owns the download it points to and so keeps it alive longer than the test's
    // local items.
    std::unique_ptr<CLibraryItem> Item(const std::string& file, int state = DS_COMPLETE,
                                       const std::string& url = "http://127.0.0.1/enclosure")
    {
        // Held by pointer, so the downloads stay at their addresses when the vector grows and
        // earlier items keep pointing at the right ones.
        downloads.push_back(std::make_unique<FakeDownload>(state, url));
        return std::make_unique<CLibraryItem>(downloads.back().get(), file, DEFAULT_LIBRARY_NAME, "http://feed",
                                              "guid", "", "Channel", "Title", "", "", "", "", CTime());
    }

    // log and host come before player because the back ends and the player refer to them. Members
    // are destroyed in reverse order, so both are still there while the player goes.
    Log log;
    FakeHost host;
    CMediaPlayer player{host};
    std::vector<std::unique_ptr<FakeDownload>> downloads;
};

} // namespace

TEST_F(MediaPlayerTest, ItemsPlayOnTheBackEndTheirTypePrefersElseTheDefault)
{
    EXPECT_EQ(player.GetBackEnds().size(), 3u); // Flash could not be made
    // A current back end exists before the first item is played, and it is the default one.
    EXPECT_EQ(player.GetCurrent()->GetName(), MEDIA_BACKEND_WINDOWS_MEDIA);
    struct Case {
        const char* viewer;
        const char* chosen;
    } names[] = {{"", "WindowsMedia"},      {"WindowsMedia", "WindowsMedia"}, {"QuickTime", "QuickTime"},
                 {"RealPlayer", "RealPlayer"}, {"ShockwaveFlash", "WindowsMedia"}, {"NoSuchPlayer", "WindowsMedia"}};
    // An empty name, an unknown name and the name of a back end that could not be made all end at
    // the default rather than at null.
    for (const Case& c : names)
        EXPECT_EQ(player.ChooseBackEnd(c.viewer)->GetName(), c.chosen) << c.viewer;

    // Through the file's content type: .mov prefers QuickTime, .rm RealPlayer, .swf Flash (absent),
    // .wmv the default, an unknown extension the default.
    struct FileCase {
        const char* file;
        const char* chosen;
    } files[] = {{"/m/a.mov", "QuickTime"}, {"/m/a.rm", "RealPlayer"}, {"/m/a.swf", "WindowsMedia"},
                 {"/m/a.wmv", "WindowsMedia"}, {"/m/a.xyz", "WindowsMedia"}};
    for (const FileCase& c : files) {
        auto item = Item(c.file);
        player.PlayItem(item.get());
        EXPECT_EQ(player.GetCurrent()->GetName(), c.chosen) << c.file;
        EXPECT_EQ(player.GetCurrent()->GetItem(), item.get());
    }
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(MediaPlayerTest, StartsAKnownItemAtZeroWithThePlayersVolume)
{
    auto item = Item("/m/a.wmv");
    // A value other than 0, so that the reset made by PlayItem can be seen below.
    item->SetViewedDuration(77);
    player.PlayItem(item.get());
    // The whole start in order, with nothing in between: position and volume are set on the open
    // item before Play, so it begins at the right place and loudness.
    EXPECT_EQ(log, (Log{"WindowsMedia: Reset", "WindowsMedia: Open /m/a.wmv", "WindowsMedia: SetPosition 0",
                        "WindowsMedia: SetVolume 100", "WindowsMedia: Play"}));
    EXPECT_EQ(item->GetViewedDuration(), 0);
    EXPECT_EQ(host.item, item.get());
    EXPECT_EQ(host.duration, 600000);
    // The tool bar first gets the look for nothing loaded, then the playing one once Play has
    // succeeded.
    EXPECT_EQ(host.states, (std::vector<int>{MS_NONE, MS_PLAYING}));
    EXPECT_EQ(host.volume, 100);
}

TEST_F(MediaPlayerTest, SourceIsTheFileWhenCompleteElseTheDownloadsURL)
{
    struct Case {
        int state;
        const char* source;
    } cases[] = {{DS_COMPLETE, "/m/a.wmv"}, {DS_DOWNLOADING, "http://127.0.0.1/e.wmv"},
                 {DS_QUEUED, "http://127.0.0.1/e.wmv"}, {DS_ERROR, "http://127.0.0.1/e.wmv"}};
    // The item has a file name in all four cases, but the file is used only when the download is
    // complete; a partial or failed one plays from the URL.
    for (const Case& c : cases) {
        auto item = Item("/m/a.wmv", c.state, "http://127.0.0.1/e.wmv");
        EXPECT_EQ(GetMediaSource(*item), c.source) << c.state;
    }
    // With no download there is neither a finished file nor a URL to fall back on, so the source
    // is empty even though a file name is set.
    CLibraryItem orphan(nullptr, "/m/a.wmv", DEFAULT_LIBRARY_NAME, "", "", "", "", "", "", "", "", "", CTime());
    EXPECT_EQ(GetMediaSource(orphan), "");
}

TEST_F(MediaPlayerTest, SameBackEndTwiceIsNotClosedOtherOneIsStoppedClosedAndHidden)
{
    auto first = Item("/m/a.wmv"), second = Item("/m/b.wmv"), movie = Item("/m/c.mov");
    player.PlayItem(first.get());
    // Drops the calls that started the first item, so what follows belongs to the change of item
    // alone.
    log.clear();
    player.PlayItem(second.get());
    for (const std::string& call : log)
        EXPECT_EQ(call.find("Close"), std::string::npos) << call;
    // Reset comes first, so the back end is not even stopped when it is used again for the next
    // item.
    EXPECT_EQ(log.front(), "WindowsMedia: Reset");

    log.clear();
    host.shown.clear();
    player.PlayItem(movie.get());
    // The old back end is stopped and closed before the new one is touched, so the two do not play
    // over each other.
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4),
              (Log{"WindowsMedia: Stop", "WindowsMedia: Close", "QuickTime: Reset", "QuickTime: Open /m/c.mov"}));
    EXPECT_EQ(host.shown, (std::vector<std::string>{"WindowsMedia hidden", "QuickTime shown"}));
}

TEST_F(MediaPlayerTest, UnknownDurationWaitsForTheReadyNotification)
{
    // A length of 0 after Open means it is not known yet. PlayItem then stops after Open: no
    // position, no volume and no Play until the ready notification.
    BackEnd("WindowsMedia").duration = 0;
    auto item = Item("/m/a.wmv", DS_DOWNLOADING, "http://127.0.0.1/e.wmv");
    player.PlayItem(item.get());
    EXPECT_EQ(log, (Log{"WindowsMedia: Reset", "WindowsMedia: Open http://127.0.0.1/e.wmv"}));

    BackEnd("WindowsMedia").duration = 5000;
    BackEnd("WindowsMedia").Raise(NOTIFY_MEDIA_DURATION, reinterpret_cast<intptr_t>(item.get()));
    // The parameter was the item's address, so the 5000 can only have come from asking the back
    // end.
    EXPECT_EQ(host.duration, 5000);
    BackEnd("WindowsMedia").Raise(NOTIFY_MEDIA_READY, reinterpret_cast<intptr_t>(item.get()));
    // Skips the Reset and Open checked above. Here Play comes before SetVolume, the reverse of the
    // start with a known length, and no position is set.
    EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.end()),
              (Log{"WindowsMedia: Play", "WindowsMedia: SetVolume 100"}));
    EXPECT_EQ(host.states.back(), MS_PLAYING);

    // A stream that started itself is left alone.
    log.clear();
    BackEnd("WindowsMedia").Raise(NOTIFY_MEDIA_READY, reinterpret_cast<intptr_t>(item.get()));
    EXPECT_TRUE(log.empty());
}

// A stream played on the QuickTime back end: the picture's size and the length, learnt while it
// plays, are kept in the item (the length in whole seconds) and shown where the item is listed.
TEST_F(MediaPlayerTest, AStreamsSizeAndLengthGoToTheItemAndAreShown)
{
    FakeBackEnd& quickTime = BackEnd(MEDIA_BACKEND_QUICKTIME);
    // Puts the player on the waiting path, so the length below arrives while the item is already
    // open.
    quickTime.duration = 0;
    auto item = Item("/m/a.mov", DS_DOWNLOADING, "http://127.0.0.1/e.mov");
    player.PlayItem(item.get());
    ASSERT_EQ(player.GetCurrent(), &quickTime);
    EXPECT_TRUE(host.facts.empty());

    quickTime.SizeKnown(640, 360);
    EXPECT_EQ(item->GetMediaInfo().SizeX, 640);
    EXPECT_EQ(item->GetMediaInfo().SizeY, 360);
    // A size that arrives first must not fill in a length; it stays 0 until LengthKnown.
    EXPECT_EQ(item->GetMediaInfo().Duration, 0);
    EXPECT_EQ(host.facts, std::vector<CLibraryItem*>{item.get()});
    EXPECT_EQ(host.duration, -1) << "the size says nothing of the length";

    // 125900 ms is cut to 125 s for the item, not rounded to 126, while the tool bar and
    // GetDuration keep the full milliseconds.
    quickTime.LengthKnown(125900);
    EXPECT_EQ(item->GetMediaInfo().Duration, 125) << "whole seconds";
    EXPECT_EQ(item->GetMediaInfo().SizeX, 640) << "the size stays";
    EXPECT_EQ(host.facts, (std::vector<CLibraryItem*>{item.get(), item.get()}));
    EXPECT_EQ(host.duration, 125900);
    EXPECT_EQ(player.GetDuration(), 125900);
}

TEST_F(MediaPlayerTest, SeekSliderScalesTheDurationVolumeSliderUnmutes)
{
    auto item = Item("/m/a.wmv");
    player.PlayItem(item.get()); // 10 minutes
    log.clear();
    // The slider runs from 0 to 1000, so the target is duration * value / 1000: 600000 * 500 /
    // 1000 = 300000, and one step is 600 ms.
    struct Case {
        uint32_t slider;
        const char* call;
    } seeks[] = {{500, "WindowsMedia: SetPosition 300000"}, {0, "WindowsMedia: SetPosition 0"},
                 {1000, "WindowsMedia: SetPosition 600000"}, {1, "WindowsMedia: SetPosition 600"}};
    for (const Case& c : seeks) {
        player.OnSliderNotify(MEDIA_SEEK_SLIDER_ID, c.slider);
        EXPECT_EQ(log.back(), c.call);
    }

    log.clear();
    player.OnMuteCommand();
    EXPECT_TRUE(player.IsMuted());
    player.OnSliderNotify(MEDIA_VOLUME_SLIDER_ID, 40); // audible again; the button still shows muted
    EXPECT_TRUE(player.IsMuted());
    player.OnMuteCommand();
    EXPECT_FALSE(player.IsMuted());
    // Muting has a call of its own, but unmuting is done by setting the slider's volume again,
    // hence the second SetVolume 40.
    EXPECT_EQ(log, (Log{"WindowsMedia: Mute", "WindowsMedia: SetVolume 40", "WindowsMedia: SetVolume 40"}));

    // The next item starts at the slider's volume.
    log.clear();
    auto next = Item("/m/b.wmv");
    player.PlayItem(next.get());
    // Index 3 is the volume in the start order Reset, Open, SetPosition, SetVolume, Play.
    EXPECT_EQ(log[3], "WindowsMedia: SetVolume 40");
    EXPECT_EQ(host.volume, 40);
}

TEST_F(MediaPlayerTest, NotificationsMoveTheToolBarAndCountTheSecondsViewed)
{
    auto item = Item("/m/a.wmv");
    player.PlayItem(item.get());
    FakeBackEnd& backEnd = BackEnd("WindowsMedia");
    backEnd.position = 61999;
    backEnd.Raise(NOTIFY_MEDIA_POSITION, 61999);
    // 61999 ms counts as 61 seconds viewed; the started second is dropped, while the tool bar gets
    // the exact milliseconds.
    EXPECT_EQ(item->GetViewedDuration(), 61);
    EXPECT_EQ(host.time, 61999);
    // With a 64-bit intptr_t this is 4294967295. The player must read the low 32 bits as signed to
    // get -1.
    backEnd.Raise(NOTIFY_MEDIA_POSITION, static_cast<intptr_t>(0xFFFFFFFFll)); // a signed 32-bit value
    EXPECT_EQ(host.time, -1);

    log.clear();
    backEnd.Raise(NOTIFY_MEDIA_ENDED, reinterpret_cast<intptr_t>(item.get()));
    // The player answers the end of an item by stopping the back end itself, and the fake's Stop
    // then gives the state shown.
    EXPECT_EQ(log, (Log{"WindowsMedia: Stop"}));
    EXPECT_EQ(host.states.back(), MS_STOPPED);

    backEnd.state = MS_PAUSED;
    // The parameter is 0, yet the tool bar shows paused: the player asks the back end for its
    // state instead of trusting the parameter.
    backEnd.Raise(NOTIFY_MEDIA_STATE, 0);
    EXPECT_EQ(host.states.back(), MS_PAUSED);

    player.PlayPause(); // paused: plays
    EXPECT_EQ(log.back(), "WindowsMedia: Play");
    player.PlayPause(); // playing: pauses
    EXPECT_EQ(log.back(), "WindowsMedia: Pause");
    EXPECT_EQ(host.states.back(), MS_PAUSED);
}

TEST_F(MediaPlayerTest, TheToolBarFollowsTheBackEndAndBackEndFailuresAreReportedNotThrown)
{
    using Calls = std::vector<std::string>;
    // One row is one action from a given state. States are written as in the tool bar calls: 1
    // stopped, 2 paused, 3 playing.
    struct Case {
        const char* name;
        int state;           // the back end's state before
        const char* failing; // the call that throws
        std::function<void(CMediaPlayer&, FakeBackEnd&, CLibraryItem*)> act;
        Calls toolBar;       // what the tool bar is told, in order
        const char* report;  // the logged failure, or null
    };
    // Returns an action that keeps its own copy of the code, because it runs long after this
    // lambda has returned.
    auto raise = [](unsigned code) {
        return [code](CMediaPlayer&, FakeBackEnd& backEnd, CLibraryItem* item) {
            backEnd.Raise(code, reinterpret_cast<intptr_t>(item));
        };
    };
    auto seek = [](uint32_t slider) {
        return [slider](CMediaPlayer& player, FakeBackEnd&, CLibraryItem*) {
            player.OnSliderNotify(MEDIA_SEEK_SLIDER_ID, slider);
        };
    };
    auto playButton = [](CMediaPlayer& player, FakeBackEnd&, CLibraryItem*) { player.PlayPause(); };
    auto stop = [](CMediaPlayer& player, FakeBackEnd&, CLibraryItem*) { player.Stop(); };
    // After an action the tool bar is told the state the back end is really in, not the one asked
    // for. In "ended, stop fails", Stop throws before the fake changes state, so it stays at 3,
    // the bar gets "state 3" and the log gets "Stop broke". A failed seek sends no time, so the
    // thumb is not moved to a place that was not reached.
    const Case cases[] = {
        // The end: stopped, then the stopped look (thumb and time back at the start).
        {"ended", MS_PLAYING, "", raise(NOTIFY_MEDIA_ENDED), {"state 1"}, nullptr},
        {"ended, stop fails", MS_PLAYING, "Stop", raise(NOTIFY_MEDIA_ENDED), {"state 3"}, "Stop broke"},
        {"bus: paused", MS_PAUSED, "", raise(NOTIFY_MEDIA_STATE), {"state 2"}, nullptr},
        {"bus: playing", MS_PLAYING, "", raise(NOTIFY_MEDIA_STATE), {"state 3"}, nullptr},
        {"ready, started by itself", MS_PLAYING, "", raise(NOTIFY_MEDIA_READY), {"state 3"}, nullptr},
        {"ready, play fails", MS_STOPPED, "Play", raise(NOTIFY_MEDIA_READY), {"state 1"}, "Play broke"},
        {"seek while paused moves the time", MS_PAUSED, "", seek(500), {"time 300000"}, nullptr},
        {"seek fails", MS_PAUSED, "SetPosition", seek(500), {}, "SetPosition broke"},
        {"play button, paused", MS_PAUSED, "", playButton, {"state 3"}, nullptr},
        {"play button, play fails", MS_PAUSED, "Play", playButton, {"state 2"}, "Play broke"},
        {"play button, pause fails", MS_PLAYING, "Pause", playButton, {"state 3"}, "Pause broke"},
        {"stop (library pane)", MS_PLAYING, "", stop, {"state 1"}, nullptr},
        {"stop fails", MS_PLAYING, "Stop", stop, {"state 3"}, "Stop broke"},
    };
    CQLTApp app; // the log
    TempDir dir;
    // Set before the first failure is provoked, so the log is written under the temporary folder.
    app.GetSettings().m_appDataFolder = dir.str();
    auto item = Item("/m/a.wmv");
    // Played before the first case sets a failing call; the cases then share this open item.
    player.PlayItem(item.get());
    FakeBackEnd& backEnd = BackEnd("WindowsMedia");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both fields are set anew for each case, as the action before may have changed the state.
        backEnd.state = c.state;
        backEnd.failing = c.failing;
        host.calls.clear();
        // The log file grows from case to case, so its length before the action marks where this
        // case's text begins.
        const std::string logBefore = ReadFile(GetLogFilePath());
        EXPECT_NO_THROW(c.act(player, backEnd, item.get()));
        EXPECT_EQ(host.calls, c.toolBar);
        const std::string added = ReadFile(GetLogFilePath()).substr(logBefore.size());
        // With a report the file name, the reason and a closing full stop must appear; without one
        // the log must not have grown at all.
        if (c.report)
            EXPECT_NE(added.find(std::string("Error playing media file [/m/a.wmv]: ") + c.report + "."),
                      std::string::npos) << added;
        else
            EXPECT_EQ(added, "");
    }
    EXPECT_TRUE(host.errors.empty()) << "failures after the open are logged, not shown in boxes";
}

TEST_F(MediaPlayerTest, FailuresToOpenAreShownWithTheFileName)
{
    BackEnd("WindowsMedia").openFailure = "DirectShow error: Could not determine type of stream.";
    auto item = Item("/m/broken.wmv");
    player.PlayItem(item.get());
    // Asserted, not expected, because the next line reads the element and would run past the end
    // of an empty list.
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0],
              "Error opening media file [/m/broken.wmv]: DirectShow error: Could not determine type of stream.");
    // The failed open does not leave the player without a current back end.
    EXPECT_EQ(player.GetCurrent()->GetName(), "WindowsMedia");

    // A stream that fails after Open returned reports too.
    BackEnd("WindowsMedia").openFailure.clear();
    // With an unknown length PlayItem returns after a successful Open, and the error comes later
    // as a notification.
    BackEnd("WindowsMedia").duration = 0;
    auto stream = Item("/m/s.wmv", DS_DOWNLOADING);
    player.PlayItem(stream.get());
    const std::string reason = "Resource not found";
    // The address of the local string is passed, so the string must live until Raise returns.
    BackEnd("WindowsMedia").Raise(NOTIFY_MEDIA_ERROR, reinterpret_cast<intptr_t>(&reason));
    ASSERT_EQ(host.errors.size(), 2u);
    EXPECT_EQ(host.errors[1], "Error opening media file [/m/s.wmv]: Resource not found.");
    const std::string sentence = "DirectShow error: Your GStreamer installation is missing a plug-in.";
    // This reason already ends in a full stop, unlike "Resource not found" above, which gets one
    // added.
    BackEnd("WindowsMedia").Raise(NOTIFY_MEDIA_ERROR, reinterpret_cast<intptr_t>(&sentence));
    ASSERT_EQ(host.errors.size(), 3u);
    EXPECT_EQ(host.errors[2], "Error opening media file [/m/s.wmv]: " + sentence) << "one full stop";
}

TEST(MediaSourceURITest, OnlyLocalFilesAndWebAddressesOpen)
{
    // An absolute path becomes a file URI with its space escaped, while an accepted address passes
    // through unchanged, "HTTPS" in capitals included. Other schemes, relative paths and an empty
    // source are refused.
    struct Case {
        const char* source;
        const char* uri; // null: refused
    } cases[] = {
        {"/media/a b.mp4", "file:///media/a%20b.mp4"},
        {"file:///media/a.mp4", "file:///media/a.mp4"},
        {"http://127.0.0.1/e.mp4", "http://127.0.0.1/e.mp4"},
        {"HTTPS://example.org/e.mp4", "HTTPS://example.org/e.mp4"},
        {"ftp://example.org/e.mp4", nullptr},
        {"rtsp://example.org/live", nullptr},
        {"javascript:alert(1)", nullptr},
        {"smb://server/share/e.mp4", nullptr},
        {"relative/e.mp4", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        if (c.uri) {
            EXPECT_EQ(MediaSourceURI(c.source), c.uri) << c.source;
        } else {
            // Refusal is an exception, not an empty result, of the same type the back ends throw
            // when they fail to open.
            EXPECT_THROW(MediaSourceURI(c.source), CMediaPlayerException) << c.source;
        }
    }
    EXPECT_TRUE(IsLocalMediaSource("/a.mp4"));
    // The scheme is compared without regard to case, as it is for the web addresses above.
    EXPECT_TRUE(IsLocalMediaSource("FILE:///a.mp4"));
    EXPECT_FALSE(IsLocalMediaSource("http://x/a.mp4"));
}

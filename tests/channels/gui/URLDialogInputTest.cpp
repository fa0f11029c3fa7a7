// Channels > Add Channel in the running program, driven by the keyboard and the mouse: an address
// with a log-in but no host is refused with "Invalid URL." (its password shown nowhere, nothing
// fetched or subscribed); then a page address on a loopback server whose page announces two feeds
// lists them in the dialog (the first checked, after the tip that the address is no feed), and OK
// offers the checked one to the views for subscription (HINT_ADD_CHANNEL).
// A page that is no feed and announces none, declined in the box that asks whether to add it anyway
// (a box of the dialog's own), leaves the dialog, transient for the main window, in front of it: the
// dialog takes the click on its Cancel button.
// With QUILLET_SCREENSHOT_DIR set, the dialog showing its list is saved there as URLDialog.png, and
// the screen with the refusal's box as add-channel-box.png.
// A page that asks for a log-in lists the channels it announces without it.
// A channel address that a real web server (nginx) answers with a redirect and its own page is a
// channel: OK adds it, and it loads.
#include "ui/gui/tree/FeedTreeView.h"
#include "ui/gui/tree/ShortcutBarView.h"
#include "ui/tree/ChannelOutline.h"
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <functional>

#include "channels/FeedManager.h"
#include "channels/gui/URLDialog.h"
#include "core/ErrorReport.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "support/DialogInput.h"
#include "support/HttpTestServer.h"
#include "support/MessageBoxInput.h"
#include "support/NginxServer.h"
#include "support/RunningProgram.h"
#include "support/WindowShot.h"
#include "ui/gui/frame/TipDialog.h"

using namespace quillet::test;

namespace {

// Runs `step` every 50 ms from inside whatever modal loop runs, until it returns true.
class Ticker {
public:
    explicit Ticker(std::function<bool()> step) : m_step(std::move(step))
    {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (!m_step())
                m_timer.StartOnce(50);
        });
        m_timer.StartOnce(50);
    }

private:
    std::function<bool()> m_step;
    wxTimer m_timer;
};

template <class T>
T* ModalDialog()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<T*>(window); dialog && dialog->IsModal() && dialog->IsShownOnScreen())
            return dialog;
    return nullptr;
}

void ClickButton(wxWindow* button)
{
    wxUIActionSimulator input;
    input.MouseMove(button->GetScreenRect().GetPosition() + button->GetSize() / 2);
    wxYield();
    input.MouseClick();
}

// Starts the program with a view that records the channels offered for subscription, until its
// start-up is over.
bool StartRecordingOffers(RunningProgram& program, HintRecorderView*& view)
{
    if (!program.Start() || !(view = program.AddRecorderView()) || !program.Finish())
        return false;
    return PumpUntil([&] { return !program.Frame()->IsSplashShown(); });
}

struct Row {
    std::string type, title, url;
    bool checked;
    bool operator==(const Row&) const = default;
};

} // namespace

TEST(URLDialogInputTest, APageWithTwoFeedsListsThemAndOKOffersTheCheckedOne)
{
    HttpTestServer server;
    server.Serve("/site/index.html",
                 {.body = "<html><head><title>Site</title>"
                          "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"Posts\" href=\"/rss.xml\">"
                          "<link rel=\"alternate\" type=\"application/atom+xml\" title=\"Comments\" href=\"comments.xml\">"
                          "</head><body>Hello</body></html>",
                  .contentType = "text/html"});

    RunningProgram program;
    HintRecorderView* view = nullptr;
    ASSERT_TRUE(StartRecordingOffers(program, view));
    CMainFrame* frame = program.Frame();
    const int addChannel = frame->GetMenuBar()->FindMenuItem("Channels", "Add Channel...");
    ASSERT_NE(addChannel, wxNOT_FOUND);

    const std::string pageURL = server.Url("/site/index.html");
    const std::string noHost = "http://bob:hunter2@:99/x.xml";
    MessageBoxClicker boxes;
    std::string keptAfterRefusal;
    enum class Stage { Open, BadTyped, Refused, Typed, Listed, Drawn, Confirmed, Done } stage = Stage::Open;
    int drawnTicks = 0;
    std::vector<Row> rows;
    bool collapsedAtFirst = false, expandedWithList = false, tipAnswered = false;
    int ticks = 0;
    const int maxTicks = ScaledMs(60000) / 50;
    Ticker ticker([&] {
        if (++ticks > maxTicks) {
            if (auto* dialog = ModalDialog<wxDialog>())
                dialog->EndModal(wxID_CANCEL);
            return false;
        }
        if (auto* tip = ModalDialog<CTipDialog>()) {
            // The tip that the address is no feed: OK.
            tipAnswered = true;
            tip->EndModal(wxID_OK);
            return false;
        }
        auto* dialog = ModalDialog<CURLDialog>();
        if (!dialog)
            return stage == Stage::Done;
        switch (stage) {
        case Stage::Open: {
            collapsedAtFirst = !dialog->IsListShown() && !dialog->GetLinksList()->IsShownOnScreen();
            dialog->GetURLEdit()->SetFocus();
            wxYield();
            wxUIActionSimulator input;
            input.Text(noHost.c_str());
            stage = Stage::BadTyped;
            return false;
        }
        case Stage::BadTyped:
            if (dialog->GetURLEdit()->GetValue().utf8_string() != noHost)
                return false;
            ClickButton(dialog->FindWindow(wxID_OK));
            stage = Stage::Refused;
            return false;
        case Stage::Refused: {
            // "Invalid URL." answered; the dialog stays with the text for the user to correct.
            if (boxes.Texts().empty() || boxes.BoxShown())
                return false;
            keptAfterRefusal = dialog->GetURLEdit()->GetValue().utf8_string();
            dialog->GetURLEdit()->Clear();
            dialog->GetURLEdit()->SetFocus();
            wxYield();
            wxUIActionSimulator input;
            input.Text(pageURL.c_str());
            stage = Stage::Typed;
            return false;
        }
        case Stage::Typed:
            if (dialog->GetURLEdit()->GetValue().utf8_string() != pageURL)
                return false; // the keys are still arriving
            ClickButton(dialog->FindWindow(wxID_OK));
            stage = Stage::Listed;
            return false;
        case Stage::Listed: {
            wxListCtrl* list = dialog->GetLinksList();
            if (list->GetItemCount() < 2)
                return false;
            expandedWithList = dialog->IsListShown() && list->IsShownOnScreen() && list->IsEnabled();
            for (long i = 0; i < list->GetItemCount(); ++i)
                rows.push_back({list->GetItemText(i, 0).utf8_string(), list->GetItemText(i, 1).utf8_string(),
                                list->GetItemText(i, 2).utf8_string(), list->IsItemChecked(i)});
            dialog->Refresh();
            stage = Stage::Drawn;
            return false;
        }
        case Stage::Drawn:
            // A few ticks for the grown dialog to be drawn before its picture is taken.
            if (++drawnTicks < 10)
                return false;
            SaveWindowShot(dialog, "URLDialog.png");
            ClickButton(dialog->FindWindow(wxID_OK));
            stage = Stage::Confirmed;
            return false;
        case Stage::Confirmed:
        case Stage::Done:
            return false;
        }
        return false;
    });
    ASSERT_TRUE(frame->ProcessCommand(addChannel));
    stage = Stage::Done;

    EXPECT_TRUE(collapsedAtFirst) << "the dialog opens without its list";
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Invalid URL."});
    EXPECT_EQ(keptAfterRefusal, noHost) << "the refused text stays as typed, with no second scheme in front";
    const std::string log = ReadFile(GetLogFilePath());
    EXPECT_NE(log.find("Invalid HTTP URL format."), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
    EXPECT_TRUE(expandedWithList) << "the list shows once links were found";
    EXPECT_EQ(rows, (std::vector<Row>{{"RSS", "Posts", server.Url("/rss.xml"), true},
                                      {"Atom", "Comments", server.Url("/site/comments.xml"), false}}));
    EXPECT_EQ(view->Urls(), std::vector<std::string>{server.Url("/rss.xml")});
    // The channel tree subscribes the chosen channel at once (no second question), under "Channels".
    auto* bar = dynamic_cast<CShortcutBarView*>(frame->GetPaneView(PANE_ID_CHANNELS));
    ASSERT_TRUE(bar && bar->GetFeedTree() && bar->GetFeedTree()->Outline());
    CChannelOutline* outline = bar->GetFeedTree()->Outline();
    ASSERT_EQ(outline->ItemsOf(server.Url("/rss.xml")).size(), 1u);
    EXPECT_EQ(outline->ItemsOf(server.Url("/rss.xml"))[0]->Parent(), outline->ChannelsItem());
    EXPECT_TRUE(outline->ItemsOf(server.Url("/comments.xml")).empty());
    EXPECT_EQ(server.Hits("/site/index.html"), 1);
    EXPECT_TRUE(tipAnswered) << "the tip that the address is no feed came before the list";
}

// A page that asks for a log-in, typed with it ("bob:hunter2@"): the channel it announces is listed
// by its address without the log-in, and OK offers it with the log-in, which its loads need.
TEST(URLDialogInputTest, AChannelOfAPageWithALogInIsListedWithoutIt)
{
    HttpTestServer server;
    server.Serve("/site/index.html",
                 {.body = "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" title=\"Posts\" "
                          "href=\"/rss.xml\"></head><body>Hello</body></html>",
                  .contentType = "text/html", .user = "bob", .password = "hunter2"});
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    RunningProgram program;
    HintRecorderView* view = nullptr;
    ASSERT_TRUE(StartRecordingOffers(program, view));
    // The tip that the address is no channel stays away (its setting is named by its number).
    GetQLTApp()->GetSettings().SetInt(std::to_string(TIP_CHANNEL_DISCOVERY), 0);
    CMainFrame* frame = program.Frame();
    frame->Raise();
    const int addChannel = frame->GetMenuBar()->FindMenuItem("Channels", "Add Channel...");
    ASSERT_NE(addChannel, wxNOT_FOUND);

    std::vector<std::string> listed;
    ModalScript<CURLDialog> script([&](CURLDialog* dialog) {
        TypeInto(dialog->GetURLEdit(), "http://bob:hunter2@" + host + "/site/index.html");
        ClickButton(dialog->FindWindow(wxID_OK));
        wxListCtrl* list = dialog->GetLinksList();
        if (PumpUntil([&] { return list->GetItemCount() > 0; }))
            for (long i = 0; i < list->GetItemCount(); ++i)
                listed.push_back(list->GetItemText(i, 2).utf8_string());
        ClickButton(dialog->FindWindow(wxID_OK));
        if (!PumpUntil([&] { return !dialog->IsModal(); }, 10000))
            dialog->EndModal(wxID_CANCEL);
    });
    ASSERT_TRUE(frame->ProcessCommand(addChannel));
    ASSERT_TRUE(script.Ran());

    EXPECT_EQ(server.LastRequest("/site/index.html").Header("Authorization"), "Basic Ym9iOmh1bnRlcjI=");
    EXPECT_EQ(listed, std::vector<std::string>{"http://" + host + "/rss.xml"});
    EXPECT_EQ(view->Urls(), std::vector<std::string>{"http://bob:hunter2@" + host + "/rss.xml"});
}

TEST(URLDialogInputTest, ADeclinedAddressKeepsTheDialogInFrontOfTheMainWindow)
{
    HttpTestServer server;
    server.Serve("/page.html", {.body = "<html><head><title>No feed</title></head><body>Hello</body></html>",
                                .contentType = "text/html"});
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    ASSERT_TRUE(PumpUntil([&] { return !program.Frame()->IsSplashShown(); }));
    CMainFrame* frame = program.Frame();
    frame->Raise();
    const int addChannel = frame->GetMenuBar()->FindMenuItem("Channels", "Add Channel...");
    ASSERT_NE(addChannel, wxNOT_FOUND);

    MessageBoxClicker boxes(GTK_RESPONSE_NO, "add-channel-box.png");
    GtkWindow* dialogWindow = nullptr;
    GtkWindow* dialogOwner = nullptr;
    bool stayed = false, cancelledByClick = false;
    ModalScript<CURLDialog> script([&](CURLDialog* dialog) {
        dialogWindow = GTK_WINDOW(dialog->GetHandle());
        dialogOwner = gtk_window_get_transient_for(dialogWindow);
        TypeInto(dialog->GetURLEdit(), server.Url("/page.html"));
        ClickButton(dialog->FindWindow(wxID_OK));
        // The question comes up and is answered No; the dialog stays for another address.
        if (!PumpUntil([&] { return !boxes.Texts().empty() && !boxes.BoxShown(); }))
            ADD_FAILURE() << "no question for the page";
        stayed = dialog->IsModal();
        PumpFor(300);
        ClickButton(dialog->FindWindow(wxID_CANCEL));
        cancelledByClick = PumpUntil([&] { return !dialog->IsModal(); }, 10000);
        if (!cancelledByClick)
            dialog->EndModal(wxID_CANCEL); // the click went to what lies over the dialog
    });
    ASSERT_TRUE(frame->ProcessCommand(addChannel));
    ASSERT_TRUE(script.Ran());

    EXPECT_EQ(dialogOwner, GTK_WINDOW(frame->GetHandle())) << "the dialog is the main window's";
    const std::vector<MessageBoxClicker::Box> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "This does not appear to be a valid feed. Add anyway?");
    EXPECT_EQ(shown[0].owner, dialogWindow) << "the box is the dialog's";
    EXPECT_TRUE(shown[0].clicked) << "the click on the box's No button reached it";
    EXPECT_EQ(server.Hits("/page.html"), 1);
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(cancelledByClick) << "after the box the dialog was still in front: the click on Cancel reached it";
}

// A channel address that nginx answers with "302 Found" and its own page, as a podcast host that moved
// its channel: OK takes it as a channel at once (no box, no list), the tree subscribes it, and its
// load follows the redirect to the channel's items.
TEST(URLDialogInputTest, AChannelBehindARealServersRedirectIsAdded)
{
    NginxServer nginx({"  location = /feed.xml { return 302 /moved/feed.xml; }\n"});
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    nginx.Put("moved/feed.xml", "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Moved show</title>"
                                "<item><title>One</title><guid>one</guid></item></channel></rss>");
    const std::string url = nginx.Url("/feed.xml");
    RunningProgram program;
    HintRecorderView* view = nullptr;
    ASSERT_TRUE(StartRecordingOffers(program, view));
    CMainFrame* frame = program.Frame();
    frame->Raise();
    const int addChannel = frame->GetMenuBar()->FindMenuItem("Channels", "Add Channel...");
    ASSERT_NE(addChannel, wxNOT_FOUND);

    MessageBoxClicker boxes(GTK_RESPONSE_NO);
    bool closedByOK = false;
    ModalScript<CURLDialog> script([&](CURLDialog* dialog) {
        TypeInto(dialog->GetURLEdit(), url);
        ClickButton(dialog->FindWindow(wxID_OK));
        closedByOK = PumpUntil([&] { return !dialog->IsModal(); }, 20000);
        if (!closedByOK)
            dialog->EndModal(wxID_CANCEL);
    });
    ASSERT_TRUE(frame->ProcessCommand(addChannel));
    ASSERT_TRUE(script.Ran());

    EXPECT_TRUE(closedByOK) << "the address was taken as a channel";
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    EXPECT_EQ(view->Urls(), std::vector<std::string>{url});
    CFeedManager& feeds = program.Doc()->GetFeedManager();
    EXPECT_TRUE(PumpUntil([&] {
        const CFeed* feed = feeds.FindFeed(url);
        return feed && feed->Title == "Moved show";
    }, ScaledMs(60000))) << "the channel loaded through the redirect";
    const CFeed* feed = feeds.FindFeed(url);
    ASSERT_TRUE(feed);
    EXPECT_FALSE(feed->Flags & FEED_ERROR) << feed->ErrorMessage;
    EXPECT_EQ(nginx.Hits("/feed.xml"), nginx.Hits("/moved/feed.xml"));
}

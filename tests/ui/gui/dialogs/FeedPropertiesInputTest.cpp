// The channel properties dialog in the started program, used with the simulated mouse and keyboard:
// a loaded channel's summary shows its title as text (markup in it never becomes markup of the
// page); "Every 15 minutes" chosen and OK stores the channel's own refresh, and "Manually" takes it
// back; the main window hears of each change. The URL row shows the channel's address without the
// password it carries. A channel that cannot be loaded gets a message and no dialog. Input is
// simulated, so this file runs alone on its display.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>
#include <wx/propgrid/propgrid.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "channels/Feed.h"
#include "channels/FeedManager.h"
#include "channels/FeedsDoc.h"
#include "core/MainWindowMessages.h"
#include "core/MessageBox.h"
#include "platform/Folders.h"
#include "support/DialogInput.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "support/SqlExec.h"
#include "support/WindowShot.h"
#include "ui/gui/HtmlTestSupport.h"
#include "ui/gui/dialogs/FeedPropertiesDialog.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

// Passes every message on to the frame, except message boxes, which it records and answers.
class MessageBoxCatcher : public IMainWindowSink {
public:
    explicit MessageBoxCatcher(std::shared_ptr<IMainWindowSink> inner) : m_inner(std::move(inner)) {}
    bool Post(unsigned message, WPARAM wParam, LPARAM lParam) override { return m_inner->Post(message, wParam, lParam); }
    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_QLT_MESSAGE_BOX) {
            texts.push_back(reinterpret_cast<const MessageBoxRequest*>(lParam)->text);
            return IDOK;
        }
        if (message == WM_QLT_SETTINGS_CHANGED)
            ++settingsChanged;
        return m_inner->Send(message, wParam, lParam);
    }
    std::shared_ptr<IMainWindowSink> m_inner;
    std::vector<std::string> texts;
    int settingsChanged = 0;
};

using DialogScript = ModalScript<CFeedPropertiesDialog>;

CFeedPropertiesDialog* OpenDialog()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<CFeedPropertiesDialog*>(window);
            dialog && dialog->IsModal() && dialog->IsShownOnScreen())
            return dialog;
    return nullptr;
}




// Serves the channel document at "/feed" and writes the channel list with it as its one channel,
// under `label`; the channel's URL, carrying `login` ("user:password") when one is given.
std::string ServeListedChannel(HttpTestServer& server, const std::string& rss, const std::string& label,
                               const std::string& login = "")
{
    server.Serve("/feed", {.body = rss, .contentType = "text/xml"});
    const std::string url = login.empty() ? server.Url("/feed") : "http://" + login + "@" + server.HostPort() + "/feed";
    WriteFile(fs::path(CFolders::GetAppDataFolder()) / OPML_CHANNELS_FILE,
              "<?xml version=\"1.0\"?><opml><head><title>Quillet Feeds</title></head><body>"
              "<outline text=\"" + label + "\" xmlUrl=\"" + url + "\"/></body></opml>");
    return url;
}

} // namespace

TEST(FeedPropertiesInput, EveryFifteenMinutesAndBack)
{
    HttpTestServer server;
    // The address carries a log-in, as a user may type it.
    const std::string url = ServeListedChannel(server,
                                               "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>"
                                               "<title>&lt;b&gt;Bold&lt;/b&gt; &amp; Co</title><link>http://127.0.0.1/</link>"
                                               "<description>About &lt;i&gt;this&lt;/i&gt;</description>"
                                               "<item><title>One</title><guid>g1</guid></item></channel></rss>",
                                               "Bold", "bob:hunter2");

    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    auto catcher = std::make_shared<MessageBoxCatcher>(GetMainWindowSink());
    SetMainWindowSink(catcher);
    CFeedManager& feeds = program.Doc()->GetFeedManager();
    program.Doc()->RefreshFeed(url, 0);
    ASSERT_TRUE(PumpUntil([&] {
        CFeed* feed = feeds.FindFeed(url);
        return feed && feed->Title == "<b>Bold</b> & Co";
    }, 60000));
    auto stored = [&](const char* column) {
        return QueryValue<int>(GetThreadDatabase(), std::string("SELECT ") + column + " FROM Feed WHERE FeedURL = ?", -1,
                               url);
    };

    // "Every" 15 minutes.
    std::string summary, urlRow;
    bool startedManual = false;
    {
        DialogScript script([&](CFeedPropertiesDialog* dialog) {
            if (wxPGProperty* row = dialog->GetDetails()->GetProperty("URL"))
                urlRow = row->GetValueAsString().utf8_string();
            auto* every = dynamic_cast<wxRadioButton*>(dialog->FindWindow(1068));
            auto* manually = dynamic_cast<wxRadioButton*>(dialog->FindWindow(1074));
            auto* minutes = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(1073));
            startedManual = manually->GetValue() && !every->GetValue() && !minutes->IsEnabled() &&
                            minutes->GetValue() == "60";
            if (WaitForPage(dialog->GetSummary(), "Bold"))
                summary = PageText(dialog->GetSummary());
            PumpFor(300);
            SaveWindowShot(dialog, "channel-properties-url-row.png");
            ClickOn(every);
            EXPECT_TRUE(PumpUntil([&] { return every->GetValue() && minutes->IsEnabled(); }, 10000));
            TypeInto(minutes, "15");
            ClickOn(dialog->FindWindow(wxID_OK));
        });
        EXPECT_TRUE(program.Doc()->ShowFeedProperties(url));
        EXPECT_TRUE(script.Ran());
    }
    EXPECT_TRUE(startedManual);
    EXPECT_EQ(urlRow, server.Url("/feed")) << "the URL row shows no password";
    EXPECT_NE(summary.find("<b>Bold</b> & Co"), std::string::npos) << "the title's markup shows as text: " << summary;
    EXPECT_NE(summary.find("About <i>this</i>"), std::string::npos) << summary;
    EXPECT_EQ(catcher->settingsChanged, 1);
    EXPECT_EQ(stored("RefreshInterval"), 15);
    EXPECT_TRUE(stored("Flags") & FEED_OWN_REFRESH);

    // Opened again it shows "Every" 15; "Manually" and OK take the own refresh back.
    bool shownEvery = false;
    {
        DialogScript script([&](CFeedPropertiesDialog* dialog) {
            auto* every = dynamic_cast<wxRadioButton*>(dialog->FindWindow(1068));
            auto* manually = dynamic_cast<wxRadioButton*>(dialog->FindWindow(1074));
            auto* minutes = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(1073));
            shownEvery = every->GetValue() && minutes->IsEnabled() && minutes->GetValue() == "15";
            ClickOn(manually);
            EXPECT_TRUE(PumpUntil([&] { return manually->GetValue() && !minutes->IsEnabled(); }, 10000));
            ClickOn(dialog->FindWindow(wxID_OK));
        });
        EXPECT_TRUE(program.Doc()->ShowFeedProperties(url));
        EXPECT_TRUE(script.Ran());
    }
    EXPECT_TRUE(shownEvery);
    EXPECT_EQ(catcher->settingsChanged, 2);
    EXPECT_EQ(stored("RefreshInterval"), 0);
    EXPECT_FALSE(stored("Flags") & FEED_OWN_REFRESH);

    // Cancel stores nothing.
    {
        DialogScript script([&](CFeedPropertiesDialog* dialog) {
            ClickOn(dialog->FindWindow(1068));
            ClickOn(dialog->FindWindow(wxID_CANCEL));
        });
        EXPECT_FALSE(program.Doc()->ShowFeedProperties(url));
        EXPECT_TRUE(script.Ran());
    }
    EXPECT_EQ(catcher->settingsChanged, 2);
    EXPECT_FALSE(stored("Flags") & FEED_OWN_REFRESH);

    // A channel that cannot be loaded: a message, no dialog.
    const std::string unknown = "http://127.0.0.1:9/not-subscribed";
    EXPECT_FALSE(program.Doc()->ShowFeedProperties(unknown));
    EXPECT_EQ(catcher->texts, std::vector<std::string>{"Unable to load channel [" + unknown + "]."});
    EXPECT_EQ(OpenDialog(), nullptr);
    SetMainWindowSink(catcher->m_inner);
}

// A channel whose last refresh failed with a long reason: the dialog shows the reason whole, wrapped
// over lines where it is wider than the dialog may be, never cut short.
TEST(FeedPropertiesInput, ALongErrorTextShowsWhole)
{
    HttpTestServer server;
    const std::string url = ServeListedChannel(server,
                                               "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Slow</title>"
                                               "<link>http://127.0.0.1/</link><description>d</description></channel></rss>",
                                               "Slow");
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    CFeedManager& feeds = program.Doc()->GetFeedManager();
    program.Doc()->RefreshFeed(url, 0);
    ASSERT_TRUE(PumpUntil([&] {
        CFeed* feed = feeds.FindFeed(url);
        return feed && feed->Title == "Slow";
    }, 60000));
    ASSERT_TRUE(PumpUntil([&] { return program.Doc()->GetFeedState(url) == 0; }));
    std::string error = "HTTP Error for URL [" + url + "]: The answer took longer than the limit of 30 seconds.";
    for (int i = 0; i < 3; ++i)
        error += " The server at the other end sent nothing back in that time, so the channel keeps its old items.";
    ExecSql(GetThreadDatabase(), "UPDATE Feed SET ErrorMessage = ? WHERE FeedURL = ?", error, url);
    {
        std::lock_guard lock(feeds.GetLock());
        feeds.FindFeed(url)->ErrorMessage = error;
    }

    std::string shown;
    wxRect textRect, dialogRect;
    int needed = 0;
    std::string gridText;
    {
        DialogScript script([&](CFeedPropertiesDialog* dialog) {
            // The text that shows the reason, wherever the dialog has it.
            wxStaticText* text = nullptr;
            for (wxWindow* child : dialog->GetChildren())
                if (auto* label = dynamic_cast<wxStaticText*>(child)) {
                    wxString words = label->GetLabel();
                    words.Replace("\n", " ");
                    if (words.Contains("The answer took"))
                        text = label;
                }
            if (text && text->IsShownOnScreen()) {
                shown = std::string(text->GetLabel().utf8_str());
                textRect = text->GetScreenRect();
                // The wrapped text's lines, each in the dialog's font, fit the text's width.
                for (const wxString& line : wxSplit(text->GetLabel(), '\n'))
                    needed = std::max(needed, text->GetTextExtent(line).GetWidth());
            }
            dialogRect = dialog->GetScreenRect();
            if (wxPGProperty* row = dialog->GetDetails()->GetPropertyByName("ErrorMessage"))
                gridText = std::string(row->GetValueAsString().utf8_str());
            PumpFor(300);
            SaveWindowShot(dialog, "channel-properties-error.png");
            ClickOn(dialog->FindWindow(wxID_CANCEL));
        });
        EXPECT_FALSE(program.Doc()->ShowFeedProperties(url));
        EXPECT_TRUE(script.Ran());
    }
    std::string unwrapped = shown;
    std::replace(unwrapped.begin(), unwrapped.end(), '\n', ' ');
    EXPECT_EQ(gridText, error) << "the grid's row";
    EXPECT_EQ(unwrapped, error) << "the whole reason, wrapped at blanks";
    EXPECT_LE(needed, textRect.width) << "each line fits";
    EXPECT_TRUE(dialogRect.Contains(textRect)) << "inside the dialog";
}

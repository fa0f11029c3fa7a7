// The document's account and contact commands in a started program: the comments command opens only
// a web page, the feedback mail reaches the desktop with its subject encoded, and the log-in command
// runs the log-in dialog and stores the account only after the service accepted it.
#include <gtest/gtest.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <cstdlib>

#include "channels/Feed.h"
#include "core/MessageBox.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "core/Sha1Digest.h"
#include "platform/CredentialStore.h"
#include "services/gui/AccountDialogs.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "support/SqlExec.h"
#include "transfers/LibraryItem.h"
#include "ui/gui/HtmlTestSupport.h"

using namespace quillet::test;

namespace {

// Passes every message on but answers message boxes itself, noting their texts.
class MessageBoxAnswerer : public IMainWindowSink {
public:
    // Keeps the sink it replaces, both to pass other messages on and so that TearDown can put it
    // back.
    explicit MessageBoxAnswerer(std::shared_ptr<IMainWindowSink> inner) : m_inner(std::move(inner)) {}
    bool Post(unsigned message, WPARAM wParam, LPARAM lParam) override { return m_inner->Post(message, wParam, lParam); }
    // A message box request carries its data behind lParam. The text is copied into texts here, so
    // the tests can read it after the request is gone. Returning IDOK at once answers the box
    // without showing a window, so the calling command goes on as if the user had pressed OK.
    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_QLT_MESSAGE_BOX) {
            texts.push_back(reinterpret_cast<const MessageBoxRequest*>(lParam)->text);
            return IDOK;
        }
        return m_inner->Send(message, wParam, lParam);
    }
    std::shared_ptr<IMainWindowSink> m_inner;
    std::vector<std::string> texts;
};

// Each test gets its own started program with the message box answerer installed on top of the
// real main window sink. The tests call document commands directly and then look at boxes->texts
// and at what reached the desktop or the settings.
class QLTDocCommandsTest : public ::testing::Test {
protected:
    // The answerer wraps the sink that is current once start-up has finished, so boxes raised
    // during start-up are not in texts. A failed ASSERT leaves SetUp early with boxes still null.
    void SetUp() override
    {
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(program.Finish());
        doc = program.Doc();
        boxes = std::make_shared<MessageBoxAnswerer>(GetMainWindowSink());
        SetMainWindowSink(boxes);
    }
    // GoogleTest calls this even after a fatal failure in SetUp, hence the null check. The
    // original sink goes back before the program stops, so shutdown messages no longer pass
    // through the test's object.
    void TearDown() override
    {
        if (boxes)
            SetMainWindowSink(boxes->m_inner);
        program.Stop();
    }

    // The played items outlive the program, which may still point at them.
    std::vector<std::unique_ptr<CLibraryItem>> played;
    // Members are destroyed in reverse order of declaration, so program goes before played. Moving
    // it above played would free the items first.
    RunningProgram program;
    CQLTDoc* doc = nullptr;
    std::shared_ptr<MessageBoxAnswerer> boxes;
};

} // namespace

TEST_F(QLTDocCommandsTest, CommentsOpenOnlyAWebPage)
{
    const std::string feed = "http://site.example/rss";
    struct Case {
        const char* guid;
        std::string comments, link;
        bool opened;
    };
    // The row "file" has a usable web link beside an unusable comments address and still expects
    // nothing to open: the link stands in for an empty comments field, not for a refused one.
    const Case cases[] = {
        {"web", "http://site.example/post/1#comments", "http://site.example/post/1", true},
        {"link", "", "https://site.example/post/2", true},
        {"file", "file:///etc/passwd", "http://site.example/x", false},
        {"program", "/usr/bin/xterm", "", false},
        {"script", "", "javascript:alert(1)", false},
        {"unknown", "", "", false}, // no Item row
    };
    IBPP::Database db = GetThreadDatabase();
    ExecSql(db, "INSERT INTO Feed (FeedURL, FeedLink, Title, Flags) VALUES (?, ?, ?, ?)", feed,
            std::string("http://site.example/"), std::string("Feed"), int32_t(0));
    // The row "unknown" is left out of the table, so playing it later names an item that the
    // database does not hold.
    for (const Case& c : cases)
        if (std::string(c.guid) != "unknown")
            ExecSql(db, "INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Comments, Title, Flags) VALUES (?, ?, ?, ?, ?, ?, ?)",
                    MakeItemID(feed, c.guid), feed, std::string(c.guid), c.link, c.comments, std::string("t"), int32_t(0));

    RecordingOpener opener;
    // The opener's log keeps growing over the cases, so the wait is for the running total: one
    // line after "web", two after "link".
    size_t opened = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guid);
        boxes->texts.clear();
        // The item has no download and names a file that is not there; what matters is its feed
        // URL and GUID. It is kept in played because the program may hold the pointer after this
        // turn of the loop.
        played.push_back(std::make_unique<CLibraryItem>(nullptr, "/tmp/none.mp3", "Library", feed, c.guid, c.link, "Feed", "Item",
                                                 "", "", "", "", CTime()));
        doc->PlayLibraryItem(played.back().get());
        boxes->texts.clear(); // the player's own word on an item without media
        doc->OnViewComments();
        if (c.opened) {
            ++opened;
            const std::string log = opener.WaitForLines(opened);
            // The added newline ties the match to the end of a logged line. For "web" the line
            // must therefore end in "#comments"; the bare link would not match.
            EXPECT_NE(log.find((c.comments.empty() ? c.link : c.comments) + "\n"), std::string::npos) << log;
            EXPECT_TRUE(boxes->texts.empty());
        } else {
            // Comparing the whole vector checks both the text and that exactly one box came up.
            EXPECT_EQ(boxes->texts, std::vector<std::string>{"No appropriate comments link exists for this item."});
        }
    }
    // Sending feedback: the mail link with its subject as one encoded field.
    GetQLTApp()->GetSettings().SetString("FeedbackAddress", "team@quillet.invalid");
    doc->OnSendFeedback();
    // Two cases opened something, so this waits for a third line, the mail link.
    const std::string log = opener.WaitForLines(opened + 1);
    // The apostrophe, spaces and brackets must arrive as %27, %20, %28 and %29. The expected text
    // stops after the "v", so the test does not depend on the version that follows.
    EXPECT_NE(log.find("mailto:team@quillet.invalid?subject=Here%27s%20what%20I%20think%20of%20Quillet%20%28Linux%29%20v"),
              std::string::npos)
        << log;
    // Counting newlines covers the refused cases too: three lines in total means that none of them
    // had added one by now.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), static_cast<long>(opened + 1)) << "nothing else was opened";
}

TEST_F(QLTDocCommandsTest, LoginThroughItsDialogStoresTheAccountOnceAccepted)
{
    HttpTestServer server;
    CQLTSettings& settings = GetQLTApp()->GetSettings();
    settings.SetString("APIURL", server.Url("/api"));
    settings.Load();
    // The service's answer is an XML-RPC boolean of 1, which the log-in takes as acceptance.
    server.Serve("/api/xmlrpc.php",
                 {.body = "<?xml version=\"1.0\"?><methodResponse><params><param><value><boolean>1</boolean></value>"
                          "</param></params></methodResponse>",
                  .contentType = "text/xml"});

    // The dialog as the user fills it in: user name, a masked password, OK.
    bool masked = false;
    // OnLogin does not return while its modal dialog is open, so the test cannot fill the dialog
    // in after the call. A timer started beforehand fires inside the dialog's own event loop and
    // plays the user.
    wxTimer answer;
    answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // The dialog is looked up among the top-level windows and must already be modal, since
        // pressing OK earlier would not end a modal loop. If it is not there yet, the handler
        // starts the one-shot timer again for another 20 ms; once it has answered, it returns
        // without doing so.
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<CLoginDialog*>(window); dialog && dialog->IsModal()) {
                EXPECT_EQ(dialog->GetTitle(), "Login");
                masked = dialog->GetPasswordEdit()->HasFlag(wxTE_PASSWORD);
                dialog->GetUserNameEdit()->SetValue("ann");
                dialog->GetPasswordEdit()->SetValue("pa55word");
                // The OK click is sent as a button event to the button itself, so it takes the
                // same handlers as a real click.
                wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
                ok.SetEventObject(dialog->FindWindow(wxID_OK));
                dialog->FindWindow(wxID_OK)->ProcessWindowEvent(ok);
                return;
            }
        answer.StartOnce(20);
    });
    answer.StartOnce(20);
    doc->OnLogin();
    // This also fails if the handler never met the dialog, because masked starts as false.
    EXPECT_TRUE(masked);
    // What is stored is the digest of the typed password, so the expected value is computed here
    // from the same text that the timer entered.
    CSha1Digest digest;
    digest.Update(std::string("pa55word"));
    digest.Final();
    EXPECT_EQ(settings.GetString("QuilletUserID"), "ann");
    EXPECT_EQ(settings.GetString("QuilletPassword"), digest.GetHash());
    // A missing entry becomes an empty string, so it shows up as a failed comparison and not as
    // access to an empty optional.
    EXPECT_EQ(CCredentialStore::Instance().Lookup("QuilletPassword").value_or(""), digest.GetHash());
    EXPECT_TRUE(boxes->texts.empty());
}

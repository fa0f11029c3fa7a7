// The publishing dialogs against a loopback service: "Select Destinations" lists the service's
// locations, adds one and shows exactly the service's list again, and gives the ticked ones; "Blog
// This!" says what happened, and keeps the typed text unless the post went out.
#include "ui/gui/dialogs/PublishDialogs.h"

#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/XMLDoc.h"
#include "services/gui/PublishWindow.h"
#include "support/DialogInput.h"
#include "support/HttpTestServer.h"
#include "support/LoopbackBlog.h"
#include "support/MessageBoxAnswers.h"

using namespace quillet::test;

namespace {

const std::string kHash = "2FD4E1C67A2D28FCED849EE1BB76E7391B93EB12";

// Stands in for the main window at the bottom of the sink chain: a message handed to it is
// dropped, with Post saying it was not taken and Send answering 0, so the dialogs can run with no
// main window at all.
class NoWindow : public IMainWindowSink {
public:
    bool Post(unsigned, WPARAM, LPARAM) override { return false; }
    LRESULT Send(unsigned, WPARAM, LPARAM) override { return 0; }
};

// Hands the button event straight to the window's own handlers, with no mouse or focus involved.
// The handlers have finished when this returns, so a caller can look at the outcome on its next
// line. The dialog must have a child with this id, as the pointer is used unchecked.
void Press(wxDialog* dialog, int id)
{
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(dialog->FindWindow(id));
    dialog->FindWindow(id)->ProcessWindowEvent(click);
}

// Folds text, order and tick of the rows into strings that one comparison can check: a ticked
// second row reads "Work blog [x]", an unticked one just "Travel blog". Only the first column is
// read.
std::vector<std::string> Rows(wxListCtrl* list)
{
    std::vector<std::string> rows;
    for (long i = 0; i < list->GetItemCount(); ++i)
        rows.push_back(std::string(list->GetItemText(i).utf8_str()) + (list->IsItemChecked(i) ? " [x]" : ""));
    return rows;
}

// A service whose location list is `locations` (publish id, description), changed by adding.
class FakeService {
public:
    FakeService()
    {
        // The handler captures this object, so a FakeService has to stay where it was built.
        server.Serve("/api/xmlrpc.php", {.handler = [this](const httplib::Request& req, httplib::Response& res) {
                                             CXMLDoc call;
                                             call.LoadXML(req.body);
                                             const std::string method =
                                                 call.SelectSingleNode("/methodCall/methodName").GetText();
                                             std::vector<std::string> params;
                                             // The parameters keep the order of the call, which
                                             // Answer relies on when it picks one by position.
                                             for (CXMLNode p : call.SelectNodes("/methodCall/params/param"))
                                                 params.push_back(p.GetText());
                                             res.set_content(Answer(method, params), "text/xml");
                                         }});
    }
    // Answers one call with the XML of its response. The descriptions go into that XML unescaped,
    // so a test must use ones without markup characters.
    std::string Answer(const std::string& method, const std::vector<std::string>& params)
    {
        // Requests are handled on the server's threads, not on the test's, so the lists are
        // changed and read here under the lock.
        std::lock_guard lk(lock);
        // The name is compared whole, trailing blank included; a call with any other name gets the
        // location list.
        if (method == "quillet.add_publish_location ") {
            // Recorded before the refusal is decided, so a refused call counts in `added` too.
            added.push_back(params);
            if (refuseAdd)
                return "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultString</name>"
                       "<value><string>Blog unreachable</string></value></member></struct></value></fault>"
                       "</methodResponse>";
            // The parameters are two for the account, then address, description, user and
            // password, so index 3 is the description. The new id follows the count: with two
            // locations there, the third gets "3".
            locations.emplace_back(std::to_string(locations.size() + 1), params.at(3));
            return BlogPostedAnswer;
        }
        std::string data;
        for (const auto& [id, description] : locations)
            data += "<value><struct><member><name>publish_id</name><value><string>" + id +
                    "</string></value></member><member><name>description</name><value><string>" + description +
                    "</string></value></member></struct></value>";
        return "<?xml version=\"1.0\"?><methodResponse><params><param><value><array><data>" + data +
               "</data></array></value></param></params></methodResponse>";
    }

    HttpTestServer server;
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> locations{{"1", "Travel blog"}, {"2", "Work blog"}};
    // One entry per add call, each holding that call's parameters in order.
    std::vector<std::vector<std::string>> added;
    // When set, an add is answered with a fault and `locations` stays unchanged.
    bool refuseAdd = false;
};

class PublishDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CQLTSettings& settings = app.GetSettings();
        settings.SetString("APIURL", service.server.Url("/api"));
        settings.Load();
        settings.SetString("QuilletUserID", "ann");
        settings.SetString("QuilletPassword", kHash);
        // Message boxes are answered with OK and their texts kept, so no box waits for a person
        // and a test can read what was said.
        boxes = std::make_shared<MessageBoxAnswers>(std::make_shared<NoWindow>(), IDOK);
        SetMainWindowSink(boxes);
    }
    // The sink is set for the whole process, so it is taken out before the next test.
    void TearDown() override { SetMainWindowSink(nullptr); }

    // Declared before the application, so it is running before the application is built and
    // outlives it.
    FakeService service;
    CQLTApp app;
    std::shared_ptr<MessageBoxAnswers> boxes;
};

} // namespace

TEST_F(PublishDialogsTest, DestinationsListAddAndChoose)
{
    // Id "2" is handed in as already chosen, which is why "Work blog" starts ticked.
    CDestinationDialog dialog(nullptr, {"2"});
    EXPECT_EQ(dialog.GetTitle(), "Select Destinations");
    EXPECT_EQ(dialog.GetList()->GetId(), CDestinationDialog::IDC_LIST);
    EXPECT_EQ(dialog.GetList()->GetColumnCount(), 4);
    EXPECT_EQ(Rows(dialog.GetList()), (std::vector<std::string>{"Travel blog", "Work blog [x]"}));

    // Add...: the four fields go to the service after the account; the list is the service's again.
    ModalScript<CAddPublishLocationDialog> fill([](CAddPublishLocationDialog* add) {
        EXPECT_EQ(add->GetTitle(), "Add Publish Location");
        auto edit = [&](int id) { return wxDynamicCast(add->FindWindow(id), wxTextCtrl); };
        EXPECT_TRUE(edit(CAddPublishLocationDialog::IDC_BLOG_PASSWORD)->HasFlag(wxTE_PASSWORD));
        edit(CAddPublishLocationDialog::IDC_BLOG_URL)->SetValue("https://me.blog.example/");
        edit(CAddPublishLocationDialog::IDC_BLOG_DESCRIPTION)->SetValue("Photo blog");
        edit(CAddPublishLocationDialog::IDC_BLOG_USER)->SetValue("me");
        edit(CAddPublishLocationDialog::IDC_BLOG_PASSWORD)->SetValue("pw");
        Press(add, wxID_OK);
    });
    wxCommandEvent click(wxEVT_BUTTON, CDestinationDialog::IDC_ADD);
    // The script has to exist before this call, which returns only once the add dialog has been
    // filled in and closed.
    dialog.OnAdd(click);
    ASSERT_TRUE(fill.Ran());
    ASSERT_EQ(service.added.size(), 1u);
    EXPECT_EQ(service.added[0],
              (std::vector<std::string>{"ann", kHash, "https://me.blog.example/", "Photo blog", "me", "pw"}));
    // The tick on "Work blog" survives the refill, and the added location comes in unticked.
    EXPECT_EQ(Rows(dialog.GetList()), (std::vector<std::string>{"Travel blog", "Work blog [x]", "Photo blog"}));

    // A refused add keeps the list as it was.
    service.refuseAdd = true;
    ModalScript<CAddPublishLocationDialog> again([](CAddPublishLocationDialog* add) { Press(add, wxID_OK); });
    dialog.OnAdd(click);
    // The second call did reach the service, so the unchanged list below is the result of its
    // refusal.
    EXPECT_EQ(service.added.size(), 2u);
    EXPECT_EQ(Rows(dialog.GetList()), (std::vector<std::string>{"Travel blog", "Work blog [x]", "Photo blog"}));

    // OK gives the ticked locations, in list order.
    ModalScript<CDestinationDialog> choose([](CDestinationDialog* d) {
        // Rows count from 0, so this ticks "Photo blog" beside the already ticked "Work blog".
        d->CheckRow(2, true);
        Press(d, wxID_OK);
    });
    ASSERT_EQ(dialog.ShowModal(), wxID_OK);
    ASSERT_EQ(dialog.GetChosen().size(), 2u);
    EXPECT_EQ(dialog.GetChosen()[0].GetPublishID(), "2");
    EXPECT_EQ(dialog.GetChosen()[1].GetDescription(), "Photo blog");
}

TEST_F(PublishDialogsTest, BlogItSaysWhatHappenedAndKeepsTheTextUntilPosted)
{
    HttpTestServer blog;
    ServeBlogDiscovery(blog);
    // Discovery works but posting fails at first, so the second press gets as far as the blog and
    // is turned down there.
    blog.Serve("/xmlrpc", {.status = 500, .body = "down"});
    CQLTSettings& settings = app.GetSettings();
    settings.SetString("BlogURL", blog.Url("/"));
    settings.SetString("BlogUsername", "me");
    settings.SetString("BlogPassword", "s3cret");

    CBlogThisDialog dialog(nullptr, "Item title", "");
    EXPECT_EQ(dialog.GetTitle(), "Blog This!");
    EXPECT_EQ(dialog.FindWindow(wxID_OK)->GetLabel(), "Blog It!");
    std::vector<bool> stillOpen;
    std::vector<std::string> contents;
    ModalScript<CBlogThisDialog> act([&](CBlogThisDialog* d) {
        Press(d, wxID_OK); // empty content
        stillOpen.push_back(d->IsModal());
        d->GetContentEdit()->SetValue("My thoughts");
        Press(d, wxID_OK); // the blog's interface fails
        stillOpen.push_back(d->IsModal());
        contents.push_back(std::string(d->GetContentEdit()->GetValue().utf8_str()));
        // Replaces the failing answer while the dialog is still open, so the same typed text can
        // be sent again.
        blog.Serve("/xmlrpc", {.body = BlogPostedAnswer, .contentType = "text/xml"});
        Press(d, wxID_OK); // posted: the dialog closes
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(stillOpen, (std::vector<bool>{true, true}));
    EXPECT_EQ(contents, std::vector<std::string>{"My thoughts"});
    // One box for each of the three presses, in order.
    ASSERT_EQ(boxes->texts.size(), 3u);
    EXPECT_EQ(boxes->texts[0], "Unable to create a blog post without content.");
    // rfind from position 0 tests only how the text begins; the reason after the colon is left
    // open.
    EXPECT_EQ(boxes->texts[1].rfind("Unable to post to the blog [" + blog.Url("/") + "]: ", 0), 0u) << boxes->texts[1];
    EXPECT_EQ(boxes->texts[1].find("s3cret"), std::string::npos);
    EXPECT_EQ(boxes->texts[2], "Posted to the blog [" + blog.Url("/") + "].");
    EXPECT_NE(blog.LastRequest("/xmlrpc").body.find("My thoughts"), std::string::npos);
}

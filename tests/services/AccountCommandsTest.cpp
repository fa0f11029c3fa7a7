// The log-in command against a loopback XML-RPC endpoint with a credential store of the test's own:
// what is sent, what is stored where (the hash only in the credential store, the password nowhere)
// and what the user is shown; and the feedback and comments links.
#include "services/AccountCommands.h"

#include <gtest/gtest.h>

#include "core/ErrorReport.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/Sha1Digest.h"
#include "core/XMLDoc.h"
#include "platform/ConfigStore.h"
#include "platform/CredentialStore.h"
#include "services/PageDiscovery.h"
#include "support/HttpTestServer.h"
#include "support/MessageBoxRecorder.h"
#include "support/TestEnvironment.h"

using quillet::test::HttpTestRoute;
using quillet::test::HttpTestServer;
using quillet::test::MessageBoxRecorder;
using quillet::test::ReadFile;
using quillet::test::TempDir;

namespace {

// The tests search requests, files and the log for this exact text, so it must be distinctive
// enough not to turn up there for another reason.
const std::string kPassword = "correct horse";

// Gives the hash the tests expect for a text. Update, Final and GetHash run in that order on a
// digest of its own, so no call adds to the text of an earlier one.
std::string HashOf(const std::string& text)
{
    CSha1Digest digest;
    digest.Update(text);
    digest.Final();
    return digest.GetHash();
}

// Builds an XML-RPC fault answer. The text is put in unescaped, so a caller must pass none that
// holds markup characters.
std::string Fault(int code, const std::string& text)
{
    return "<?xml version=\"1.0\"?><methodResponse><fault><value><struct>"
           "<member><name>faultCode</name><value><int>" +
           std::to_string(code) +
           "</int></value></member>"
           "<member><name>faultString</name><value><string>" +
           text + "</string></value></member></struct></value></fault></methodResponse>";
}

const std::string kSuccess = "<?xml version=\"1.0\"?><methodResponse><params><param><value><boolean>1</boolean>"
                             "</value></param></params></methodResponse>";

// Stands in for the user at the prompt. It fills in the name and password even when ok is false,
// so the cancelled case shows that the returned value decides and not whether the fields are
// empty.
struct TypedLogin : ILoginPrompt {
    bool ok = true;
    bool AskLogin(const std::string&, std::string& user, std::string& password) override
    {
        user = "ann";
        password = kPassword;
        return ok;
    }
};

} // namespace

TEST(AccountCommandsTest, LoginStoresTheHashOnlyInTheCredentialStoreAndOnlyOnSuccess)
{
    HttpTestServer server;
    CQLTApp app;
    // The server has to be running before this, because its address becomes part of the setting.
    // This settings object carries only the address; the user and hash of each case go to a
    // separate one made in the loop.
    app.GetSettings().SetString("APIURL", server.Url("/api"));
    app.GetSettings().Load();

    const std::string hash = HashOf(kPassword);
    struct Case {
        const char* name;
        HttpTestRoute answer;
        bool ok;
        LoginResult result;
        // The exact texts of the message boxes in order; an empty list demands that none was
        // shown.
        std::vector<std::string> boxes;
        bool stored;
        int calls;
    };
    // The two refusals settle how the message is joined: "Invalid password" gains a full stop
    // before "Code=3", while "Account locked." keeps its single one. The cancelled case is given
    // an answer that would succeed, so only the prompt's result can keep it from logging in.
    const Case cases[] = {
        {"the service refuses", {.body = Fault(3, "Invalid password"), .contentType = "text/xml"}, true,
         LoginResult::Refused, {"Invalid password. Code=3"}, false, 1},
        {"a refusal that ends its own sentence", {.body = Fault(5, "Account locked."), .contentType = "text/xml"}, true,
         LoginResult::Refused, {"Account locked. Code=5"}, false, 1},
        {"transport failure: logged, nothing shown", {.status = 500, .body = "oops"}, true, LoginResult::Failed, {}, false,
         1},
        {"cancelled: nothing sent", {.body = kSuccess, .contentType = "text/xml"}, false, LoginResult::Cancelled, {}, false,
         0},
        {"accepted", {.body = kSuccess, .contentType = "text/xml"}, true, LoginResult::LoggedIn, {}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so a hash stored by one cannot pass for the result of
        // another. It is declared before the two stores that keep files in it and is therefore
        // destroyed after them.
        TempDir dir;
        CConfigStore config((dir / "Quillet.conf").string());
        CCredentialStore credentials((dir / "credentials").string());
        // With the file backend the credentials lie in the case's own directory, where the checks
        // below can read them as text.
        credentials.SetBackend(CCredentialStore::Backend::File);
        CQLTSettings settings(config, credentials);
        server.Serve("/api/xmlrpc.php", c.answer);
        // Clearing the recorded requests lets the expected calls be plain totals, 0 or 1, rather
        // than differences from the case before.
        server.ClearRequests();
        MessageBoxRecorder boxes;
        TypedLogin prompt;
        prompt.ok = c.ok;

        EXPECT_EQ(LoginAccount(prompt, settings), c.result);
        EXPECT_EQ(boxes.Texts(), c.boxes);
        // This check ends the test when it fails, since the block below reads a request that must
        // have arrived.
        ASSERT_EQ(server.Hits("/api/xmlrpc.php"), c.calls);
        if (c.calls) {
            const std::string sent = server.LastRequest("/api/xmlrpc.php").body;
            EXPECT_NE(sent.find(hash), std::string::npos) << "the service receives the hash";
            EXPECT_EQ(sent.find(kPassword), std::string::npos) << "never the password";
        }
        // Without a successful login the user reads as "anonymous" and the credential lookup gives
        // nothing, which value_or turns into the empty text compared on the next line.
        EXPECT_EQ(settings.GetString("QuilletUserID"), c.stored ? "ann" : "anonymous");
        EXPECT_EQ(credentials.Lookup("QuilletPassword").value_or(""), c.stored ? hash : "");
        const std::string configText = ReadFile(config.GetPath());
        EXPECT_EQ(configText.find(hash), std::string::npos) << "the hash stays out of the configuration file";
        EXPECT_EQ(configText.find(kPassword), std::string::npos);
        EXPECT_EQ(ReadFile(credentials.GetFilePath()).find(kPassword), std::string::npos) << "the password is never stored";
    }
    // The log is read once, after all cases have run, so the absence of hash and password covers
    // the accepted login as well as the refused ones.
    const std::string log = ReadFile(GetLogFilePath());
    EXPECT_NE(log.find("Unable to login user \"ann\"."), std::string::npos) << log;
    EXPECT_EQ(log.find(hash), std::string::npos) << "the hash never reaches the log";
    EXPECT_EQ(log.find(kPassword), std::string::npos);
}

TEST(AccountCommandsTest, SynchronizeAsksForTheStoredUsersData)
{
    HttpTestServer server;
    CQLTApp app;
    CQLTSettings& settings = app.GetSettings();
    settings.SetString("APIURL", server.Url("/api"));
    settings.Load();
    // The user and hash are set after Load, directly in the application's settings that are handed
    // to the call.
    settings.SetString("QuilletUserID", "ann");
    settings.SetString("QuilletPassword", HashOf(kPassword));
    server.Serve("/api/xmlrpc.php", {.body = kSuccess, .contentType = "text/xml"});
    EXPECT_TRUE(SynchronizeAccountData(settings));
    CXMLDoc sent;
    sent.LoadXML(server.LastRequest("/api/xmlrpc.php").body);
    EXPECT_EQ(sent.SelectSingleNode("/methodCall/methodName").GetText(), "quillet.get_sync_data");
    std::vector<std::string> params;
    // The text of a param element is that of the value nested in it, so the list can be compared
    // in sending order: user, hash, then the kind of data.
    for (CXMLNode param : sent.SelectNodes("/methodCall/params/param"))
        params.push_back(param.GetText());
    EXPECT_EQ(params, (std::vector<std::string>{"ann", HashOf(kPassword), "OPML"}));

    // An HTTP error comes back as false; it does not leave the function as an exception.
    server.Serve("/api/xmlrpc.php", {.status = 503});
    EXPECT_FALSE(SynchronizeAccountData(settings));
}

TEST(AccountCommandsTest, FeedbackSubjectIsOneEncodedField)
{
    EXPECT_EQ(MakeFeedbackLink("feedback@quillet.invalid", "1.2.3"),
              "mailto:feedback@quillet.invalid?subject=Here%27s%20what%20I%20think%20of%20Quillet%20%28Linux%29%20v1.2.3%3A");
    // A version text cannot add fields of its own to the link.
    EXPECT_EQ(MakeFeedbackLink("f@q.invalid", "1&cc=x@evil.invalid#"),
              "mailto:f@q.invalid?subject=Here%27s%20what%20I%20think%20of%20Quillet%20%28Linux%29%20v1%26cc%3Dx%40evil."
              "invalid%23%3A");
}

TEST(AccountCommandsTest, OnlyWebPagesAreCommentsLinks)
{
    // Only http and https count, in either letter case. An address without a scheme is refused
    // even if it looks like a host name, and so is a local path.
    const std::pair<const char*, bool> cases[] = {
        {"http://site.example/post/1#comments", true},
        {"HTTPS://site.example/c", true},
        {"", false},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"mailto:a@site.example", false},
        {"ftp://site.example/c", false},
        {"site.example/c", false},
    };
    for (const auto& [link, web] : cases)
        EXPECT_EQ(IsWebLink(link), web) << link;
}

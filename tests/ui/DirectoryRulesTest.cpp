// The rules of the pages that talk back: which page's messages count, where the directory's
// navigations go, what a click turns into, and how the sign-in leaves the program.
#include <gtest/gtest.h>

#include "ui/DirectoryRules.h"

namespace {

// The id comes last here although PageClick takes it first, since most cases leave it empty.
// hasHref is separate from href so that a case can tell an empty attribute from a missing one.
PageClick Click(const std::string& className, const std::string& href, bool hasHref = true, const std::string& id = "")
{
    return PageClick{id, className, href, hasHref};
}

} // namespace

// Host and port must both match, the host without regard to case and the port after the scheme's
// default is filled in: https with :443 equals https with none. The path plays no part, so
// /channels is accepted for a directory at /start. The name must be the whole host; finding it in
// a longer host, a path, a query or a data: text is not enough.
TEST(DirectoryRulesTest, MessagesCountOnlyFromThePagesOfTheExpectedHost)
{
    const std::string directory = "https://dir.example.com/start";
    struct Case {
        const char* page;
        bool accepted;
    } cases[] = {
        {"https://dir.example.com/", true},
        {"https://DIR.example.com/channels?x=1", true},
        {"https://dir.example.com:443/a", true},
        {"http://dir.example.com/", false},         // another port (80)
        {"https://dir.example.com:8443/", false},
        {"https://evil.example.com/", false},
        {"https://dir.example.com.evil.test/", false},
        {"https://evil.test/?https://dir.example.com/", false},
        {"https://user@evil.test/dir.example.com", false},
        {"about:blank", false},
        {"file:///tmp/dir.example.com", false},
        {"data:text/html,dir.example.com", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsMessageFromExpectedHost(c.page, directory), c.accepted) << c.page;
    // Loopback with a port, as the tests run it.
    EXPECT_TRUE(IsMessageFromExpectedHost("http://127.0.0.1:4000/dir", "http://127.0.0.1:4000"));
    // The host is the same but port 4001 is not 4000, so the message is refused.
    EXPECT_FALSE(IsMessageFromExpectedHost("http://127.0.0.1:4001/dir", "http://127.0.0.1:4000"));
    // An expected address that cannot be parsed matches no page, even a well-formed one.
    EXPECT_FALSE(IsMessageFromExpectedHost("http://127.0.0.1:4000/", "not a url"));
}

// This rule is looser than the one for messages, as scheme and port are ignored. Names are
// compared as written and not resolved, so localhost counts as another host than 127.0.0.1.
TEST(DirectoryRulesTest, NavigationsStayOnTheDirectoryHostAndOthersOpenOutside)
{
    const std::string directory = "http://127.0.0.1:4000/dir";
    struct Case {
        const char* url;
        // A navigation in a sub-frame is cancelled whatever its address: /frame on the directory's
        // own host would proceed in the top frame, and so would javascript:.
        bool topFrame;
        DirectoryNavigation expected;
    } cases[] = {
        {"http://127.0.0.1:4000/channels", true, DirectoryNavigation::Proceed},
        {"https://127.0.0.1/login.php", true, DirectoryNavigation::Proceed}, // the host alone decides
        {"javascript:void(0)", true, DirectoryNavigation::Proceed},
        {"JavaScript:alert(1)", true, DirectoryNavigation::Proceed},
        {"about:blank", true, DirectoryNavigation::Proceed},
        {"http://localhost:4000/channels", true, DirectoryNavigation::OpenOutside},
        {"https://www.example.org/", true, DirectoryNavigation::OpenOutside},
        {"mailto:someone@example.org", true, DirectoryNavigation::OpenOutside},
        {"file:///etc/passwd", true, DirectoryNavigation::OpenOutside},
        {"http://127.0.0.1:4000/frame", false, DirectoryNavigation::Cancel},
        {"javascript:void(0)", false, DirectoryNavigation::Cancel},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideDirectoryNavigation(c.url, directory, c.topFrame), c.expected) << c.url << " " << c.topFrame;
}

// Three things must hold for an offer: the clicked element's class is subscribe_button or title,
// its parent has an href, and that href is http, https or feed. An empty result means there is
// nothing to offer.
TEST(DirectoryRulesTest, ClicksOnTitlesAndSubscribeButtonsOfferTheirParentsLink)
{
    struct Case {
        PageClick click;
        const char* offered;
    } cases[] = {
        {Click("subscribe_button", "http://feeds.example.com/a.xml"), "http://feeds.example.com/a.xml"},
        {Click("title", "https://feeds.example.com/b.rss"), "https://feeds.example.com/b.rss"},
        {Click("title", "feed://feeds.example.com/c"), "feed://feeds.example.com/c"},
        {Click("queue", "http://feeds.example.com/a.xml"), ""},
        {Click("", "http://feeds.example.com/a.xml"), ""},
        {Click("subscribe_button", "", false), ""},
        {Click("subscribe_button", "", true), ""},
        {Click("subscribe_button", "javascript:alert(1)"), ""},
        {Click("subscribe_button", "file:///home/user/secret.xml"), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DirectorySubscribeURL(c.click), c.offered) << c.click.className << " " << c.click.parentHref;
}

TEST(DirectoryRulesTest, ClickMessagesAreReadFieldByField)
{
    // One PageClick serves all the parses below, so each must overwrite what the last one left.
    // The first sets hasParentHref, and the second message, which has no href field, must clear
    // it.
    PageClick click;
    // The href's own & arrives as %26 and must not end the field: a%3Fx%3D1%26y%3D2 becomes
    // a?x=1&y=2, with y=2 still part of the address.
    ASSERT_TRUE(ParsePageClick("click?id=&class=subscribe_button&href=http%3A%2F%2Ff.example%2Fa%3Fx%3D1%26y%3D2&hashref=1", click));
    EXPECT_EQ(click.className, "subscribe_button");
    EXPECT_EQ(click.parentHref, "http://f.example/a?x=1&y=2");
    EXPECT_TRUE(click.hasParentHref);
    EXPECT_EQ(DirectorySubscribeURL(click), "http://f.example/a?x=1&y=2");

    // An href field without the flag is no attribute: a page cannot slip one in by name alone.
    ASSERT_TRUE(ParsePageClick("click?id=ButtonOK&class=", click));
    EXPECT_EQ(click.id, "ButtonOK");
    EXPECT_FALSE(click.hasParentHref);
    ASSERT_TRUE(ParsePageClick("click?class=title&href=http%3A%2F%2Ff.example%2F", click));
    EXPECT_FALSE(click.hasParentHref);
    EXPECT_EQ(DirectorySubscribeURL(click), "");

    // A message counts only if it begins with "click?" in lower case; the bare word without the
    // question mark is refused too.
    for (const char* other : {"", "click", "hello", "navigate?url=x", "CLICK?id=ButtonOK"})
        EXPECT_FALSE(ParsePageClick(other, click)) << other;
}

// The ids are matched with their exact case, so buttonok closes nothing.
TEST(DirectoryRulesTest, DialogButtonsCloseByTheirIds)
{
    EXPECT_EQ(DecideDialogClick(Click("", "", false, "ButtonOK")), DialogClick::OK);
    EXPECT_EQ(DecideDialogClick(Click("", "", false, "ButtonCancel")), DialogClick::Cancel);
    EXPECT_EQ(DecideDialogClick(Click("", "", false, "buttonok")), DialogClick::None);
    EXPECT_EQ(DecideDialogClick(Click("", "", false, "")), DialogClick::None);
    // The script's selector and DecideDialogClick must name the same two ids; changing one alone
    // would leave a button without effect.
    EXPECT_NE(DialogClickScript().find("#ButtonOK, #ButtonCancel"), std::string::npos);

    struct Case {
        const char* page;
        // With an empty dialog address only about:blank is accepted here. With a real one
        // about:blank is refused, and the host decides while the path may differ.
        const char* dialog;
        bool accepted;
    } cases[] = {
        {"about:blank", "", true},
        {"http://127.0.0.1:4000/x", "", false},
        {"about:blank", "http://127.0.0.1:4000/dialog", false},
        {"http://127.0.0.1:4000/other", "http://127.0.0.1:4000/dialog", true},
        {"http://localhost:4000/dialog", "http://127.0.0.1:4000/dialog", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDialogMessageAccepted(c.page, c.dialog), c.accepted) << c.page << " " << c.dialog;
    // The welcome page needs this id for its button to be read as OK.
    EXPECT_NE(DialogWelcomePage().find("id=\"ButtonOK\""), std::string::npos);
}

TEST(DirectoryRulesTest, TheStoredHashIsPostedOnlyOverHttpsAndOnlyWithAnAccount)
{
    // The cases keep pointers into this string, so it must outlive them and stay unchanged.
    const std::string hash = "0123456789abcdef0123456789abcdef01234567";
    struct Case {
        const char* directory;
        const char* user;
        const char* hash;
        bool posted;
    } cases[] = {
        {"https://dir.example.com", "someone", hash.c_str(), true},
        {"HTTPS://dir.example.com", "someone", hash.c_str(), true},
        {"http://dir.example.com", "someone", hash.c_str(), false},
        {"https://dir.example.com", "anonymous", hash.c_str(), false},
        {"https://dir.example.com", "", hash.c_str(), false},
        {"https://dir.example.com", "someone", "", false},
    };
    for (const Case& c : cases) {
        const std::string login = std::string(c.directory) + "/login.php?sha1";
        DirectoryStart start = MakeDirectoryStart(c.directory, login, c.user, c.hash);
        EXPECT_EQ(start.post, c.posted) << c.directory << " " << c.user;
        // A start that posts goes to the login address with both fields in its body. Any other
        // opens the directory address as given, with an empty body and no login page. The name
        // "anonymous" counts as having no account.
        if (c.posted) {
            EXPECT_EQ(start.url, login);
            EXPECT_EQ(start.body, "username=someone&password=" + hash);
        } else {
            EXPECT_EQ(start.url, c.directory);
            EXPECT_EQ(start.body, "");
            EXPECT_EQ(MakeDirectoryLoginPage(start), "");
        }
    }
}

// An empty url is the sign that nothing is to be opened. It results from a host whose last label
// is "invalid" in any case, a scheme such as ftp, or an address without a scheme.
TEST(DirectoryRulesTest, APlaceholderOrUnusableDirectoryAddressOpensNothing)
{
    const std::string hash = "0123456789abcdef0123456789abcdef01234567";
    for (const char* directory : {"https://service.quillet.invalid", "https://INVALID/", "ftp://dir.example.com",
                                  "dir.example.com", ""}) {
        DirectoryStart start = MakeDirectoryStart(directory, std::string(directory) + "/login.php?sha1", "someone", hash);
        EXPECT_EQ(start.url, "") << directory;
        EXPECT_FALSE(start.post) << directory;
    }
    // Here "invalid" is a middle label, so the address is opened as usual.
    EXPECT_EQ(MakeDirectoryStart("https://dir.invalid.example.com", "", "anonymous", "").url,
              "https://dir.invalid.example.com");
}

TEST(DirectoryRulesTest, TheLoginFormCarriesTheValuesEscaped)
{
    DirectoryStart start = MakeDirectoryStart("https://dir.example.com", "https://dir.example.com/login.php?sha1",
                                              "a&b \"c\" <d>", "h+1");
    // In the form encoding a space becomes +, so a real + has to be written %2b or h+1 would be
    // read back as "h 1". The hex digits are lower case.
    EXPECT_EQ(start.body, "username=a%26b+%22c%22+%3cd%3e&password=h%2b1");
    // The page holds the plain values escaped for HTML, not those of the body, because the browser
    // encodes them itself when the form is submitted. With the body's h%2b1 in the field, h%252b1
    // would be sent.
    std::string page = MakeDirectoryLoginPage(start);
    EXPECT_NE(page.find("method=\"post\""), std::string::npos);
    EXPECT_NE(page.find("action=\"https://dir.example.com/login.php?sha1\""), std::string::npos);
    EXPECT_NE(page.find("name=\"username\" value=\"a&amp;b &quot;c&quot; &lt;d&gt;\""), std::string::npos) << page;
    EXPECT_NE(page.find("name=\"password\" value=\"h+1\""), std::string::npos) << page;
}

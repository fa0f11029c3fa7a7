/*
 * Checks the desktop entry that ties URL schemes to the program: how the executable's path is
 * quoted, what registration writes, and how the entry is removed. The registration steps build on
 * each other in one file below the data folder. Two schemes are added to the same MimeType line,
 * refused requests must leave the text unchanged, and unregistering deletes the file.
 */
#include <gtest/gtest.h>

#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/UrlSchemeHandler.h"
#include "support/TestEnvironment.h"

using quillet::test::ReadFile;

TEST(UrlSchemeHandlerTest, ExecArgumentsAreQuotedForTheDesktopEntry)
{
    // Without the C++ escapes, a quote in the path comes out as two backslashes and a quote, and a
    // single backslash as four. A percent sign is doubled because a single one starts a field code
    // in Exec, such as the %u that registration writes.
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/usr/bin/quillet", "\"/usr/bin/quillet\""},
        {"/opt/My Apps/quillet", "\"/opt/My Apps/quillet\""},
        // Exec quoting escapes " ` $ \ with a backslash, then the string value doubles every backslash.
        {"/a\"b$c`d\\e", "\"/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e\""},
        {"/100%/q", "\"/100%%/q\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CUrlSchemeHandler::QuoteExecArgument(c.path), c.expected) << c.path;
    // A line break would end the Exec line early, so such a path gives an empty result;
    // registering one is refused further down.
    EXPECT_EQ(CUrlSchemeHandler::QuoteExecArgument("/a\nb"), "");
}

TEST(UrlSchemeHandlerTest, RegistrationWritesOneEntryForBothSchemes)
{
    std::string path = CFolders::GetDataHome() + "/applications/quillet-url-handler.desktop";
    EXPECT_EQ(CUrlSchemeHandler::GetDesktopFilePath(), path);
    // The blank in the path makes the Exec check below depend on the quoting.
    const std::string exe = "/opt/Quillet Media/bin/quillet";
    ASSERT_TRUE(CUrlSchemeHandler::Register("feed", exe));
    ASSERT_TRUE(CUrlSchemeHandler::Register("quillet", exe));
    // The MimeType check below expects feed once, so a repeated registration must not add it
    // again.
    ASSERT_TRUE(CUrlSchemeHandler::Register("feed", exe)) << "registering again changes nothing";
    std::string text = ReadFile(path);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=\"/opt/Quillet Media/bin/quillet\" %u\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nMimeType=x-scheme-handler/feed;x-scheme-handler/quillet;\n"), std::string::npos) << text;
    EXPECT_EQ(CUrlSchemeHandler::GetRegisteredSchemes(), (std::vector<std::string>{"feed", "quillet"}));

    // Refused registrations leave the entry as it was.
    EXPECT_FALSE(CUrlSchemeHandler::Register("bad scheme", exe));
    EXPECT_FALSE(CUrlSchemeHandler::Register("other", "/bin/with\nnewline"));
    EXPECT_FALSE(CUrlSchemeHandler::Register("other", "relative/quillet"));
    // The whole text is compared, so a refusal that had already rewritten part of the entry would
    // be noticed.
    EXPECT_EQ(ReadFile(path), text);
    for (const auto& entry : std::filesystem::directory_iterator(CFolders::GetDataHome() + "/applications"))
        EXPECT_EQ(entry.path().filename().string(), "quillet-url-handler.desktop") << "no temporary files stay";

    // Where xdg-mime exists, the entry is the schemes' default handler.
    if (!CProcess::FindProgram("xdg-mime").empty()) {
        std::string defaults = ReadFile(CFolders::GetConfigHome() + "/mimeapps.list");
        EXPECT_NE(defaults.find("x-scheme-handler/feed=quillet-url-handler.desktop"), std::string::npos) << defaults;
        EXPECT_NE(defaults.find("x-scheme-handler/quillet=quillet-url-handler.desktop"), std::string::npos);
    }

    EXPECT_TRUE(CUrlSchemeHandler::Unregister());
    EXPECT_FALSE(std::filesystem::exists(path));
    // With the entry already gone, unregistering still counts as success.
    EXPECT_TRUE(CUrlSchemeHandler::Unregister());
}

/*
 * Builds a small set of MIME files in a temporary folder and checks which entry wins when they
 * disagree. The first test gives the constructor two folders that exist, one that does not, and a
 * mime.types path, then asks for types by extension, extensions by type, and icon names. The
 * second reads the machine's own database, so it passes only where that database knows the
 * extensions it asks for.
 */
#include <gtest/gtest.h>

#include "platform/MimeDatabase.h"
#include "support/TestEnvironment.h"

using quillet::test::TempDir;
using quillet::test::WriteFile;

TEST(MimeDatabaseTest, ReadsGlobsAliasesIconsAndMimeTypes)
{
    TempDir dir;
    // The user's folder comes first and wins ties; a higher weight wins over the order.
    WriteFile(dir / "user/mime/globs2", "# comment\n"
                                        "50:audio/x-user:*.ogg\n"
                                        "40:video/x-low:*.vid\n");
    // Weights 40 and 60 decide .vid for this folder, and the glob's upper case makes no
    // difference. For .ogg both folders say 50, so the user's audio/x-user stays. README*, *.a*b
    // and the malformed line must not disturb the entries around them.
    WriteFile(dir / "system/mime/globs2", "50:audio/ogg:*.ogg\n"
                                          "50:audio/ogg:*.oga\n"
                                          "60:video/x-high:*.VID\n"
                                          "50:text/x-readme:README*\n"
                                          "50:text/x-odd:*.a*b\n"
                                          "bad line\n");
    // The alias stands first and the canonical name second, so audio/mp3 leads to audio/mpeg.
    WriteFile(dir / "system/mime/aliases", "audio/mp3 audio/mpeg\n");
    WriteFile(dir / "system/mime/icons", "audio/ogg:my-ogg-icon\n");
    WriteFile(dir / "system/mime/generic-icons", "audio/ogg:audio-x-generic\naudio/mpeg:audio-x-generic\n");
    WriteFile(dir / "mime.types", "# type exts\n"
                                  "audio/mpeg\t\tmpga mp3\n"
                                  "audio/ogg oga ogx\n"
                                  "application/x-lonely\n");

    CMimeDatabase db({(dir / "user/mime").string(), (dir / "missing").string(), (dir / "system/mime").string()},
                     (dir / "mime.types").string());

    EXPECT_EQ(db.GetTypeOfExtension(".ogg"), "audio/x-user");
    EXPECT_EQ(db.GetTypeOfExtension(".OGA"), "audio/ogg");
    EXPECT_EQ(db.GetTypeOfExtension(".vid"), "video/x-high");
    EXPECT_EQ(db.GetTypeOfExtension(".mp3"), "audio/mpeg"); // from mime.types
    EXPECT_EQ(db.GetTypeOfExtension(".ogx"), "audio/ogg");
    EXPECT_EQ(db.GetTypeOfExtension(".a*b"), "");           // not a simple glob
    EXPECT_EQ(db.GetTypeOfExtension(".unknown"), "");

    EXPECT_EQ(db.GetCanonicalType("audio/mp3"), "audio/mpeg");
    EXPECT_EQ(db.GetCanonicalType("audio/ogg"), "audio/ogg");
    EXPECT_EQ(db.GetExtensionsOfType("audio/mp3"), (std::vector<std::string>{".mpga", ".mp3"}));
    // .ogg stays listed here although a lookup by extension gives audio/x-user. .oga comes from
    // both globs2 and mime.types but appears once.
    EXPECT_EQ(db.GetExtensionsOfType("audio/ogg"), (std::vector<std::string>{".ogg", ".oga", ".ogx"}));
    EXPECT_TRUE(db.GetExtensionsOfType("application/x-lonely").empty());

    EXPECT_EQ(db.GetIconName("audio/ogg"), "my-ogg-icon");
    // The alias is resolved before the icon lookup; audio/mpeg has only a generic icon, while
    // audio/ogg has both kinds and its specific one wins.
    EXPECT_EQ(db.GetIconName("audio/mp3"), "audio-x-generic");
    // With no icon entry, the name is the type with its slash turned into a dash.
    EXPECT_EQ(db.GetIconName("video/x-high"), "video-x-high");
}

TEST(MimeDatabaseTest, SystemDatabaseKnowsCommonMediaTypes)
{
    const CMimeDatabase& db = GetSystemMimeDatabase();
    EXPECT_EQ(db.GetTypeOfExtension(".mp3"), "audio/mpeg");
    EXPECT_EQ(db.GetTypeOfExtension(".torrent"), "application/x-bittorrent");
    EXPECT_EQ(db.GetTypeOfExtension(".flac"), "audio/flac");
}

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>

#include <wx/base64.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/string.h>

#include "platform/AsciiText.h"
#include "platform/ConfigStore.h"
#include "platform/ConfigStoreRoundTrip.h"
#include "support/ScopedLocale.h"
#include "support/TestEnvironment.h"
#include "support/UnwritableFolder.h"

using quillet::test::ReadFile;
using quillet::test::TempDir;

namespace {

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

} // namespace

TEST(ConfigStoreTest, ValuesSurviveReopeningAndTheFileIsPrivate)
{
    TempDir dir;
    std::string path = (dir / "missing/folder/Quillet.conf").string();
    {
        CConfigStore store(path);
        EXPECT_EQ(ModeOf(path), 0600u);
        EXPECT_TRUE(store.WriteInt("Settings", "MaxDownloads", 5));
        EXPECT_TRUE(store.WriteInt("Settings", "Negative", -7));
        EXPECT_TRUE(store.WriteString("Settings", "Folder", "$HOME/Videos"));
        EXPECT_TRUE(store.WriteString("Settings", "Spaced", "  two blanks  "));
        EXPECT_TRUE(store.WriteString("Settings", "Odd", "back\\slash \"quote\" # ; = [x] \xc3\xa9t\xc3\xa9"));
        EXPECT_TRUE(store.WriteString("Settings", "Empty", ""));
        EXPECT_TRUE(store.WriteBinary("Settings", "Blob", {0, 1, 2, 0xff, 0x80, 10, 13, 0}));
        EXPECT_TRUE(store.WriteString("ReportControlLayouts", "FeedItems", "layout"));
    }
    EXPECT_EQ(ModeOf(path), 0600u) << "a rewrite must keep the file private";
    EXPECT_NE(ReadFile(path).find("[Software/Brackwood/Quillet/Settings]"), std::string::npos);

    CConfigStore store(path);
    std::filesystem::remove(path);
    EXPECT_TRUE(store.WriteInt("Settings", "Recreated", 1));
    EXPECT_EQ(ModeOf(path), 0600u) << "a file removed behind the store's back comes back private";
    EXPECT_EQ(store.ReadInt("Settings", "MaxDownloads"), 5);
    EXPECT_EQ(store.ReadInt("Settings", "Negative"), -7);
    EXPECT_EQ(store.ReadString("Settings", "Folder"), "$HOME/Videos");
    EXPECT_EQ(store.ReadString("Settings", "Spaced"), "  two blanks  ");
    EXPECT_EQ(store.ReadString("Settings", "Odd"), "back\\slash \"quote\" # ; = [x] \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(store.ReadString("Settings", "Empty"), "");
    EXPECT_EQ(store.ReadBinary("Settings", "Blob"), (std::vector<uint8_t>{0, 1, 2, 0xff, 0x80, 10, 13, 0}));
    EXPECT_EQ(store.ReadString("ReportControlLayouts", "FeedItems"), "layout");

    EXPECT_FALSE(store.ReadInt("Settings", "Missing"));
    EXPECT_FALSE(store.ReadInt("Settings", "Folder")) << "a text is no integer";
    EXPECT_FALSE(store.ReadString("Other", "MaxDownloads"));
    EXPECT_FALSE(store.WriteString("Settings", "../Escape", "x")) << "a name is one path component";
}

TEST(ConfigStoreTest, SectionsAreListedAndDeleted)
{
    TempDir dir;
    std::string path = (dir / "Quillet.conf").string();
    CConfigStore store(path);
    EXPECT_TRUE(store.GetSections().empty());
    store.WriteInt("Settings", "A", 1);
    store.WriteString("CommandBars", "B", "b");
    store.WriteString("ReportControlLayouts", "C", "c");
    auto sections = store.GetSections();
    std::sort(sections.begin(), sections.end());
    EXPECT_EQ(sections, (std::vector<std::string>{"CommandBars", "ReportControlLayouts", "Settings"}));

    EXPECT_TRUE(store.DeleteValue("Settings", "A"));
    EXPECT_FALSE(store.HasValue("Settings", "A"));
    EXPECT_TRUE(store.DeleteSection("CommandBars"));
    EXPECT_EQ(store.GetSections().size(), 2u);
    EXPECT_TRUE(store.DeleteAllSections());
    EXPECT_TRUE(store.GetSections().empty());

    CConfigStore reopened(path);
    EXPECT_TRUE(reopened.GetSections().empty());
    EXPECT_FALSE(reopened.ReadString("ReportControlLayouts", "C"));
}

TEST(ConfigStoreTest, ManyThreadsWriteAndReadAtOnce)
{
    TempDir dir;
    std::string path = (dir / "Quillet.conf").string();
    CConfigStore store(path);
    constexpr int threads = 8, values = 40;
    std::vector<std::thread> workers;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < values; ++i) {
                std::string key = "K" + std::to_string(t) + "_" + std::to_string(i);
                store.WriteInt("Settings", key, t * 1000 + i);
                store.WriteString("Threads", key, key);
                if (store.ReadInt("Settings", key) != t * 1000 + i || store.ReadString("Threads", key) != key)
                    ++mismatches;
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(mismatches, 0);

    CConfigStore reopened(path);
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < values; ++i) {
            std::string key = "K" + std::to_string(t) + "_" + std::to_string(i);
            ASSERT_EQ(reopened.ReadInt("Settings", key), t * 1000 + i) << key;
            ASSERT_EQ(reopened.ReadString("Threads", key), key);
        }
}

namespace {

// Turns the configuration reader's assertions into test failures for the fixture's life (the
// program's own handler logs them; an unattended reader must never meet one).
class AssertionsFail {
public:
    AssertionsFail() : m_previous(wxSetAssertHandler(&Fail)) {}
    ~AssertionsFail() { wxSetAssertHandler(m_previous); }

private:
    static void Fail(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
    {
        ADD_FAILURE_AT(file.utf8_str().data(), line)
            << "assertion in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " " << msg.utf8_str().data();
    }
    wxAssertHandler_t m_previous;
};

const std::string kSettings = "[Software/Brackwood/Quillet/Settings]\n";

struct SValue {
    std::string section, name;
    std::optional<std::string> value; // nullopt: not there
};

struct SDamagedFile {
    const char* what;
    std::string bytes;
    std::vector<SValue> values;          // what reading it gives
    std::vector<std::string> leftOut;    // the lines the report names ("line 3")
};

std::vector<SDamagedFile> DamagedFiles()
{
    std::string junk;
    for (int i = 0; i < 600; ++i)
        junk += static_cast<char>((i * 7919 + 13) % 256); // every byte value, '=', '[', NUL and CR among them
    const std::string longValue(1 << 20, 'v');
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "a/";
    return {
        {"a value without a name", kSettings + "A=1\n=x\n  = y\nB=2\n",
         {{"Settings", "A", "1"}, {"Settings", "B", "2"}}, {"line 3", "line 4"}},
        {"a section named again after its child",
         kSettings + "A=1\n[Software/Brackwood/Quillet/Settings/Child]\nC=3\n" + kSettings + "B=2\n" +
             "[software/brackwood/quillet/settings]\nD=4\n",
         {{"Settings", "A", "1"}, {"Settings", "B", "2"}, {"Settings", "D", "4"}}, {"line 5", "line 7"}},
        {"binary junk between values", kSettings + "A=1\n" + junk + "\nB=2\n",
         {{"Settings", "A", "1"}, {"Settings", "B", "2"}}, {"line 4"}}, // the junk begins with a CR
        {"a very long line", kSettings + "Long=" + longValue + "\n" + longValue + "\nB=2\n",
         {{"Settings", "Long", longValue}, {"Settings", "B", "2"}}, {"line 3"}},
        {"a section header without its ']'",
         kSettings + "A=1\n[Software/Brackwood/Quillet/ReportControlLayouts\nFeedItems=x\n"
                     "[Software/Brackwood/Quillet/CommandBars]\nBar=2\n",
         {{"Settings", "A", "1"},
          {"Settings", "FeedItems", std::nullopt},
          {"ReportControlLayouts", "FeedItems", std::nullopt},
          {"CommandBars", "Bar", "2"}},
         {"line 3"}},
        {"characters UTF-8 may not hold: above U+10FFFF, a surrogate, an overlong form",
         kSettings + "A=1\nx=\xF4\x90\x80\x80\ny=\xED\xA0\x80\nz=\xC0\xAF\nB=2\n",
         {{"Settings", "A", "1"}, {"Settings", "x", std::nullopt}, {"Settings", "y", std::nullopt},
          {"Settings", "z", std::nullopt}, {"Settings", "B", "2"}},
         {"line 3", "line 4", "line 5"}},
        {"a line longer than a line may hold, refused before it is read",
         kSettings + "A=1\nHuge=" + std::string(20u << 20, 'v') + "\nB=2\n",
         {{"Settings", "A", "1"}, {"Settings", "Huge", std::nullopt}, {"Settings", "B", "2"}},
         {"line 3"}},
        {"a section nested 200000 levels deep",
         kSettings + "A=1\n[" + deep + "]\nDeep=1\n[Software/Brackwood/Quillet/CommandBars]\nBar=2\n",
         {{"Settings", "A", "1"}, {"Settings", "Deep", std::nullopt}, {"CommandBars", "Bar", "2"}},
         {"line 3"}},
        {"text that is not UTF-8",
         kSettings + "VideoFolder=/home/u/Vid\xc3\xa9os\nTitle=caf\xe9\nB=2\n",
         {{"Settings", "VideoFolder", "/home/u/Vid\xc3\xa9os"}, {"Settings", "Title", std::nullopt},
          {"Settings", "B", "2"}},
         {"line 3"}},
    };
}

} // namespace

TEST(ConfigStoreTest, ADamagedFileIsReadAsFarAsItCanBe)
{
    AssertionsFail assertionsFail;
    for (const SDamagedFile& file : DamagedFiles()) {
        SCOPED_TRACE(file.what);
        TempDir dir;
        const std::string path = (dir / "Quillet.conf").string();
        quillet::test::WriteFile(path, file.bytes);
        {
            CConfigStore store(path);
            for (const SValue& v : file.values)
                EXPECT_EQ(store.ReadString(v.section, v.name), v.value) << v.section << "/" << v.name;

            const std::string report = store.GetReadReport();
            EXPECT_NE(report.find(path), std::string::npos) << report;
            for (const std::string& line : file.leftOut)
                EXPECT_NE(report.find(line + ":"), std::string::npos) << line << " in: " << report.substr(0, 400);
            EXPECT_NE(report.find(store.GetDamagedCopyPath()), std::string::npos);
            EXPECT_EQ(ReadFile(store.GetDamagedCopyPath()), file.bytes) << "the file as it was is kept";
            EXPECT_EQ(ModeOf(store.GetDamagedCopyPath()), 0600u);
            EXPECT_TRUE(store.WriteInt("Settings", "Written", 7));
        }
        // What was read stays, written back in a form the next reading takes whole.
        CConfigStore next(path);
        EXPECT_EQ(next.GetReadReport(), "");
        EXPECT_EQ(next.ReadInt("Settings", "Written"), 7);
        for (const SValue& v : file.values)
            EXPECT_EQ(next.ReadString(v.section, v.name), v.value) << v.section << "/" << v.name;
        EXPECT_EQ(ModeOf(path), 0600u);
    }
}

TEST(ConfigStoreTest, AFileReadWholeIsLeftAsItIs)
{
    AssertionsFail assertionsFail;
    TempDir dir;
    const std::string path = (dir / "Quillet.conf").string();
    // Comments, blanks, escapes, a name kept by a backslash, a header with text after it and CRLF.
    const std::string bytes = "; settings\r\n" + kSettings + "A = 1\r\n\r\n# note\nEscaped\\=Name=2\n"
                              "[Software/Brackwood/Quillet/CommandBars] ; bars\nBar=\"  x  \"\n";
    quillet::test::WriteFile(path, bytes);
    CConfigStore store(path);
    EXPECT_EQ(store.GetReadReport(), "");
    EXPECT_EQ(store.ReadInt("Settings", "A"), 1);
    EXPECT_EQ(store.ReadInt("Settings", "Escaped=Name"), 2);
    EXPECT_EQ(store.ReadString("CommandBars", "Bar"), "  x  ");
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_FALSE(std::filesystem::exists(store.GetDamagedCopyPath()));
}

// A section named twice is joined to its first appearance; a name that then stands twice in it keeps
// one line, with the value the configuration reader takes from the damaged file: the last, unless
// the first is marked '!' (which the reader never lets a later line change).
TEST(ConfigStoreTest, ANameTwiceInAJoinedSectionKeepsTheValueTheReaderTakes)
{
    AssertionsFail assertionsFail;
    const struct {
        const char* what;
        std::string bytes;
        int value;
    } cases[] = {
        {"the later value", kSettings + "MaxDownloads=5\n[Software/Brackwood/Quillet/CommandBars]\nBar=1\n" + kSettings +
                                "MaxDownloads=7\n",
         7},
        {"letter case and blanks not told apart",
         kSettings + "maxdownloads = 5\n" + kSettings + "MaxDownloads=6\nMAXDOWNLOADS=7\n", 7},
        {"the first, marked '!'", kSettings + "!MaxDownloads=5\n" + kSettings + "MaxDownloads=7\n", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = (dir / "Quillet.conf").string();
        quillet::test::WriteFile(path, c.bytes);
        {
            CConfigStore store(path);
            EXPECT_NE(store.GetReadReport(), "");
            EXPECT_EQ(store.ReadInt("Settings", "MaxDownloads"), c.value);
        }
        std::string text = ToLowerASCII(ReadFile(path));
        size_t lines = 0;
        for (size_t at = text.find("maxdownloads"); at != std::string::npos; at = text.find("maxdownloads", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << ReadFile(path);
        CConfigStore next(path);
        EXPECT_EQ(next.GetReadReport(), "");
        EXPECT_EQ(next.ReadInt("Settings", "MaxDownloads"), c.value);
    }
}

namespace {

// The copies of a damaged file kept beside it.
std::vector<std::string> CopiesBeside(const std::string& path)
{
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        if (entry.path().filename().string().rfind("Quillet.conf.unreadable", 0) == 0)
            copies.push_back(entry.path().filename().string());
    std::sort(copies.begin(), copies.end());
    return copies;
}

// The damaged file `bytes` is repaired once, reads the same at every later opening, and a save keeps
// its values in place (ConfigStoreRoundTrip.h); in each locale given (which characters are blanks
// and how letters lower differs between them).
void ExpectRepairedOnce(const std::string& bytes, size_t deleted = 0,
                        std::initializer_list<const char*> locales = {"C", "C.UTF-8"}, bool deleteSection = false)
{
    for (const char* name : locales) {
        quillet::test::ScopedLocale locale(name);
        ASSERT_TRUE(locale.Made()) << name;
        TempDir dir;
        EXPECT_EQ(quillet::test::CheckReadTheSameAndSavedInPlace(dir.path(), bytes, deleted, deleteSection), "")
            << "in the locale " << name;
    }
}

} // namespace

// A repaired file reads back at every later opening as the repair read it, and stays as it is.
TEST(ConfigStoreTest, ARepairedFileReadsTheSameAtEveryLaterOpening)
{
    AssertionsFail assertionsFail;
    const std::string bom = "\xEF\xBB\xBF";
    // A section B with k=1, then a header of section A behind each blank given, with k=0 under it.
    auto behind = [](std::initializer_list<const char*> blanks) {
        std::string bytes;
        int n = 0;
        for (const char* blank : blanks) {
            const std::string section = "[Software/Brackwood/Quillet/", number = std::to_string(++n);
            bytes += section + "B" + number + "]\nk=1\n" + blank + section + "A" + number + "]\nk=0\n";
        }
        return bytes;
    };
    const struct {
        const char* what;
        std::string bytes;
        size_t deleted = 0; // the value the save deletes, in the order of their keys
    } cases[] = {
        // The repaired file would begin with the line's mark and be read as the file's own mark.
        {"a line after the first one left out begins with a byte-order mark", "x\n" + bom + "[a=1\nK=v\n"},
        {"a value named like a header behind a byte-order mark",
         "x\n" + bom + "[Software/Brackwood/Quillet/Settings]=1\nK=v\n"},
        {"two byte-order marks", "=x\n" + bom + bom + "[Software/Brackwood/Quillet/Settings]=1\nK=v\n"},
        // ... or the line kept first, after a name met again later was left out.
        {"a byte-order mark on the line first kept", "k=1\n" + bom + "[x=2\nName=abc\nk=3\n\xFF\n"},
        {"a byte-order mark before '=' on the line first kept", "k=2\n" + bom + "=8\nk=3\n\xFF\n"},
        {"the file's own mark and a line's", bom + "x\n" + bom + "A=1\n" + kSettings + "K=v\n"},
        {"a header with no ']' under the file's mark", bom + "[Software/Brackwood/Quillet/S\nK=v\n" + kSettings + "A=1\n"},
        {"a section joined after its child, with CR line ends",
         "[Software/Brackwood/Quillet/S/C]\rA=1\r=x\r[software/brackwood/quillet/S]\rB=2\r"
         "[Software/Brackwood/Quillet/S]\rC=3\r"},
        {"a locked value and a later one in a joined section",
         kSettings + "!A=1\n[Software/Brackwood/Quillet/T]\nA=2\n" + kSettings + "A=3\nB=4"},
        {"a top section named by a header", "A=1\n=x\n[/]\nB=2\n[..]\nA=3\n" + kSettings + "K=v\n"},
        // A blank before a header is the reader's blank in the locale, or a character of a name.
        {"headers behind U+0085, U+00A0, U+2007, U+202F (no blanks to the reader)",
         behind({"\xC2\x85", "\xC2\xA0", "\xE2\x80\x87", "\xE2\x80\xAF"})},
        {"headers behind U+2000, U+3000 (blanks in C.UTF-8 alone), and a tab", behind({"\xE2\x80\x80", "\xE3\x80\x80", "\t"})},
        // A name met again in a section: the reader takes the later value, ignores it after a locked one,
        // and holds a second value of the name for one marked '!' after the first.
        {"a name after the same name locked", kSettings + "!Width=800\nWidth=900\n"},
        {"a name locked after the same name", kSettings + "Width=800\n!Width=900\n"},
        {"a name locked twice", kSettings + "!Width=800\n!width=900\n"},
        {"a name marked twice, then once, then not", kSettings + "!!A=1\n!A=2\nA=3\n"},
        {"a name given twice, deleted", kSettings + "A=1\nA=2\n"},
        // The value deleted is the last of its section, and the line before it no value.
        {"the last value, after a comment, deleted", kSettings + "A=1\n; c\nB=2\n", 1},
        {"the last value, after a line of blanks, deleted", kSettings + "A=1\n \t\nB=2\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRepairedOnce(c.bytes, c.deleted);
    }
}

// A damage met after an earlier one was repaired keeps its copy beside the first, which stays; the
// same damaged file read again (its repair could not be written) makes no second copy.
TEST(ConfigStoreTest, ALaterDamageKeepsItsCopyBesideTheFirst)
{
    AssertionsFail assertionsFail;
    TempDir dir;
    const std::string path = (dir / "Quillet.conf").string();
    const std::string damaged = kSettings + "A=1\n=x\n";
    quillet::test::WriteFile(path, damaged);
    EXPECT_NE(CConfigStore(path).GetReadReport(), "");

    const std::string later = ReadFile(path) + "B=2\nno value\n";
    for (int time = 1; time <= 2; ++time) {
        quillet::test::WriteFile(path, later);
        CConfigStore store(path);
        EXPECT_EQ(store.GetDamagedCopyPath(), path + ".unreadable.2");
        EXPECT_NE(store.GetReadReport().find(path + ".unreadable.2"), std::string::npos) << store.GetReadReport();
        EXPECT_EQ(store.ReadInt("Settings", "A"), 1);
        EXPECT_EQ(store.ReadInt("Settings", "B"), 2);
    }
    EXPECT_EQ(CopiesBeside(path), (std::vector<std::string>{"Quillet.conf.unreadable", "Quillet.conf.unreadable.2"}));
    EXPECT_EQ(ReadFile(path + ".unreadable"), damaged);
    EXPECT_EQ(ReadFile(path + ".unreadable.2"), later);
    EXPECT_EQ(CConfigStore(path).GetReadReport(), "");
}

// The same over many files put together at random from lines of every kind the reading tells apart,
// each with a value or a section of its own deleted, in the two locales by turns.
TEST(ConfigStoreTest, RandomDamagedFilesAreRepairedOnce)
{
    AssertionsFail assertionsFail;
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<std::string> lines = {
        // section headers, whole and broken, some behind characters that are blanks in one locale
        "[Software/Brackwood/Quillet/S]", "[software/brackwood/quillet/s]", "[Software/Brackwood/Quillet/T]",
        "  [Software/Brackwood/Quillet/Settings] ; c", "[/Software//Brackwood/Quillet/S/C/..]",
        "[Software/Brackwood/Quillet/S/C]", "[Software/Brackwood/Quillet/T", "[/]", "[..]", "[]",
        bom + "[Software/Brackwood/Quillet/S]", bom + "[Software/Brackwood/Quillet/T]=1",
        "\xC2\xA0[Software/Brackwood/Quillet/T]", "\xE2\x80\x80[Software/Brackwood/Quillet/S]",
        "\t[Software/Brackwood/Quillet/Settings]",
        // values, whole and broken; names given again, locked, marked twice
        "A=1", "a = 2", "!A=3", "!!A=4", "\\!A=5", "B=\"x y\"", "K=v", "K=\xE2\x80\x80v", "C=caf\xC3\xA9", "A\\=B=4",
        bom + "A=5", bom + "[a=6", "\xC2\xA0" "B=7", "\xE2\x80\x80" "B=8", "=x", " = y", "!=z", "K", "x",
        "x=\xC0\xAF", "C=caf\xE9", std::string("N=\0", 3),
        // blanks, comments and marks
        "", "   ", " \t", "; c", "# c", bom, bom + bom};
    const std::string ends[] = {"\n", "\r\n", "\r"};
    std::mt19937 random(53);
    for (int file = 0; file < 400; ++file) {
        std::string bytes = random() % 4 == 0 ? bom : "";
        const size_t count = 1 + random() % 10;
        for (size_t i = 0; i < count; ++i)
            bytes += lines[random() % lines.size()] + (i + 1 < count || random() % 2 ? ends[random() % 3] : "");
        ExpectRepairedOnce(bytes, random(), {file % 2 ? "C.UTF-8" : "C"}, random() % 2);
        if (HasFailure())
            break; // one file's record is enough
    }
}

// A write is never lost in silence: a value the file could not give back is refused, and a flush
// that fails says why; the next write writes everything held, the earlier values with it. Nothing is
// written over a damaged file before its copy is kept.
TEST(ConfigStoreTest, AFailedWriteIsToldAndTheNextWriteTriesAgain)
{
    AssertionsFail assertionsFail;
    TempDir dir;
    const std::string path = (dir / "Quillet.conf").string();
    const std::string damaged = kSettings + "A=1\nx=\xF4\x90\x80\x80\n";
    quillet::test::WriteFile(path, damaged);
    // The copy's place is taken by a folder: the copy cannot be made.
    std::filesystem::create_directory(path + ".unreadable");
    CConfigStore store(path);
    std::vector<std::string> told;
    store.SetFailureSink([&](const std::string& text, CConfigStore::Failure) { told.push_back(text); });
    EXPECT_EQ(store.ReadInt("Settings", "A"), 1);

    EXPECT_FALSE(store.WriteInt("Settings", "B", 2));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(path), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("Is a directory"), std::string::npos) << told[0];
    EXPECT_EQ(ReadFile(path), damaged) << "the damaged file stays until its copy is made";

    std::filesystem::remove(path + ".unreadable");
    EXPECT_TRUE(store.WriteInt("Settings", "C", 3));
    EXPECT_EQ(ReadFile(store.GetDamagedCopyPath()), damaged);

    // Values the file could not give back.
    EXPECT_FALSE(store.WriteString("Settings", "Bad", "x\xF4\x90\x80\x80"));
    EXPECT_FALSE(store.WriteString("Settings", "Huge", std::string(CConfigStore::kMaxValueBytes + 1, 'v')));
    EXPECT_FALSE(store.WriteBinary("Settings", "HugeBinary", std::vector<uint8_t>(CConfigStore::kMaxValueBytes, 1)));
    ASSERT_EQ(told.size(), 4u);
    for (size_t i = 1; i < told.size(); ++i)
        EXPECT_NE(told[i].find("was not saved"), std::string::npos) << told[i];
    EXPECT_TRUE(store.WriteInt("Settings", "D", 4));

    CConfigStore reopened(path);
    EXPECT_EQ(reopened.GetReadReport(), "");
    for (const auto& [name, value] : {std::pair{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}})
        EXPECT_EQ(reopened.ReadInt("Settings", name), value) << name;
    EXPECT_FALSE(reopened.HasValue("Settings", "Bad"));
    EXPECT_FALSE(reopened.HasValue("Settings", "Huge"));
}

namespace {

// What a store's failure sink heard.
struct STold {
    std::string text;
    CConfigStore::Failure kind;
};

void Listen(CConfigStore& store, std::vector<STold>& told)
{
    store.SetFailureSink([&told](const std::string& text, CConfigStore::Failure kind) { told.push_back({text, kind}); });
}

} // namespace

// Nothing written may damage the file's lines: a value with a NUL once ended its line early, taking
// the next setting's line with it ("A=xB=keep"). Such values and names, and sections named so, are
// refused and told; the settings written next are all read back.
TEST(ConfigStoreTest, NamesAndValuesThatCouldDamageTheFileAreRefused)
{
    AssertionsFail assertionsFail;
    const struct {
        const char* what;
        std::string section, name, value;
    } cases[] = {
        {"a NUL in the value", "Settings", "A", std::string("x\0y", 3)},
        {"a NUL in the name", "Settings", std::string("A\0B", 3), "x"},
        {"a CR in the name", "Settings", "A\rB", "x"},
        {"a LF in the name", "Settings", "A\nB=1\n[Other]\nC", "x"},
        {"'=' in the name", "Settings", "A=B", "x"},
        {"'[' in the name", "Settings", "[A]", "x"},
        {"a blank before the name", "Settings", " A", "x"},
        {"a tab after the name", "Settings", "A\t", "x"},
        {"a no-break space after the name", "Settings", "A\xc2\xa0", "x"},
        {"the locked value's mark before the name", "Settings", "!A", "x"},
        {"a LF in the section", "Settings]\n[Other", "A", "x"},
        {"a CR in the section", "Set\rtings", "A", "x"},
        {"'=' in the section", "Set=tings", "A", "x"},
        {"a blank after the section", "Settings ", "A", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = (dir / "Quillet.conf").string();
        {
            CConfigStore store(path);
            std::vector<STold> told;
            Listen(store, told);
            EXPECT_FALSE(store.WriteString(c.section, c.name, c.value));
            if (c.value == "x") { // the name is refused, whatever its value
                EXPECT_FALSE(store.WriteInt(c.section, c.name, 1));
                EXPECT_FALSE(store.WriteBinary(c.section, c.name, {1, 2}));
            }
            ASSERT_EQ(told.size(), c.value == "x" ? 3u : 1u);
            for (const STold& t : told) {
                EXPECT_EQ(t.kind, CConfigStore::Failure::Refused);
                EXPECT_NE(t.text.find("was not saved"), std::string::npos) << t.text;
            }
            EXPECT_TRUE(store.WriteString("Settings", "B", "keep"));
            EXPECT_TRUE(store.WriteString("Settings", "C", "too"));
        }
        CConfigStore reopened(path);
        EXPECT_EQ(reopened.GetReadReport(), "");
        EXPECT_EQ(reopened.ReadString("Settings", "B"), "keep") << ReadFile(path);
        EXPECT_EQ(reopened.ReadString("Settings", "C"), "too");
        EXPECT_EQ(reopened.GetSections(), std::vector<std::string>{"Settings"}) << ReadFile(path);
        EXPECT_FALSE(reopened.HasValue("Settings", "A"));
    }
}

// A value the file marks '!' is locked: the reader keeps it whatever is written, so a write of
// another value fails and is told; writing the value it holds is no failure. A binary value may be
// empty.
TEST(ConfigStoreTest, ALockedValueRefusesAnotherValueAndAnEmptyBinaryIsAValue)
{
    AssertionsFail assertionsFail;
    TempDir dir;
    const std::string path = (dir / "Quillet.conf").string();
    quillet::test::WriteFile(path, kSettings + "!Width=100\n");
    CConfigStore store(path);
    std::vector<STold> told;
    Listen(store, told);
    EXPECT_FALSE(store.WriteInt("Settings", "Width", 5));
    EXPECT_FALSE(store.WriteString("Settings", "Width", "wide"));
    EXPECT_FALSE(store.WriteBinary("Settings", "Width", {1}));
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0].kind, CConfigStore::Failure::Refused);
    EXPECT_NE(told[0].text.find("Settings/Width"), std::string::npos) << told[0].text;
    EXPECT_NE(told[0].text.find("locks"), std::string::npos) << told[0].text;
    EXPECT_EQ(store.ReadInt("Settings", "Width"), 100);
    EXPECT_TRUE(store.WriteInt("Settings", "Width", 100));
    EXPECT_EQ(told.size(), 3u);

    EXPECT_TRUE(store.WriteBinary("Settings", "Empty", {}));
    EXPECT_EQ(store.ReadBinary("Settings", "Empty"), std::vector<uint8_t>{});
    EXPECT_EQ(CConfigStore(path).ReadBinary("Settings", "Empty"), std::vector<uint8_t>{});
    EXPECT_EQ(CConfigStore(path).ReadInt("Settings", "Width"), 100);
}

// A folder that cannot be written: every save fails and says where and why, and the values stay held;
// the first save that succeeds afterwards writes all of them.
TEST(ConfigStoreTest, SavesThatFailAreToldAndTheNextSaveStoresEverythingHeld)
{
    TempDir dir;
    const std::string folder = (dir / "cfg").string();
    const std::string path = folder + "/Quillet.conf";
    CConfigStore store(path);
    std::vector<STold> told;
    Listen(store, told);
    ASSERT_TRUE(store.WriteInt("Settings", "A", 1));
    quillet::test::UnwritableFolder locked(folder);
    ASSERT_TRUE(locked.Made()) << "the folder could not be made unwritable";
    EXPECT_FALSE(store.WriteInt("Settings", "B", 2)) << locked.How();
    EXPECT_FALSE(store.WriteString("Settings", "C", "three"));
    EXPECT_FALSE(store.WriteInt("Settings", "A", 11));
    EXPECT_FALSE(store.DeleteValue("Settings", "A"));
    ASSERT_EQ(told.size(), 4u);
    const std::string reason = geteuid() == 0 ? "Operation not permitted" : "Permission denied";
    for (const STold& t : told) {
        EXPECT_EQ(t.kind, CConfigStore::Failure::NotSaved);
        EXPECT_NE(t.text.find("[" + path + "]"), std::string::npos) << t.text;
        EXPECT_NE(t.text.find(reason), std::string::npos) << t.text;
    }
    EXPECT_EQ(store.ReadString("Settings", "C"), "three") << "held while the file cannot be written";
    EXPECT_EQ(CConfigStore(path).ReadInt("Settings", "A"), 1) << "the file as it was";
    EXPECT_EQ(std::filesystem::directory_iterator(folder)->path().filename(), "Quillet.conf") << "no temporary left";

    locked.Restore();
    EXPECT_TRUE(store.WriteInt("Settings", "D", 4));
    EXPECT_EQ(told.size(), 4u);
    CConfigStore reopened(path);
    EXPECT_FALSE(reopened.HasValue("Settings", "A"));
    EXPECT_EQ(reopened.ReadInt("Settings", "B"), 2);
    EXPECT_EQ(reopened.ReadString("Settings", "C"), "three");
    EXPECT_EQ(reopened.ReadInt("Settings", "D"), 4);
}

// The writes of one save are held and the file is written once after the last: a save that fails is
// told once, however many values it writes (unchanged ones among them); a value refused among them is
// told apart and fails the save. Another thread's writes meanwhile are saves of their own.
TEST(ConfigStoreTest, WritesSavedTogetherAreOneSave)
{
    TempDir dir;
    const std::string folder = (dir / "cfg").string();
    const std::string path = folder + "/Quillet.conf";
    CConfigStore store(path);
    std::vector<STold> told;
    Listen(store, told);
    ASSERT_TRUE(store.WriteInt("Settings", "A", 1));
    EXPECT_TRUE(store.SaveTogether([&] {
        EXPECT_TRUE(store.WriteInt("Settings", "B", 2));
        EXPECT_TRUE(store.WriteString("Settings", "C", "three"));
        EXPECT_EQ(ReadFile(path).find("B=2"), std::string::npos) << "held until the save";
        EXPECT_TRUE(store.SaveTogether([&] { store.WriteInt("Settings", "D", 4); })) << "a save inside is part of it";
        EXPECT_EQ(ReadFile(path).find("D=4"), std::string::npos);
        std::thread([&] { EXPECT_TRUE(store.WriteInt("Other", "E", 5)); }).join();
        EXPECT_NE(ReadFile(path).find("E=5"), std::string::npos) << "another thread's write is saved at once";
    }));
    CConfigStore written(path);
    EXPECT_EQ(written.ReadInt("Settings", "B"), 2);
    EXPECT_EQ(written.ReadString("Settings", "C"), "three");
    EXPECT_EQ(written.ReadInt("Settings", "D"), 4);
    EXPECT_TRUE(told.empty());

    quillet::test::UnwritableFolder locked(folder);
    ASSERT_TRUE(locked.Made());
    for (int save = 0; save < 2; ++save) {
        EXPECT_FALSE(store.SaveTogether([&] {
            store.WriteInt("Settings", "A", 11);  // changed
            store.WriteInt("Settings", "B", 2);   // as it was
            store.WriteString("Settings", "F", "six");
            store.DeleteValue("Settings", "C");
        }));
        ASSERT_EQ(told.size(), save + 1u) << "one failure a save";
        EXPECT_EQ(told.back().kind, CConfigStore::Failure::NotSaved);
    }
    EXPECT_FALSE(store.SaveTogether([&] {
        EXPECT_FALSE(store.WriteString("Settings", "Bad=Name", "x"));
        store.WriteInt("Settings", "G", 7);
    }));
    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(told[2].kind, CConfigStore::Failure::Refused);
    EXPECT_EQ(told[3].kind, CConfigStore::Failure::NotSaved);
    EXPECT_EQ(CConfigStore(path).ReadInt("Settings", "A"), 1) << "the file as it was";

    // The next save, even of nothing new, stores everything held.
    locked.Restore();
    EXPECT_TRUE(store.SaveTogether([&] { store.WriteInt("Settings", "B", 2); }));
    EXPECT_EQ(told.size(), 4u);
    CConfigStore reopened(path);
    EXPECT_EQ(reopened.ReadInt("Settings", "A"), 11);
    EXPECT_EQ(reopened.ReadString("Settings", "F"), "six");
    EXPECT_FALSE(reopened.HasValue("Settings", "C"));
    EXPECT_EQ(reopened.ReadInt("Settings", "G"), 7);
}

// Long values (a line of megabytes, put in by hand) read as the configuration reader reads them:
// quoted, escaped, locked, binary; a write of another setting leaves their lines as they were; they
// can be replaced and deleted like any other value.
TEST(ConfigStoreTest, LongValuesReadAndWriteLikeShortOnes)
{
    AssertionsFail assertionsFail;
    TempDir dir;
    const std::string path = (dir / "Quillet.conf").string();
    std::string plain, escaped, quoted;
    for (int i = 0; plain.size() < (1u << 20); ++i) {
        const std::string n = std::to_string(i);
        plain += "word" + n + " caf\xC3\xA9 ";
        escaped += "a\\\\b\\tc\\\"" + n; // a\\b\tc\"<n> in the file
        quoted += " x" + n;
    }
    std::string escapedValue;
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\') {
            const char next = escaped[++i];
            escapedValue += next == 't' ? '\t' : next;
        } else {
            escapedValue += escaped[i];
        }
    }
    std::vector<uint8_t> blob(800000);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<uint8_t>(i * 7 + 3);
    const std::string base64 = std::string(wxBase64Encode(blob.data(), blob.size()).utf8_str());
    const std::string longComment = "; " + std::string(200000, 'c');
    const std::string settings = kSettings + "Plain = " + plain + "\n" + longComment + "\nEscaped=" + escaped +
                                 "\nQuoted=\"" + quoted + " \"\n!Locked=" + plain + "\nBlob=" + base64 + "\nShort=1\n";
    const std::string other = "[Software/Brackwood/Quillet/Other]\nGone=" + plain + "\n";
    const std::string bytes = settings + other;
    quillet::test::WriteFile(path, bytes);
    {
        CConfigStore store(path);
        EXPECT_EQ(store.GetReadReport(), "");
        EXPECT_EQ(store.ReadString("Settings", "Plain"), plain);
        EXPECT_EQ(store.ReadString("Settings", "Escaped"), escapedValue);
        EXPECT_EQ(store.ReadString("Settings", "Quoted"), quoted + " ");
        EXPECT_EQ(store.ReadString("Settings", "Locked"), plain);
        EXPECT_EQ(store.ReadBinary("Settings", "Blob"), blob);
        EXPECT_TRUE(store.WriteInt("Settings", "Short", 2));
        // (written with its sections in the reader's order)
        std::string expected = other + settings;
        expected.replace(expected.find("Short=1"), 7, "Short=2");
        EXPECT_TRUE(ReadFile(path) == expected) << "the long lines stay as they were";

        EXPECT_FALSE(store.WriteString("Settings", "Locked", "short")) << "a long locked value stays locked";
        EXPECT_TRUE(store.WriteString("Settings", "Plain", "short"));
        EXPECT_TRUE(store.DeleteValue("Settings", "Escaped"));
        EXPECT_TRUE(store.DeleteSection("Other"));
        EXPECT_EQ(store.ReadString("Settings", "Plain"), "short");
    }
    CConfigStore reopened(path);
    EXPECT_EQ(reopened.GetReadReport(), "");
    EXPECT_EQ(reopened.ReadString("Settings", "Plain"), "short");
    EXPECT_FALSE(reopened.HasValue("Settings", "Escaped"));
    EXPECT_FALSE(reopened.HasValue("Other", "Gone"));
    EXPECT_EQ(reopened.ReadString("Settings", "Quoted"), quoted + " ");
    EXPECT_EQ(reopened.ReadString("Settings", "Locked"), plain);
    EXPECT_EQ(reopened.ReadBinary("Settings", "Blob"), blob);
    EXPECT_EQ(reopened.ReadInt("Settings", "Short"), 2);
    EXPECT_NE(ReadFile(path).find(longComment + "\n"), std::string::npos);
}

// A long value's text is read as the configuration reader itself reads its line: the blanks after
// the '=', quotes, escapes (known, unknown and one at the end), characters of several bytes beside
// them. Each value is a line of more than 64 KB, its ends from the table.
TEST(ConfigStoreTest, LongValuesReadAsTheReaderReadsTheirLine)
{
    AssertionsFail assertionsFail;
    const struct {
        const char* begin;
        const char* end;
    } ends[] = {
        {"", ""},
        {"\"", "\""},
        {"\"", ""},
        {"", "\""},
        {" \t \"quoted", "then a blank after the quote\" "},
        {"\"a \" inside", "and at the end\""},
        {"a \"b\"", "\"c"},
        {"\\n\\r\\t\\\\\\\"", "\\\\\\"},
        {"\\x\\\xC3\xA9\\\xE2\x82\xAC\\\xF0\x9F\x8E\xB5", "unknown escapes\\"},
        {"\xE3\x80\x80 ideographic blank", "\xE2\x80\x83"},
        {"\xC2\xA0no-break blank", "\xC2\xA0"},
        {" = ; # [x]", "$HOME %PATH% ${X}"},
        {"\\", "\\\\"},
    };
    const std::string middle(70000, 'm');
    std::string bytes = kSettings;
    for (size_t i = 0; i < std::size(ends); ++i)
        bytes += "V" + std::to_string(i) + "=" + ends[i].begin + middle + ends[i].end + "\n";
    TempDir dir;
    const std::string path = (dir / "Quillet.conf").string();
    quillet::test::WriteFile(path, bytes);

    wxLogNull quiet;
    wxMemoryInputStream in(bytes.data(), bytes.size());
    wxFileConfig reader(in, wxConvUTF8);
    reader.SetExpandEnvVars(false);
    CConfigStore store(path);
    EXPECT_EQ(store.GetReadReport(), "");
    for (size_t i = 0; i < std::size(ends); ++i) {
        const std::string name = "V" + std::to_string(i);
        wxString expected;
        ASSERT_TRUE(reader.Read("/Software/Brackwood/Quillet/Settings/" + name, &expected)) << name;
        const std::optional<std::string> value = store.ReadString("Settings", name);
        ASSERT_TRUE(value) << name;
        EXPECT_TRUE(*value == std::string(expected.utf8_str()))
            << ends[i].begin << "..." << ends[i].end << " read as " << value->substr(0, 40) << "..."
            << value->substr(value->size() - std::min<size_t>(value->size(), 40));
    }
}

// Every section of a file of many keeps its values: in a file read whole, and in one read as far as it
// can be, where sections named again are joined to their first appearance.
TEST(ConfigStoreTest, ManySectionsKeepTheirValues)
{
    AssertionsFail assertionsFail;
    constexpr int kSections = 5000;
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "a damaged file" : "a file read whole");
        std::string bytes;
        for (int n = 0; n < kSections; ++n) {
            bytes += "[Software/Brackwood/Quillet/S" + std::to_string(n) + "]\nA=" + std::to_string(n) + "\n";
            if (damaged && n % 1000 == 999)
                bytes += "[software/brackwood/quillet/s" + std::to_string(n / 2) + "]\nB=" + std::to_string(n) + "\n";
        }
        if (damaged)
            bytes += "=a value without a name\n";
        TempDir dir;
        const std::string path = (dir / "Quillet.conf").string();
        quillet::test::WriteFile(path, bytes);
        for (int pass = 0; pass < 2; ++pass) { // as read, and as written back
            CConfigStore store(path);
            EXPECT_EQ(store.GetReadReport().empty(), pass == 1 || !damaged) << store.GetReadReport().substr(0, 300);
            EXPECT_EQ(store.GetSections().size(), static_cast<size_t>(kSections));
            for (int n = 0; n < kSections; ++n) {
                const std::string section = "S" + std::to_string(n);
                ASSERT_EQ(store.ReadInt(section, "A"), n) << section;
                const bool joined = damaged && n % 500 == 499 && n < kSections / 2;
                ASSERT_EQ(store.ReadInt(section, "B"), joined ? std::optional<int>(n * 2 + 1) : std::nullopt) << section;
            }
            EXPECT_TRUE(store.WriteInt("S0", "Written", 1));
        }
    }
}

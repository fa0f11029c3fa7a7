#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

#include "platform/ConfigStore.h"
#include "support/TestEnvironment.h"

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

#include "core/SysInfo.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sstream>

using quillet::test::TempDir;
using quillet::test::WriteFile;

TEST(SysInfoTest, CollectsThisMachine)
{
    CSysInfo info;
    info.Collect();
    EXPECT_FALSE(info.GetOSName().empty());
    EXPECT_GT(info.GetOSMajorVersion(), 0u);
    EXPECT_GE(info.GetProcessorCount(), 1);
    EXPECT_GT(info.GetTotalPhysicalMemory(), 0u);
    EXPECT_LE(info.GetAvailablePhysicalMemory(), info.GetTotalPhysicalMemory());
    EXPECT_LE(info.GetProcessorName().size(), 99u);
}

TEST(SysInfoTest, ReportLinesEndInCarriageReturnAlone)
{
    std::string text = "before:";
    GetSystemInformationText(text);
    ASSERT_EQ(text.rfind("before:System Information:\r", 0), 0u);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line, '\r');)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_NE(lines[1].find(" Build "), std::string::npos);
    EXPECT_EQ(lines[2].rfind("WinMajor=", 0), 0u);
    EXPECT_EQ(lines[3].rfind("CPUs: ", 0), 0u);
    EXPECT_EQ(lines[5].rfind("Total size of physical memory=", 0), 0u);
    EXPECT_EQ(lines[7].rfind("IE version: 0.0.0.0", 0), 0u);
    EXPECT_EQ(lines[8].rfind("Admin rights=", 0), 0u);
    EXPECT_EQ(lines[9].rfind("libxml2.so ", 0), 0u);
    EXPECT_EQ(lines[15].rfind("libgstreamer-1.0.so ", 0), 0u);
}

TEST(SysInfoTest, LibraryVersionComesFromTheRealFileName)
{
    TempDir dir;
    WriteFile(dir / "libdemo.so.3.0.11", std::string(1234, 'x'));
    std::filesystem::create_symlink("libdemo.so.3.0.11", dir / "libdemo.so.2");
    std::filesystem::create_symlink("libdemo.so.2", dir / "libdemo.so");
    WriteFile(dir / "libdemo.so.1.5", "old");                 // an older one beside it
    WriteFile(dir / "libdemo.so.9.0-gdb.py", "not a library"); // not a numeric suffix
    WriteFile(dir / "libdemo-extra.so.7.0.0", "other library");

    int v[4] = {-1, -1, -1, -1};
    uint32_t size = 7;
    EXPECT_TRUE(CSysInfo::GetFileVersionIn({dir.path()}, "libdemo.so", v[0], v[1], v[2], v[3], size));
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 11);
    EXPECT_EQ(v[3], 0);
    EXPECT_EQ(size, 1234u);

    EXPECT_FALSE(CSysInfo::GetFileVersionIn({dir.path()}, "libmissing.so", v[0], v[1], v[2], v[3], size));
    EXPECT_EQ(v[0] + v[1] + v[2] + v[3], 0);
    EXPECT_EQ(size, 0u);
}

TEST(SysInfoTest, FindsTheSystemsXmlLibrary)
{
    int v[4];
    uint32_t size = 0;
    ASSERT_TRUE(CSysInfo::GetSystemFileVersion("libxml2.so", v[0], v[1], v[2], v[3], size));
    EXPECT_EQ(v[0], 2);
    EXPECT_GT(size, 0u);
}

// The program started over a database file that the user cannot write (mode 0400 for a user; for
// root, whom the permission bits do not stop, the file's immutable attribute): the start stops with
// one box that names the file, says that it cannot be opened for writing and gives the system's
// reason, answered with the simulated mouse; no error report is offered, no window comes, and the
// file stays as it was. Once the file can be written again the program starts with its data. Input is
// simulated, so this file runs alone.
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/ErrorReport.h"
#include "core/QLTDatabase.h"
#include "platform/Folders.h"
#include "support/MessageBoxInput.h"
#include "support/RunningProgram.h"
#include "support/ScopedProfile.h"
#include "support/SqlExec.h"
#include "support/UnwritableFolder.h"

namespace fs = std::filesystem;
using namespace quillet::test;

TEST(UnwritableDatabaseInput, TheStartStopsWithABoxThatSaysWhyAndOffersNoReport)
{
    ScopedProfile profile;
    {
        RunningProgram first; // the first run makes the database
        ASSERT_TRUE(first.Start());
        ASSERT_TRUE(first.Finish());
        ExecSql(GetThreadDatabase(), "INSERT INTO SyncDevice (DeviceID, DeviceName) VALUES ('player', 'maker')");
    }
    const std::string file = (fs::path(CFolders::GetAppDataFolder()) / CQLTDatabase::kFileName).string();
    const std::string log = (fs::path(CFolders::GetAppDataFolder()) / QLT_LOG_FILE_NAME).string();
    const std::string bytes = ReadFile(file);
    fs::permissions(file, fs::perms::owner_read);
    UnwritableFile locked(file);
    ASSERT_TRUE(locked.Made());
    const int reason = locked.WriteError();
    ASSERT_NE(reason, 0) << "the file can be written in spite of " << locked.How();
    const std::string told = "The database file [" + file + "] cannot be opened for writing: " + std::strerror(reason) + ".";

    {
        MessageBoxClicker boxes(GTK_RESPONSE_OK, "DatabaseNotWritable.png");
        RunningProgram second;
        EXPECT_FALSE(second.Start()) << "the start stops";
        const auto shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), 1u) << "one box, and no error report's question after it";
        EXPECT_EQ(shown[0].text, "Quillet cannot start.\n\n" + told);
        EXPECT_TRUE(shown[0].clicked) << "the box was in front, and its OK answered it";
        EXPECT_EQ(second.Frame(), nullptr) << "no window";
    }
    EXPECT_NE(ReadFile(log).find("QLT::InitInstance: " + told), std::string::npos) << "the log says it too";
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, fs::perms::owner_read) << "the file is left as it was";
    EXPECT_TRUE(ReadFile(file) == bytes);

    locked.Restore();
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    RunningProgram third;
    ASSERT_TRUE(third.Start());
    ASSERT_TRUE(third.Finish());
    EXPECT_EQ(QueryValue<std::string>(GetThreadDatabase(), "SELECT DeviceName FROM SyncDevice WHERE DeviceID = 'player'",
                                      ""),
              "maker");
}

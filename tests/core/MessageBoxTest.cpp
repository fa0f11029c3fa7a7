// Message boxes reach the main window from any thread; without one, the harmless answer is given.
#include <gtest/gtest.h>

#include <thread>

#include "core/MainWindow.h"
#include "core/MainWindowMessages.h"
#include "core/MessageBox.h"
#include "core/ProgramEnd.h"
#include "core/ResourceStrings.h"

namespace {
struct AnsweringSink : IMainWindowSink {
    std::string seenText;
    unsigned seenStyle = 0;
    LRESULT answer = IDYES;
    bool Post(unsigned, WPARAM, LPARAM) override { return true; }
    LRESULT Send(unsigned message, WPARAM, LPARAM lParam) override
    {
        if (message != WM_QLT_MESSAGE_BOX)
            return 0;
        auto* request = reinterpret_cast<const MessageBoxRequest*>(lParam);
        seenText = request->text;
        seenStyle = request->style;
        return answer;
    }
};
} // namespace

TEST(MessageBox, NobodyToAskGivesTheHarmlessAnswer)
{
    SetMainWindowSink(nullptr);
    EXPECT_EQ(ShowMessageBox("note"), IDOK);
    EXPECT_EQ(ShowMessageBox("delete?", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(ShowMessageBox("go on?", MB_OKCANCEL), IDCANCEL);
}

TEST(MessageBox, WorkerThreadAsksTheMainWindow)
{
    auto sink = std::make_shared<AnsweringSink>();
    SetMainWindowSink(sink);
    int answer = 0;
    std::thread worker([&] { answer = ShowMessageBox("Send 2 selected media item(s) to Recycle Bin?", MB_YESNO); });
    worker.join();
    SetMainWindowSink(nullptr);
    EXPECT_EQ(answer, IDYES);
    EXPECT_EQ(sink->seenText, "Send 2 selected media item(s) to Recycle Bin?");
    EXPECT_EQ(sink->seenStyle, static_cast<unsigned>(MB_YESNO));
}

TEST(MessageBox, OnceTheProgramIsEndingNobodyIsAsked)
{
    auto sink = std::make_shared<AnsweringSink>();
    SetMainWindowSink(sink);
    RequestProgramEnd();
    const int ok = ShowMessageBox("note");
    const int yesNo = ShowMessageBox("delete?", MB_YESNO | MB_ICONQUESTION);
    ResetProgramEndForTests();
    SetMainWindowSink(nullptr);
    EXPECT_EQ(ok, IDOK);
    EXPECT_EQ(yesNo, IDNO);
    EXPECT_EQ(sink->seenText, "") << "no box held the end";
}

TEST(ResourceStrings, KnownAndUnknownNumbers)
{
    EXPECT_EQ(LoadResourceString(IDS_REFRESHING_CHANNELS), "Refreshing Channels");
    EXPECT_EQ(LoadResourceString(IDS_SIZE_BYTES), "%.0f Bytes");
    EXPECT_EQ(LoadResourceString(IDS_APP_TITLE), "Quillet");
    EXPECT_EQ(LoadResourceString(1), "");
}

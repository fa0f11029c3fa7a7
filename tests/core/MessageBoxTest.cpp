// Message boxes reach the main window from any thread; without one, the harmless answer is given. A
// batch makes one box of a command's reports.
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
    std::vector<std::string> texts; // every box, in order
    LRESULT answer = IDYES;
    bool Post(unsigned, WPARAM, LPARAM) override { return true; }
    LRESULT Send(unsigned message, WPARAM, LPARAM lParam) override
    {
        if (message != WM_QLT_MESSAGE_BOX)
            return 0;
        auto* request = reinterpret_cast<const MessageBoxRequest*>(lParam);
        seenText = request->text;
        seenStyle = request->style;
        texts.push_back(request->text);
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

TEST(MessageBox, ABatchShowsItsReportsOnceInOneBoxAndAsksQuestionsAtOnce)
{
    auto sink = std::make_shared<AnsweringSink>();
    SetMainWindowSink(sink);
    {
        CMessageBoxBatch batch;
        EXPECT_EQ(ShowMessageBox("Unable to add tags \"a\": refused.", MB_OK | MB_ICONINFORMATION), IDOK);
        EXPECT_EQ(ShowMessageBox("Unable to add tags \"a\": refused.", MB_OK | MB_ICONINFORMATION), IDOK);
        {
            CMessageBoxBatch inner; // hands its texts on
            ShowMessageBox("Unable to add tags \"a\": no such item.", MB_OK | MB_ICONERROR);
            ShowMessageBox("Unable to add tags \"a\": refused.", MB_OK | MB_ICONERROR);
        }
        EXPECT_TRUE(sink->texts.empty()) << "held back while the command runs";
        EXPECT_EQ(ShowMessageBox("Add anyway?", MB_YESNO | MB_ICONQUESTION), IDYES);
        EXPECT_EQ(sink->texts, std::vector<std::string>{"Add anyway?"}) << "a question is asked at once";
        // Another thread's boxes are not this command's.
        std::thread other([] { ShowMessageBox("elsewhere"); });
        other.join();
        EXPECT_EQ(sink->texts.back(), "elsewhere");
        sink->texts.clear();
    }
    EXPECT_EQ(sink->texts,
              std::vector<std::string>{"Unable to add tags \"a\": refused.\nUnable to add tags \"a\": no such item."});
    EXPECT_EQ(sink->seenStyle, static_cast<unsigned>(MB_OK | MB_ICONINFORMATION)) << "the first one's style";

    // A batch with nothing to say shows nothing, and boxes after it show at once again.
    sink->texts.clear();
    { CMessageBoxBatch quiet; }
    ShowMessageBox("after");
    SetMainWindowSink(nullptr);
    EXPECT_EQ(sink->texts, std::vector<std::string>{"after"});
}

// A box is read by whoever sits before the screen: the addresses in it go without their log-in, the
// boxes a batch holds back too.
TEST(MessageBox, ABoxNamesAnAddressWithoutItsUserNameAndPassword)
{
    auto sink = std::make_shared<AnsweringSink>();
    SetMainWindowSink(sink);
    ShowMessageBox("Unable to load channel [http://bob:hunter2@127.0.0.1/feed.xml].", MB_OK | MB_ICONERROR);
    {
        CMessageBoxBatch batch;
        ShowMessageBox("Error opening media file [https://bob:hunter2@127.0.0.1/a.mp4]: Not Found.");
    }
    SetMainWindowSink(nullptr);
    EXPECT_EQ(sink->texts, (std::vector<std::string>{"Unable to load channel [http://127.0.0.1/feed.xml].",
                                                     "Error opening media file [https://127.0.0.1/a.mp4]: Not Found."}));
}

TEST(ResourceStrings, KnownAndUnknownNumbers)
{
    EXPECT_EQ(LoadResourceString(IDS_REFRESHING_CHANNELS), "Refreshing Channels");
    EXPECT_EQ(LoadResourceString(IDS_SIZE_BYTES), "%.0f Bytes");
    EXPECT_EQ(LoadResourceString(IDS_APP_TITLE), "Quillet");
    EXPECT_EQ(LoadResourceString(1), "");
}

// Tools > Cleanup in the started program: the dialog opens with "items older than 15 days", and its
// answers reach the document's clean-up (a read item is removed, the views hear of the purge);
// Cancel changes nothing. The copy-files dialog lists readable names and copies the files into the
// chosen folder, reporting a file it cannot copy and going on with the others.
#include <filesystem>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/propdlg.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "channels/Feed.h"
#include "channels/FeedManager.h"
#include "channels/FeedsDoc.h"
#include "core/MessageBox.h"
#include "platform/Folders.h"
#include "support/MessageBoxAnswers.h"
#include "support/ChildProgram.h"
#include "support/DialogInput.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "support/SqlExec.h"
#include "support/WindowShot.h"
#include "transfers/LibraryItem.h"
#include "ui/gui/dialogs/SmallDialogs.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {


void Press(wxDialog* dialog, int id)
{
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(dialog->FindWindow(id));
    dialog->FindWindow(id)->ProcessWindowEvent(click);
}


int CountHints(const HintRecorderView* view, unsigned hint)
{
    int n = 0;
    for (const auto& h : view->hints)
        n += h.number == hint;
    return n;
}

// A library item of the file `file` in `library`, from the channel `feed`, titled `title`.
std::unique_ptr<CLibraryItem> LibraryItemIn(const TempDir& library, const char* file, const char* feed,
                                            const char* title)
{
    return std::make_unique<CLibraryItem>(nullptr, (library / file).string(), DEFAULT_LIBRARY_NAME,
                                          "http://127.0.0.1/rss", std::string("g-") + file, "", feed, title, "", "", "",
                                          "", CTime());
}

} // namespace

TEST(SmallDialogs, CleanupFromTheToolsMenu)
{
    HttpTestServer server;
    server.Serve("/feed", {.body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>C</title>"
                                   "<link>http://127.0.0.1/</link><description>d</description>"
                                   "<item><title>Read</title><guid>read-1</guid></item>"
                                   "<item><title>Unread</title><guid>unread-1</guid></item></channel></rss>",
                           .contentType = "text/xml"});
    const std::string url = server.Url("/feed");
    WriteFile(fs::path(CFolders::GetAppDataFolder()) / OPML_CHANNELS_FILE,
              "<?xml version=\"1.0\"?><opml><head/><body><outline text=\"C\" xmlUrl=\"" + url + "\"/></body></opml>");
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    HintRecorderView* view = program.AddRecorderView();
    ASSERT_NE(view, nullptr);
    program.Doc()->RefreshFeed(url, 0);
    auto itemFlags = [&](const char* guid) {
        return QueryValue<int>(GetThreadDatabase(), "SELECT Flags FROM Item WHERE FeedURL = ? AND ItemGUID = ?", -1, url,
                               std::string(guid));
    };
    ASSERT_TRUE(PumpUntil([&] { return itemFlags("unread-1") >= 0 && itemFlags("read-1") >= 0; }, 60000));
    ExecSql(GetThreadDatabase(), "UPDATE Item SET Flags = 1 WHERE ItemGUID = ?", std::string("read-1"));
    const int cleanup = program.Frame()->GetMenuBar()->FindMenuItem("Tools", "Cleanup...");
    ASSERT_NE(cleanup, wxNOT_FOUND);

    // Cancel: nothing happens.
    {
        ModalScript<CCleanupDialog> script([](CCleanupDialog* dialog) { Press(dialog, wxID_CANCEL); });
        ASSERT_TRUE(program.Frame()->ProcessCommand(cleanup));
        EXPECT_TRUE(script.Ran());
    }
    EXPECT_EQ(CountHints(view, HINT_LIBRARY_ITEMS_REMOVED), 0);
    EXPECT_EQ(itemFlags("read-1"), 1);

    // The defaults, then "Delete all read items" without an age limit.
    bool defaults = false;
    {
        ModalScript<CCleanupDialog> script([&](CCleanupDialog* dialog) {
            auto* read = dynamic_cast<wxCheckBox*>(dialog->FindWindow(1014));
            auto* viewed = dynamic_cast<wxCheckBox*>(dialog->FindWindow(1015));
            auto* older = dynamic_cast<wxCheckBox*>(dialog->FindWindow(1064));
            auto* days = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(1086));
            defaults = !read->GetValue() && !viewed->GetValue() && older->GetValue() && days->GetValue() == "15" &&
                       days->IsEnabled();
            read->SetValue(true);
            older->SetValue(false);
            Press(dialog, wxID_OK);
        });
        ASSERT_TRUE(program.Frame()->ProcessCommand(cleanup));
        EXPECT_TRUE(script.Ran());
    }
    EXPECT_TRUE(defaults);
    EXPECT_EQ(CountHints(view, HINT_LIBRARY_ITEMS_REMOVED), 1);
    EXPECT_TRUE(itemFlags("read-1") & ITEM_REMOVED);
    EXPECT_FALSE(itemFlags("unread-1") & ITEM_REMOVED);
}

TEST(SmallDialogs, CopyFilesListsReadableNamesAndCopiesThem)
{
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    auto catcher = std::make_shared<MessageBoxAnswers>(GetMainWindowSink(), IDOK);
    SetMainWindowSink(catcher);
    TempDir library, destination;
    WriteFile(library / "0A1B.MP4", "video");
    WriteFile(library / "2C3D.ogg", "audio");
    WriteFile(library / "4E5F.ogg", "more audio");
    WriteFile(destination / "News - Say 'hi'.ogg", "already there");
    WriteFile(destination / "News - Weather.ogg", "already there");
    auto item = [&](const char* file, const char* feed, const char* title) { return LibraryItemIn(library, file, feed, title); };
    auto video = item("0A1B.MP4", "Best Channel", "Show: Part 1/2");
    auto audio = item("2C3D.ogg", "News", "Say \"hi\"");
    auto weather = item("4E5F.ogg", "News", "Weather");
    std::vector<std::string> names;
    {
        ModalScript<CCopyFilesDialog> script([&](CCopyFilesDialog* dialog) {
            names = dialog->GetNames();
            dialog->SetDestination(destination.str());
            Press(dialog, wxID_OK);
        });
        CCopyFilesDialog dialog({video.get(), audio.get(), weather.get()}, program.Frame());
        EXPECT_EQ(dialog.ShowModal(), wxID_OK);
        EXPECT_TRUE(script.Ran());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Best Channel - Show Part 1 2.mp4", "News - Say 'hi'.ogg",
                                                "News - Weather.ogg"}));
    EXPECT_EQ(ReadFile(destination / "Best Channel - Show Part 1 2.mp4"), "video");
    EXPECT_EQ(ReadFile(destination / "News - Say 'hi'.ogg"), "already there");
    // The two files not copied, in one box.
    EXPECT_EQ(catcher->texts, std::vector<std::string>{"Unable to copy file [" + (library / "2C3D.ogg").string() +
                                                       "] to [" + (destination / "News - Say 'hi'.ogg").string() +
                                                       "]: File exists.\nUnable to copy file [" +
                                                       (library / "4E5F.ogg").string() + "] to [" +
                                                       (destination / "News - Weather.ogg").string() +
                                                       "]: File exists."});
    SetMainWindowSink(catcher->Inner());
}

// Long readable names show whole in the copy-files list: its column is wider than each name in the
// list's font with the list's margins, and the list shows the whole column.
TEST(SmallDialogs, CopyFilesShowsLongNamesWhole)
{
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    TempDir library;
    auto item = [&](const char* file, const char* feed, const char* title) { return LibraryItemIn(library, file, feed, title); };
    auto a = item("0A1B.mp4", "The Evening Programme of Long Conversations", "Episode 212 - A Very Long Title Indeed");
    auto b = item("2C3D.ogg", "News", "Short");
    std::vector<std::string> cut;
    int columnWidth = 0, listWidth = 0;
    {
        ModalScript<CCopyFilesDialog> script([&](CCopyFilesDialog* dialog) {
            auto* list = dynamic_cast<wxListCtrl*>(dialog->FindWindow(1071));
            ASSERT_NE(list, nullptr);
            columnWidth = list->GetColumnWidth(0);
            listWidth = list->GetClientSize().GetWidth();
            for (long row = 0; row < list->GetItemCount(); ++row)
                // The list draws a cell's text 4 pixels in from each side of its column.
                if (list->GetTextExtent(list->GetItemText(row)).GetWidth() + 8 > columnWidth)
                    cut.push_back(std::string(list->GetItemText(row).utf8_str()));
            PumpFor(300);
            SaveWindowShot(dialog, "copy-files.png");
            const wxPoint clicked = ClickOn(dialog->FindWindow(wxID_CANCEL));
            if (!PumpUntil([&] { return !dialog->IsModal(); }, 10000)) {
                ADD_FAILURE() << "the click on Cancel did not close the dialog; it went to " << WindowAtText(clicked);
                dialog->EndModal(wxID_ABORT);
            }
        });
        CCopyFilesDialog dialog({a.get(), b.get()}, program.Frame());
        EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
        EXPECT_TRUE(script.Ran());
    }
    EXPECT_EQ(cut, std::vector<std::string>{}) << "column " << columnWidth;
    EXPECT_GE(listWidth, columnWidth) << "the list shows the whole column";
}

// The program told to end (a termination signal, or the tray's Exit) while the user is in a dialog:
// the dialog is cancelled and the program ends once it has closed, with nothing used after its end.
TEST(SmallDialogs, ExitWhileADialogIsOpen)
{
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    CMainFrame* frame = program.Frame();
    const int cleanup = frame->GetMenuBar()->FindMenuItem("Tools", "Cleanup...");
    const int options = frame->GetMenuBar()->FindMenuItem("Tools", "Options...");
    ASSERT_NE(cleanup, wxNOT_FOUND);
    ASSERT_NE(options, wxNOT_FOUND);
    bool exited = false;
    ModalScript<CCleanupDialog> script([&](CCleanupDialog*) {
        frame->Exit();
        exited = true;
    });
    // The clean-up dialog inside the options sheet's loop: both are open when the exit comes.
    ModalScript<wxPropertySheetDialog> inner([&](wxPropertySheetDialog*) { frame->ProcessCommand(cleanup); });
    frame->ProcessCommand(options);
    EXPECT_TRUE(exited);
    EXPECT_TRUE(PumpUntil([] { return CMainFrame::Get() == nullptr; }, 60000)) << "the window goes";
    EXPECT_EQ(CQLTDoc::GetActive(), nullptr);
}

/*
 * Checks the handler in two settings: loaded as a plug-in, where Initialize refuses, and built
 * directly around a recording target. Transcode merely passes the path on, while Synchronize makes
 * a display name from the titles and gives it to the target with the local path. The target's
 * result then decides the outcome.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Plugins/Contract/ComponentLoader.h"
#include "Plugins/Contract/QYText.h"
#include "Plugins/ProgressRecorder.h"
#include "Plugins/QYSync/InfoObjects.h"
#include "Plugins/Tessary/TessaryHandler.h"

namespace fs = std::filesystem;

namespace {

// Notes every file it is offered, even when result is set to a failure, so a test can choose the
// answer and still see the request.
class CRecordingTarget final : public ITessaryTarget {
public:
    HRESULT AddFile(const std::string& path, const std::string& displayName) override
    {
        added.emplace_back(path, displayName);
        return result;
    }
    std::vector<std::pair<std::string, std::string>> added;
    HRESULT result = S_OK;
};

std::string OutputOf(IQYSyncInfo* info)
{
    std::string text;
    QYGetTextUtf8([&](char16_t* b, std::int32_t n) { return info->GetOutputFileName(b, n); }, text);
    return text;
}

// The handler still gives its names after Initialize has failed, so a program can say which device
// is unavailable.
TEST(TessaryHandlerTest, TheLoadedPluginIsNotAvailableHere)
{
    fs::remove(CComponentRegistry::DefaultPath());
    ASSERT_EQ(S_OK, RegisterBundledPlugins(GetProgramPluginFolder()));
    CComponentLoader loader;
    CQYPtr<IQYSyncHandler> handler;
    ASSERT_EQ(S_OK, loader.CreateInstance(CLSID_ITessaryHandler, IID_IQYSyncHandler, handler.ReceiveVoid()));
    EXPECT_EQ(E_NOINTERFACE, handler->Initialize());
    char16_t text[64];
    ASSERT_EQ(S_OK, handler->GetDeviceName(text, 64));
    EXPECT_EQ(u"Apple iTunes", std::u16string(text));
    // Six characters are exactly enough for "Apple" and its terminator.
    ASSERT_EQ(S_OK, handler->GetManufacturer(text, 6));
    EXPECT_EQ(u"Apple", std::u16string(text));
    EXPECT_EQ(E_INVALIDARG, handler->GetManufacturer(text, 0));
    CQYPtr<IQYUnknown> own;
    EXPECT_EQ(S_OK, handler->QueryInterface(IID_IITessaryHandler, own.ReceiveVoid()));
    // Both pointers hold the same handler; if either remained, the module would still be in use
    // and the count below would not be 1.
    handler.Reset();
    own.Reset();
    EXPECT_EQ(1u, loader.FreeUnusedLibraries());
    fs::remove(CComponentRegistry::DefaultPath());
}

TEST(TessaryHandlerTest, TranscodePassesTheFileThroughWithOnlyBeginAndEnd)
{
    // The handler gets a plain pointer to the target, so the target is declared first and outlives
    // it.
    CRecordingTarget target;
    CTessaryHandler handler(&target);
    ASSERT_EQ(S_OK, handler.Initialize());
    CQYPtr<IQYTranscodeInfo> info;
    ASSERT_EQ(S_OK, CQYTranscodeInfo::CreateInstance(IID_IQYTranscodeInfo, info.ReceiveVoid()));
    std::u16string input = u"/media/" + std::u16string(300, u'n') + u".m4a"; // longer than 259 characters
    info->SetInputFileName(input.c_str());
    CQYPtr<CProgressRecorder> progress = CProgressRecorder::New();
    ASSERT_EQ(S_OK, handler.Transcode(info.get(), progress.get()));
    std::u16string output;
    QYGetText([&](char16_t* b, std::int32_t n) { return info->GetOutputFileName(b, n); }, output);
    EXPECT_EQ(input, output);
    EXPECT_EQ((std::vector<std::string>{"Begin 0", "End"}), progress->Calls());
    CQYPtr<IQYTranscodeInfo> kept;
    // This handler does not keep the transcode info: the getter succeeds with a null pointer,
    // although GetSyncInfo does return the last sync info.
    EXPECT_EQ(S_OK, handler.GetTranscodeInfo(kept.Receive()));
    EXPECT_FALSE(kept);
    // Transcode requires a progress sink as well as an info object.
    EXPECT_EQ(E_INVALIDARG, handler.Transcode(info.get(), nullptr));
    EXPECT_EQ(E_INVALIDARG, handler.Transcode(nullptr, progress.get()));
}

TEST(TessaryHandlerTest, SynchronizeNamesTheFileAndHandsTheLocalPathToTheTarget)
{
    CRecordingTarget target;
    CTessaryHandler handler(&target);
    CQYPtr<IQYSyncInfo> info;
    ASSERT_EQ(S_OK, CQYSyncInfo::CreateInstance(IID_IQYSyncInfo, info.ReceiveVoid()));
    // The local path is passed on unchanged and supplies the extension; the rest of the display
    // name comes from the titles. Outer spaces and the colon go, double quotes become single ones
    // and the slash becomes a space.
    info->SetInputFileName(u"/media/abc.mp3");
    info->SetItemTitle(u" Show: \"Live\" ");
    info->SetChannelTitle(u"Radio/One");
    CQYPtr<CProgressRecorder> progress = CProgressRecorder::New();
    ASSERT_EQ(S_OK, handler.Synchronize(info.get(), progress.get()));
    EXPECT_EQ("Show 'Live' (Radio One).mp3", OutputOf(info.get()));
    ASSERT_EQ(1u, target.added.size());
    EXPECT_EQ("/media/abc.mp3", target.added[0].first);
    EXPECT_EQ("Show 'Live' (Radio One).mp3", target.added[0].second);
    EXPECT_EQ((std::vector<std::string>{"Begin 0", "End"}), progress->Calls());
    CQYPtr<IQYSyncInfo> kept;
    EXPECT_EQ(S_OK, handler.GetSyncInfo(kept.Receive()));
    EXPECT_EQ(info.get(), kept.get());

    // The target's refusal is the result; without a target there is nothing to copy to.
    target.result = E_FAIL;
    EXPECT_EQ(E_FAIL, handler.Synchronize(info.get(), progress.get()));
    // Cancel succeeds even on a handler that has no target and no running job.
    CTessaryHandler alone;
    EXPECT_EQ(E_NOINTERFACE, alone.Synchronize(info.get(), nullptr));
    EXPECT_EQ(S_OK, alone.Cancel());
}

} // namespace

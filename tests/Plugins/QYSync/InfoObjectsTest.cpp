/*
 * Checks the two info objects that carry file names, titles, errors and video settings between a
 * program and its sync handlers. The string properties share one buffer rule, so they are put into
 * a table of getter and setter lambdas and run through the same steps. The remaining tests cover
 * the numeric settings, the device name that is accepted but not stored, and the interfaces the
 * objects answer to.
 */
#include <gtest/gtest.h>

#include "Plugins/Contract/QYText.h"
#include "Plugins/QYSync/InfoObjects.h"

namespace {

// Calls the class's own creation function, so neither the registry nor a loader is involved. The
// returned pointer holds the reference.
CQYPtr<IQYTranscodeInfo> NewTranscodeInfo()
{
    CQYPtr<IQYTranscodeInfo> info;
    EXPECT_EQ(S_OK, CQYTranscodeInfo::CreateInstance(IID_IQYTranscodeInfo, info.ReceiveVoid()));
    return info;
}

CQYPtr<IQYSyncInfo> NewSyncInfo()
{
    CQYPtr<IQYSyncInfo> info;
    EXPECT_EQ(S_OK, CQYSyncInfo::CreateInstance(IID_IQYSyncInfo, info.ReceiveVoid()));
    return info;
}

using Getter = std::function<HRESULT(char16_t*, std::int32_t)>;
using Setter = std::function<HRESULT(const char16_t*)>;

// One property under test: a label for failure messages and its two accessors, bound to an object.
struct SStringProperty {
    const char* name;
    Getter get;
    Setter set;
};

// The lambdas capture the raw pointers without adding a reference, so the caller must keep both
// objects alive for as long as it uses the table.
std::vector<SStringProperty> StringProperties(IQYTranscodeInfo* t, IQYSyncInfo* s)
{
    return {
        {"transcode input", [t](char16_t* b, std::int32_t n) { return t->GetInputFileName(b, n); }, [t](const char16_t* v) { return t->SetInputFileName(v); }},
        {"transcode output", [t](char16_t* b, std::int32_t n) { return t->GetOutputFileName(b, n); }, [t](const char16_t* v) { return t->SetOutputFileName(v); }},
        {"transcode channel", [t](char16_t* b, std::int32_t n) { return t->GetChannelTitle(b, n); }, [t](const char16_t* v) { return t->SetChannelTitle(v); }},
        {"transcode item", [t](char16_t* b, std::int32_t n) { return t->GetItemTitle(b, n); }, [t](const char16_t* v) { return t->SetItemTitle(v); }},
        {"transcode error", [t](char16_t* b, std::int32_t n) { return t->GetErrorMessage(b, n); }, [t](const char16_t* v) { return t->SetErrorMessage(v); }},
        {"sync input", [s](char16_t* b, std::int32_t n) { return s->GetInputFileName(b, n); }, [s](const char16_t* v) { return s->SetInputFileName(v); }},
        {"sync output", [s](char16_t* b, std::int32_t n) { return s->GetOutputFileName(b, n); }, [s](const char16_t* v) { return s->SetOutputFileName(v); }},
        {"sync channel", [s](char16_t* b, std::int32_t n) { return s->GetChannelTitle(b, n); }, [s](const char16_t* v) { return s->SetChannelTitle(v); }},
        {"sync item", [s](char16_t* b, std::int32_t n) { return s->GetItemTitle(b, n); }, [s](const char16_t* v) { return s->SetItemTitle(v); }},
        {"sync error", [s](char16_t* b, std::int32_t n) { return s->GetErrorMessage(b, n); }, [s](const char16_t* v) { return s->SetErrorMessage(v); }},
    };
}

TEST(InfoObjectsTest, EveryStringPropertyKeepsTheBufferRule)
{
    CQYPtr<IQYTranscodeInfo> transcode = NewTranscodeInfo();
    CQYPtr<IQYSyncInfo> sync = NewSyncInfo();
    for (const SStringProperty& p : StringProperties(transcode.get(), sync.get())) {
        SCOPED_TRACE(p.name);
        // The '#' filling shows exactly which characters a getter wrote and which it left alone.
        std::u16string buffer(10, u'#');
        // Empty at creation.
        ASSERT_EQ(S_OK, p.get(buffer.data(), 10));
        EXPECT_EQ(u"", std::u16string(buffer.c_str()));

        EXPECT_EQ(E_INVALIDARG, p.set(nullptr));
        ASSERT_EQ(S_OK, p.set(u"sixchr"));
        buffer.assign(10, u'#');
        // Room for four characters takes "six" and the terminator. The cut is not reported as an
        // error, and nothing beyond the terminator is touched.
        EXPECT_EQ(S_OK, p.get(buffer.data(), 4));
        // The length is given explicitly because the literal contains a zero, at which the plain
        // constructor would stop.
        EXPECT_EQ(std::u16string(u"six\0######", 10), buffer);
        buffer.assign(10, u'#');
        // The smallest valid buffer holds the terminator alone.
        EXPECT_EQ(S_OK, p.get(buffer.data(), 1));
        EXPECT_EQ(u'\0', buffer[0]);
        EXPECT_EQ(u'#', buffer[1]);
        buffer.assign(10, u'#');
        // Rejected calls must not write even a terminator, so the filling is compared as a whole
        // afterwards.
        EXPECT_EQ(E_INVALIDARG, p.get(buffer.data(), 0));
        EXPECT_EQ(E_INVALIDARG, p.get(nullptr, 10));
        EXPECT_EQ(std::u16string(10, u'#'), buffer);

        // A path longer than 259 characters comes back whole to a reader that grows its buffer.
        std::u16string longPath = u"/" + std::u16string(600, u'd') + u"/file.mp4";
        ASSERT_EQ(S_OK, p.set(longPath.c_str()));
        std::u16string read;
        // The path has 1 + 600 + 9 = 610 characters. Since a cut text also answers S_OK, the
        // reader cannot go by the result to know that it needs a larger buffer.
        EXPECT_EQ(S_OK, QYGetText(p.get, read));
        EXPECT_EQ(longPath, read);
        // Also proves that neither the property nor the reader keeps remains of the long path.
        ASSERT_EQ(S_OK, p.set(u""));
        EXPECT_EQ(S_OK, QYGetText(p.get, read));
        EXPECT_EQ(u"", read);
    }
}

TEST(InfoObjectsTest, TranscodeNumbersHaveTheirDefaultsAndChecks)
{
    CQYPtr<IQYTranscodeInfo> info = NewTranscodeInfo();
    // Zero differs from the four defaults, so a getter that succeeds without writing would be
    // noticed.
    std::int32_t bitrate = 0, frameRate = 0, width = 0, height = 0;
    EXPECT_EQ(S_OK, info->GetMaxBitrate(&bitrate));
    EXPECT_EQ(S_OK, info->GetFrameRate(&frameRate));
    EXPECT_EQ(S_OK, info->GetVideoSize(&width, &height));
    EXPECT_EQ(780288, bitrate);
    EXPECT_EQ(3000, frameRate);
    EXPECT_EQ(320, width);
    EXPECT_EQ(240, height);

    EXPECT_EQ(E_INVALIDARG, info->GetMaxBitrate(nullptr));
    EXPECT_EQ(E_INVALIDARG, info->GetFrameRate(nullptr));
    EXPECT_EQ(E_INVALIDARG, info->GetVideoSize(nullptr, &height));
    EXPECT_EQ(E_INVALIDARG, info->GetVideoSize(&width, nullptr));

    struct Size {
        std::int32_t width, height;
        HRESULT result;
    };
    // Both dimensions must be positive. The first three sizes are refused and leave 320x240 in
    // place; then 640x480 and 1x1 are stored in turn.
    for (const Size& s : {Size{0, 240, E_INVALIDARG}, Size{320, -1, E_INVALIDARG}, Size{-4, -4, E_INVALIDARG},
                          Size{640, 480, S_OK}, Size{1, 1, S_OK}}) {
        std::int32_t wBefore = 0, hBefore = 0;
        // Read before the call, since a refused size must leave both values as they were, not just
        // the invalid one.
        info->GetVideoSize(&wBefore, &hBefore);
        EXPECT_EQ(s.result, info->SetVideoSize(s.width, s.height));
        info->GetVideoSize(&width, &height);
        EXPECT_EQ(s.result == S_OK ? s.width : wBefore, width);
        EXPECT_EQ(s.result == S_OK ? s.height : hBefore, height);
    }

    // Bit rate and frame rate take any value.
    EXPECT_EQ(S_OK, info->SetMaxBitrate(-5));
    EXPECT_EQ(S_OK, info->SetFrameRate(0));
    info->GetMaxBitrate(&bitrate);
    info->GetFrameRate(&frameRate);
    EXPECT_EQ(-5, bitrate);
    EXPECT_EQ(0, frameRate);
}

// The setter checks for null and then drops the name, and the getter answers S_OK without writing
// to the buffer. A caller that reads the buffer afterwards sees its own earlier contents, so it
// has to initialize it.
TEST(InfoObjectsTest, CanonicalNameIsCheckedButNotKept)
{
    CQYPtr<IQYSyncInfo> info = NewSyncInfo();
    EXPECT_EQ(E_INVALIDARG, info->SetDeviceCanonicalName(nullptr));
    EXPECT_EQ(S_OK, info->SetDeviceCanonicalName(u"mtp:1:2:serial"));
    std::u16string buffer(8, u'#');
    EXPECT_EQ(S_OK, info->GetDeviceCanonicalName(buffer.data(), 8));
    EXPECT_EQ(std::u16string(8, u'#'), buffer);
    EXPECT_EQ(E_INVALIDARG, info->GetDeviceCanonicalName(nullptr, 8));
}

TEST(InfoObjectsTest, ObjectsAnswerOnlyTheirOwnInterface)
{
    CQYPtr<IQYTranscodeInfo> transcode = NewTranscodeInfo();
    CQYPtr<IQYSyncInfo> sync = NewSyncInfo();
    // A non-null start value makes it visible that a refused query clears the pointer; it is not
    // dereferenced.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, transcode->QueryInterface(IID_IQYSyncInfo, &object));
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(E_NOINTERFACE, sync->QueryInterface(IID_IQYTranscodeInfo, &object));
    // A null result pointer is an invalid argument even for an interface the object does support.
    EXPECT_EQ(E_INVALIDARG, sync->QueryInterface(IID_IQYUnknown, nullptr));
    CQYPtr<IQYUnknown> unknown;
    EXPECT_EQ(S_OK, sync->QueryInterface(IID_IQYUnknown, unknown.ReceiveVoid()));
    EXPECT_TRUE(unknown);
}

} // namespace

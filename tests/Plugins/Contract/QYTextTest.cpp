/*
 * Pins down how text and identifiers cross the plug-in interface. QYCopyToBuffer fills a caller's
 * buffer and cuts what does not fit, and QYGetText calls such a getter with growing buffers until
 * the text is whole. QYCopyFromText takes text in, and the remaining helpers convert between UTF-8
 * and UTF-16 and between identifiers and their braced form. The tests share no state.
 */
#include <gtest/gtest.h>

#include "Plugins/Contract/QYGuid.h"
#include "Plugins/Contract/QYText.h"
#include "Plugins/Contract/SyncContract.h"

namespace {

TEST(QYTextTest, GettersFollowTheBufferRule)
{
    struct Case {
        std::u16string text;
        std::int32_t nMaxChars;
        HRESULT result;
        std::u16string written; // what the buffer holds up to its zero; "untouched" when failing
    };
    // The capacity includes the terminating zero: six characters need 7, and with 6 only "abcde"
    // fits. A cut still returns S_OK, so the result alone does not tell a caller that text was
    // lost.
    const Case cases[] = {
        {u"abcdef", 7, S_OK, u"abcdef"},
        {u"abcdef", 100, S_OK, u"abcdef"},
        {u"abcdef", 6, S_OK, u"abcde"},
        {u"abcdef", 4, S_OK, u"abc"},
        {u"abcdef", 1, S_OK, u""},
        {u"", 5, S_OK, u""},
        {u"abcdef", 0, E_INVALIDARG, u"########"},
        {u"abcdef", -3, E_INVALIDARG, u"########"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "nMaxChars " << c.nMaxChars);
        // Only 8 places exist even where the case claims 100. That works because just the text and
        // its zero are written, so the copy must not pad up to the stated capacity.
        std::u16string buffer(8, u'#');
        EXPECT_EQ(c.result, QYCopyToBuffer(c.text, buffer.data(), c.nMaxChars));
        if (QYSucceeded(c.result)) {
            EXPECT_EQ(c.written, std::u16string(buffer.c_str()));
            // Nothing beyond the capacity is written.
            for (size_t i = std::max<std::int32_t>(c.nMaxChars, 0); i < buffer.size(); ++i)
                EXPECT_EQ(u'#', buffer[i]);
        } else {
            EXPECT_EQ(c.written, buffer);
        }
    }
    EXPECT_EQ(E_INVALIDARG, QYCopyToBuffer(u"abc", nullptr, 10));
}

TEST(QYTextTest, SettersCopyTheTextAndRefuseNull)
{
    std::u16string field = u"old";
    EXPECT_EQ(E_INVALIDARG, QYCopyFromText(nullptr, field));
    EXPECT_EQ(u"old", field);
    std::u16string text = u"new text";
    EXPECT_EQ(S_OK, QYCopyFromText(text.c_str(), field));
    // Changing the source afterwards shows that the field holds its own copy.
    text[0] = u'X';
    EXPECT_EQ(u"new text", field);
    EXPECT_EQ(S_OK, QYCopyFromText(u"", field));
    EXPECT_EQ(u"", field);
}

TEST(QYTextTest, ReaderGrowsItsBufferSoNothingIsCut)
{
    // Neighbouring lengths such as 511 and 512 catch a reader that is off by one when judging
    // whether a filled buffer holds the whole text.
    for (size_t length : {size_t(0), size_t(258), size_t(259), size_t(511), size_t(512), size_t(4000), size_t(40000)}) {
        SCOPED_TRACE(length);
        std::u16string text(length, u'p');
        // back() on an empty string is undefined, so length 0 is left out.
        if (length)
            text.back() = u'z';
        int calls = 0;
        std::u16string read;
        HRESULT hr = QYGetText(
            [&](char16_t* buffer, std::int32_t n) {
                ++calls;
                return QYCopyToBuffer(text, buffer, n);
            },
            read);
        EXPECT_EQ(S_OK, hr);
        EXPECT_EQ(text, read);
        EXPECT_GE(calls, 1);
    }
    // A text longer than the largest buffer is refused, never handed on cut.
    std::u16string huge(kQYMaxTextChars + 10, u'x');
    // Filled beforehand, so the check below shows that a refusal empties the result.
    std::u16string read = u"left";
    EXPECT_EQ(QY_E_TEXT_TOO_LONG,
              QYGetText([&](char16_t* b, std::int32_t n) { return QYCopyToBuffer(huge, b, n); }, read));
    EXPECT_TRUE(read.empty());
    // The getter's failure comes back as it is.
    EXPECT_EQ(E_INVALIDARG, QYGetText([](char16_t*, std::int32_t) { return E_INVALIDARG; }, read));
}

TEST(QYTextTest, Utf8AndUtf16RoundTrip)
{
    // The literal is split before "e" because a hex escape takes in every hex digit that follows,
    // and "e" is one.
    const std::string texts[] = {"", "plain", "Gr\xC3\xBC\xC3\x9F" "e", "\xE2\x82\xAC 5", "\xF0\x9F\x8E\xB5 song"};
    for (const std::string& text : texts)
        EXPECT_EQ(text, QYToUtf8(QYToUtf16(text)));
    EXPECT_EQ(u"\U0001F3B5", QYToUtf16("\xF0\x9F\x8E\xB5")); // a surrogate pair
}

TEST(QYTextTest, IdentifiersReadAndWriteInBracedForm)
{
    EXPECT_EQ("{80DDEB31-C5BA-429D-AFA9-0CD78F3680B0}", QYGuidToString(CLSID_PavaneHandler));
    QYGUID parsed{};
    ASSERT_TRUE(QYGuidFromString("{7ebd0766-b87a-4748-ae7c-4466d093d1be}", parsed));
    EXPECT_EQ(DeviceSyncHandlerCategory, parsed);
    // In order: empty, without braces, one digit short, a plus for a hyphen, and a G among the
    // digits.
    for (const char* bad : {"", "7EBD0766-B87A-4748-AE7C-4466D093D1BE", "{7EBD0766-B87A-4748-AE7C-4466D093D1B}",
                            "{7EBD0766+B87A-4748-AE7C-4466D093D1BE}", "{7EBD0766-B87A-4748-AE7C-4466D093D1BG}"})
        EXPECT_FALSE(QYGuidFromString(bad, parsed)) << bad;
    // The failed reads left the earlier value untouched.
    EXPECT_EQ(DeviceSyncHandlerCategory, parsed);
}

} // namespace

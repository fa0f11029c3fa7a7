/*
 * Reads and writes UTF-8 and finds blanks and control characters in it. DecodeOne does all the
 * reading: the strict check, the widening and, through BlankOrControlAt, the trimming and
 * searching step through the text by the byte count it returns. That count is at least one, so
 * their loops move on even over broken bytes. No state is kept between calls.
 */
#include "platform/WideText.h"

#include <cstdint>
#include <cstring>

static_assert(sizeof(wchar_t) == 4, "wide values above U+FFFF must fit");

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The character that starts at text[i] (i < text.size()) into `cp`, and how many bytes it takes into
// `used`. False for a broken sequence: `cp` is then kReplacement and `used` the longest valid prefix
// (at least one byte).
bool DecodeOne(std::string_view text, size_t i, size_t& used, char32_t& cp)
{
    const auto c = static_cast<unsigned char>(text[i]);
    used = 1;
    cp = c;
    if (c < 0x80)
        return true;
    cp = kReplacement;
    // Length of the sequence and the allowed range of its second byte (which rules out overlong
    // forms, surrogates and values above U+10FFFF).
    size_t len = 0;
    // Four lead bytes narrow this range: E0 80 would spell a value below U+0800, F0 80 one below
    // U+10000, ED A0 a surrogate and F4 90 the value U+110000.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t value = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        value = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        value = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return false;
    }
    // An early return leaves in `used` the bytes accepted so far: E2 82 41 gives 2, and the caller
    // goes on at 41. The full E2 82 AC builds 0x2, 0x82, then 0x20AC.
    for (; used < len; ++used) {
        if (i + used >= text.size())
            return false;
        const auto b = static_cast<unsigned char>(text[i + used]);
        const bool inRange = used == 1 ? (b >= lo && b <= hi) : IsContinuation(b);
        if (!inRange)
            return false;
        value = (value << 6) | (b & 0x3F);
    }
    cp = value;
    return true;
}

} // namespace

bool IsValidUtf8(std::string_view text)
{
    size_t used = 0;
    char32_t cp = 0;
    for (size_t i = 0; i < text.size(); i += used) {
        // ASCII eight bytes at a time.
        for (uint64_t word = 0; i + sizeof word <= text.size(); i += sizeof word) {
            std::memcpy(&word, text.data() + i, sizeof word);
            // Some byte of the word is not ASCII: DecodeOne takes one character at i, then the
            // word test is tried again behind it.
            if ((word & 0x8080808080808080u) != 0)
                break;
        }
        // DecodeOne needs i below the size, and the word loop may have just used up the text.
        if (i == text.size())
            break;
        if (!DecodeOne(text, i, used, cp))
            return false;
    }
    return true;
}

std::wstring Utf8ToWide(std::string_view text)
{
    std::wstring out;
    // Enough for any input: four bytes give two units, a shorter character or a broken prefix
    // gives one.
    out.reserve(text.size());
    size_t used = 0;
    for (size_t i = 0; i < text.size(); i += used) {
        char32_t cp = 0;
        DecodeOne(text, i, used, cp);
        if (cp > 0xFFFF) {
            // U+1F600 leaves 0xF600: its upper ten bits 0x3D give 0xD83D, its lower ten bits 0x200
            // give 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
    }
    return out;
}

std::string WideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto cp = static_cast<uint32_t>(text[i]);
        // Joins a high surrogate only with a low one right behind it, which ++i then skips: 0xD83D
        // 0xDE00 gives 0x1F600. Without a partner the next unit is still read by itself.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
            const auto low = static_cast<uint32_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // Must come after the joining: a surrogate that is left here has no partner.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

bool IsBlankOrControl(char32_t c)
{
    if (c <= 0x20 || (c >= 0x7F && c <= 0xA0))
        return true;
    switch (c) {
    case 0x1680:
    case 0x180E:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x2060:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200B;
    }
}

namespace {

// Whether a whole character that is a blank or a control starts at text[i]; its length into `used`.
bool BlankOrControlAt(std::string_view text, size_t i, size_t& used)
{
    char32_t cp = 0;
    return DecodeOne(text, i, used, cp) && IsBlankOrControl(cp);
}

} // namespace

std::string TrimBlanksAndControls(std::string_view text)
{
    size_t begin = 0;
    size_t used = 0;
    while (begin < text.size() && BlankOrControlAt(text, begin, used))
        begin += used;
    // From the end: the last character that is no blank ends the text.
    size_t end = begin;
    // Runs forwards so that each step starts on a character. `used` is set on a false result too,
    // so `end` can pass a broken sequence. For " a b " begin is 1 and end goes to 2, then 4,
    // giving "a b"; a text of blanks alone leaves end at begin, an empty result.
    for (size_t i = begin; i < text.size(); i += used)
        if (!BlankOrControlAt(text, i, used))
            end = i + used;
    return std::string(text.substr(begin, end - begin));
}

bool HoldsBlankOrControl(std::string_view text)
{
    size_t used = 0;
    for (size_t i = 0; i < text.size(); i += used)
        if (BlankOrControlAt(text, i, used))
            return true;
    return false;
}

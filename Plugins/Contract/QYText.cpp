/*
 * Converts text between UTF-8 and UTF-16 and copies it into and out of the buffers used at the
 * plug-in boundary.
 */
#include "Plugins/Contract/QYText.h"

#include <algorithm>

#include "platform/WideText.h"

std::u16string QYToUtf16(std::string_view utf8)
{
    // The wide text keeps UTF-16 units, one per wchar_t.
    std::wstring wide = Utf8ToWide(utf8);
    std::u16string text;
    text.reserve(wide.size());
    for (wchar_t c : wide)
        text.push_back(static_cast<char16_t>(c));
    return text;
}

std::string QYToUtf8(std::u16string_view utf16)
{
    std::wstring wide(utf16.begin(), utf16.end());
    return WideToUtf8(wide);
}

// `text` must not be null and must end with a zero, or the loop reads past it.
size_t QYStrLen(const char16_t* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

HRESULT QYCopyToBuffer(std::u16string_view text, char16_t* buffer, std::int32_t nMaxChars)
{
    if (!buffer || nMaxChars < 1)
        return E_INVALIDARG;
    // A text holding a zero ends there, as its reader would see it.
    size_t length = text.find(u'\0');
    if (length == std::u16string_view::npos)
        length = text.size();
    // With nMaxChars 4, "Hello" gives min(5, 3) = 3, so "Hel" and a zero are written. A cut still
    // returns S_OK; QYGetText notices the full buffer and tries a larger one.
    size_t n = std::min(length, static_cast<size_t>(nMaxChars) - 1);
    for (size_t i = 0; i < n; ++i)
        buffer[i] = text[i];
    buffer[n] = u'\0';
    return S_OK;
}

HRESULT QYCopyFromText(const char16_t* text, std::u16string& field)
{
    if (!text)
        return E_INVALIDARG;
    field.assign(text, QYStrLen(text));
    return S_OK;
}

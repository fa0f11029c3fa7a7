// UTF-16 text at the plug-in boundary: conversion from and to the program's UTF-8, the buffer rule of
// the string getters (QYCopyToBuffer) and a reader that never cuts a text (QYGetText).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Plugins/Contract/QYResult.h"

std::u16string QYToUtf16(std::string_view utf8);
std::string QYToUtf8(std::u16string_view utf16);
// The length of a zero-terminated UTF-16 text.
size_t QYStrLen(const char16_t* text);

// The getters' buffer rule: a null buffer or nMaxChars < 1 gives E_INVALIDARG and leaves the buffer
// untouched; otherwise writes the first min(length, nMaxChars - 1) units and a terminating zero, S_OK.
HRESULT QYCopyToBuffer(std::u16string_view text, char16_t* buffer, std::int32_t nMaxChars);
// The setters' rule: a null text gives E_INVALIDARG; otherwise `field` becomes a copy, S_OK.
HRESULT QYCopyFromText(const char16_t* text, std::u16string& field);

// Starting capacity of QYGetText and its largest one. A path or a title of any length the system
// allows fits below the largest.
constexpr std::int32_t kQYFirstTextChars = 512;
constexpr std::int32_t kQYMaxTextChars = 1 << 16;

// Reads a whole text through a getter of the buffer rule, `get(buffer, nMaxChars)`: the buffer grows
// while the text fills it, so nothing is ever cut. A failure of the getter is returned as is; a text
// that still fills the largest buffer gives QY_E_TEXT_TOO_LONG (and `text` is left empty).
template <class Getter>
HRESULT QYGetText(Getter&& get, std::u16string& text)
{
    text.clear();
    for (std::int32_t capacity = kQYFirstTextChars; capacity <= kQYMaxTextChars; capacity *= 2) {
        std::vector<char16_t> buffer(static_cast<size_t>(capacity) + 1, u'\0');
        HRESULT hr = get(buffer.data(), capacity);
        if (QYFailed(hr))
            return hr;
        buffer[static_cast<size_t>(capacity)] = u'\0';
        size_t length = QYStrLen(buffer.data());
        if (length + 1 < static_cast<size_t>(capacity)) {
            text.assign(buffer.data(), length);
            return hr;
        }
    }
    return QY_E_TEXT_TOO_LONG;
}

// The same, giving UTF-8.
template <class Getter>
HRESULT QYGetTextUtf8(Getter&& get, std::string& text)
{
    std::u16string wide;
    HRESULT hr = QYGetText(std::forward<Getter>(get), wide);
    text = QYToUtf8(wide);
    return hr;
}

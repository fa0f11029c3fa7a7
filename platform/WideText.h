// The program's UTF-8 text: its strict check, and conversion to and from the wide text of the
// full-text index library.
// The library keeps every wchar_t as one 16-bit unit, so characters above U+FFFF travel as UTF-16
// surrogate pairs inside the wide string. Both directions accept any input: bytes that are not UTF-8,
// or wide values that are no Unicode character (a lone surrogate), become U+FFFD.
#pragma once

#include <string>
#include <string_view>

// Whether the bytes are strict UTF-8: no overlong form, no surrogate, nothing above U+10FFFF and no
// sequence cut short. (The toolkit's own conversion lets a value above U+10FFFF through, which it then
// cannot write back.)
bool IsValidUtf8(std::string_view text);

std::wstring Utf8ToWide(std::string_view text);
// Also takes characters above U+FFFF given as one wide value.
std::string WideToUtf8(std::wstring_view text);

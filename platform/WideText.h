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

// Whether the character is a blank or a control character: white space (the ASCII blanks, U+0085,
// U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000), a space of no width
// (U+180E, U+200B, U+2060, U+FEFF) or a control (U+0000-U+001F, U+007F-U+009F).
bool IsBlankOrControl(char32_t c);
// The UTF-8 text without the blanks and control characters at its ends (a broken sequence is no
// blank: it stays).
std::string TrimBlanksAndControls(std::string_view text);
// Whether the UTF-8 text holds a blank or control character anywhere.
bool HoldsBlankOrControl(std::string_view text);

// Repairs of the most common fault of real-world XML (OPML exports, channel documents): a bare "&"
// in a URL or a title ("?a=1&b=2", "Tom & Jerry"). The parser's own recovery drops such an
// ampersand together with the name after it, which corrupts the URL; escaping it first keeps it.
#pragma once

#include <string>
#include <string_view>

// `text` with every "&" that does not begin a predefined entity ("&amp;", "&lt;", "&gt;", "&quot;",
// "&apos;") or a character reference ("&#38;", "&#x26;") written as "&amp;". Meant for a document
// that failed to parse: in a well-formed one, CDATA sections and comments may hold a bare "&" that
// must stay as it is. Bytes of an ASCII-compatible encoding; a text holding a NUL byte (UTF-16 or
// UTF-32) is returned unchanged.
std::string EscapeBareAmpersands(std::string_view text);

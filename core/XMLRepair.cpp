/*
 * Copies the text once from front to back, testing at each "&" whether a complete reference starts
 * there: a reference is copied whole, a lone "&" is expanded.
 */
#include "core/XMLRepair.h"

#include <cctype>

namespace {

// Length of the reference that begins at `at` (the "&"), or 0 when it is not one.
size_t ReferenceLength(std::string_view text, size_t at)
{
    static constexpr std::string_view kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    std::string_view rest = text.substr(at);
    for (std::string_view entity : kEntities)
        if (rest.starts_with(entity))
            return entity.size();
    if (!rest.starts_with("&#"))
        return 0;
    size_t i = 2;
    bool hex = i < rest.size() && rest[i] == 'x';
    if (hex)
        ++i;
    size_t digits = i;
    // The casts matter: a negative char passed to these functions is undefined behaviour.
    while (i < rest.size() && (hex ? std::isxdigit(static_cast<unsigned char>(rest[i]))
                                   : std::isdigit(static_cast<unsigned char>(rest[i]))))
        ++i;
    // Needs a digit and the closing ";", so "&#;" and "&#12" give 0; for "&#x26;" digits is 3, i
    // stops at 5 and the length is 6.
    if (i == digits || i >= rest.size() || rest[i] != ';')
        return 0;
    return i + 1;
}

} // namespace

std::string EscapeBareAmpersands(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        size_t length = ReferenceLength(text, i);
        if (length == 0) {
            out += "&amp;";
        } else {
            out.append(text.substr(i, length));
            // The loop's ++i adds the last step: "&lt;" at 0 sets i to 3, then 4.
            i += length - 1;
        }
    }
    return out;
}

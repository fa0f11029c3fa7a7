/*
 * Gives stored media files readable names for a while and then moves them back. MakeReadablePath
 * cleans the two titles, fits them with the old extension into the byte limit and keeps the
 * folder; CReadableFileNames does the moves and records those that succeeded, so Restore can undo
 * exactly these. Text is handled as UTF-8 bytes, with helpers that keep cuts and filters from
 * splitting a character.
 */
#include "ui/DropFileNames.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "core/FileUtils.h"
#include "transfers/LibraryItem.h"

namespace {

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// The byte length of the UTF-8 character that starts at `at`: what its lead byte announces, as far as
// continuation bytes follow. An ASCII byte, a stray continuation byte or a byte that can lead no
// character counts alone, so a continuation byte after it is never taken for a part of it.
size_t CharLength(const std::string& text, size_t at)
{
    // C3 A9 gives 2, but C3 followed by "a" gives 1, so the "a" is examined by itself. C0, C1 and
    // F5 upwards never start a valid character and keep the length 1.
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t expected = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        expected = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        expected = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        expected = 4;
    size_t end = at + 1;
    while (end < text.size() && end - at < expected && IsContinuationByte(static_cast<unsigned char>(text[end])))
        ++end;
    return end - at;
}

// C0 controls, DEL and the C1 controls (U+0080 to U+009F).
bool IsControl(const std::string& text, size_t at, size_t length)
{
    const auto c = static_cast<unsigned char>(text[at]);
    if (length == 1)
        return c < 0x20 || c == 0x7F;
    // C2 85 is a control, while C2 A0, the no-break space, is not.
    return length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

void TrimBlanks(std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    // The end is trimmed first, so that first still points at the right byte.
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, first);
}

// `text` cut to at most `bytes` bytes, never inside a character.
std::string CutAtCharBoundary(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    // If the first byte left out is a continuation byte, the cut is inside a character. For 61 C3
    // A9 cut at 2, that byte is A9, so end moves back to 1 and only "a" stays.
    while (end > 0 && IsContinuationByte(static_cast<unsigned char>(text[end])))
        --end;
    return text.substr(0, end);
}

} // namespace

std::string CleanFileName(const std::string& text, bool keepDots)
{
    std::string name;
    size_t chars = 0;
    // Dropped characters count towards the limit too, since chars grows on every pass.
    for (size_t at = 0; at < text.size() && chars < MAX_CLEANED_NAME_CHARS; ++chars) {
        const size_t length = CharLength(text, at);
        const char c = text[at];
        if (IsControl(text, at, length) || std::strchr("*:<>?\\|", c) || (c == '.' && !keepDots)) {
            // dropped
        } else if (c == '"') {
            name += '\'';
        } else if (c == '/') {
            name += ' ';
        } else {
            name.append(text, at, length);
        }
        at += length;
    }
    TrimBlanks(name);
    return name;
}

std::string GetBaseNameExtension(const std::string& filePath)
{
    const size_t slash = filePath.rfind('/');
    const std::string name = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = name.substr(dot);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

std::string MakeReadableFileName(const std::string& feedTitle, const std::string& itemTitle,
                                 const std::string& filePath, bool keepDots)
{
    const std::string extension = GetBaseNameExtension(filePath);
    // This also keeps the subtraction below from wrapping around, as the sizes are unsigned. With
    // ".mp3", 255 - 4 leaves 251 bytes for the titles.
    if (extension.size() >= MAX_FILE_NAME_BYTES)
        return {};
    std::string base = CleanFileName(feedTitle + " - " + itemTitle, keepDots);
    base = CutAtCharBoundary(base, MAX_FILE_NAME_BYTES - extension.size());
    // The cut can leave a blank at the end, just before the extension.
    TrimBlanks(base);
    if (base.empty())
        return {};
    std::string name = base + extension;
    // The extension comes from the path and has not been through CleanFileName, so the whole name
    // is tested. The explicit length 2 keeps the NUL in the search set.
    if (name == "." || name == ".." || name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return {};
    return name;
}

std::string MakeReadablePath(const std::string& feedTitle, const std::string& itemTitle, const std::string& filePath)
{
    const std::string name = MakeReadableFileName(feedTitle, itemTitle, filePath);
    if (name.empty())
        return {};
    const size_t slash = filePath.rfind('/');
    return slash == std::string::npos ? name : filePath.substr(0, slash + 1) + name;
}

const std::vector<std::string>& CReadableFileNames::MoveToReadableNames(const std::vector<CLibraryItem*>& items)
{
    std::set<std::string> seen;
    for (CLibraryItem* item : items) {
        const std::string stored = item ? item->GetFileName() : std::string();
        // A path seen before must be skipped: its file may already have been moved, and the stored
        // name would then be offered though nothing is there.
        if (stored.empty() || !seen.insert(stored).second)
            continue;
        const std::string readable = MakeReadablePath(item->GetFeedTitle(), item->GetItemTitle(), stored);
        if (!readable.empty() && readable != stored && MoveFileNoReplace(stored, readable)) {
            m_moves.push_back({stored, readable});
            m_offered.push_back(readable);
        } else {
            m_offered.push_back(stored);
        }
    }
    // This refers to the member list, which Restore and the destructor empty; copy the paths if
    // they are needed longer.
    return m_offered;
}

void CReadableFileNames::Restore()
{
    for (const Move& move : m_moves)
        MoveFileNoReplace(move.readable, move.stored);
    // Clearing the list makes a second Restore, such as the destructor's, do nothing.
    m_moves.clear();
    m_offered.clear();
}

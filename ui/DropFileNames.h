// Readable names for media files dragged out of the program. The library keeps its files under
// names made of hash digits; while they are dragged out, each file carries a name a person can read
// ("<channel title> - <item title>.<ext>") in its own folder, and gets its stored name back after.
//
// Titles come from channels on the network: a readable name never holds "/" or NUL, is never "." or
// "..", and never exceeds the file system's name limit, so a file never leaves its own folder. A
// move never replaces a file that is already there.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CLibraryItem;

// The longest file name (without its folder) that the file systems take, in bytes.
inline constexpr size_t MAX_FILE_NAME_BYTES = 255;
// How many characters of a text the cleaning reads at most.
inline constexpr size_t MAX_CLEANED_NAME_CHARS = 259;

// A text made fit for a file name: of its first MAX_CLEANED_NAME_CHARS characters (UTF-8), control
// characters and * : < > ? \ | are dropped ('.' too unless `keepDots`), '"' becomes an apostrophe
// and '/' a blank; the result is trimmed of blanks at both ends.
std::string CleanFileName(const std::string& text, bool keepDots);

// The extension of a file's own name (the part of the path after its last "/"): from its last dot,
// the dot included, in lower case; empty when the name has no dot. Dots in folder names, and "?"
// or "#" in the name, never count.
std::string GetBaseNameExtension(const std::string& filePath);

// The readable name of a media file: "<channel title> - <item title>" cleaned (dots kept unless
// `keepDots` is false) followed by the extension of the file's own name in lower case, cut at a
// character boundary to MAX_FILE_NAME_BYTES with the extension kept. Empty when no usable name is
// left.
std::string MakeReadableFileName(const std::string& feedTitle, const std::string& itemTitle,
                                 const std::string& filePath, bool keepDots = true);

// The readable name in the file's own folder; empty when there is no usable name.
std::string MakeReadablePath(const std::string& feedTitle, const std::string& itemTitle, const std::string& filePath);

// Gives library items' files their readable names for as long as it lives (or until Restore).
// A file whose readable path already names something, whose move fails, or that has no usable
// readable name keeps its stored name and is offered under it; a file that an earlier item of the
// same list already offered is offered once.
class CReadableFileNames {
public:
    CReadableFileNames() = default;
    CReadableFileNames(const CReadableFileNames&) = delete;
    CReadableFileNames& operator=(const CReadableFileNames&) = delete;
    ~CReadableFileNames() { Restore(); }

    // Moves each item's file (items without a file are left out) and returns the paths to offer, in
    // the items' order.
    const std::vector<std::string>& MoveToReadableNames(const std::vector<CLibraryItem*>& items);
    // Moves every file back to its stored name, in the order they were moved; never replaces a file
    // that has appeared there meanwhile (the moved file then keeps its readable name).
    void Restore();

    const std::vector<std::string>& GetOfferedPaths() const { return m_offered; }

private:
    struct Move {
        std::string stored;
        std::string readable;
    };
    std::vector<Move> m_moves;
    std::vector<std::string> m_offered;
};

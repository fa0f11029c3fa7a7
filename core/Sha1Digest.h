// SHA-1 message digests (FIPS 180-1) and their text forms, and the program's keys: fixed-length
// identifiers made from the SHA-1 of longer texts joined without separators, as 40 upper-case
// hexadecimal digits. Each computation uses its own object; an object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

class CSha1Digest {
public:
    CSha1Digest() { Reset(); }
    ~CSha1Digest();

    // Starts a new message.
    void Reset();
    void Update(const void* data, size_t length);
    void Update(std::string_view text) { Update(text.data(), text.size()); }
    // Finishes the digest and wipes every trace of the message from the object; the digest stays
    // readable until Reset.
    void Final();

    // Appends the digest to `text`: type 0 as 40 upper-case hexadecimal digits, type 1 as the 20 bytes
    // in decimal separated by single blanks; any other type replaces the text with an error text.
    void FormatHash(std::string& text, int reportType = 0) const;
    // The digest as 40 upper-case hexadecimal digits.
    std::string GetHash() const;
    const uint8_t* GetDigest() const { return m_digest; }

private:
    void Transform(const uint8_t block[64]);

    uint32_t m_state[5];
    uint32_t m_count[2]; // bit count, low word first
    uint8_t m_buffer[64];
    uint8_t m_digest[20];
};

// The SHA-1 key of the texts joined without separators.
std::string MakeSha1Key(std::initializer_list<std::string_view> texts);

// Item key (ItemID): channel URL, then the item's GUID.
inline std::string MakeItemID(std::string_view channelURL, std::string_view itemGUID)
{
    return MakeSha1Key({channelURL, itemGUID});
}
// A tag row's ItemID: the tag URL, then the item's GUID.
inline std::string MakeTagItemID(std::string_view tagURL, std::string_view itemGUID)
{
    return MakeSha1Key({tagURL, itemGUID});
}
// Enclosure key (EnclosureID): the item's GUID, then the enclosure URL.
inline std::string MakeEnclosureID(std::string_view itemGUID, std::string_view enclosureURL)
{
    return MakeSha1Key({itemGUID, enclosureURL});
}
// Library key: library name, item GUID, download URL, file path.
inline std::string MakeLibraryKey(std::string_view libraryName, std::string_view itemGUID,
                                  std::string_view downloadURL, std::string_view filePath)
{
    return MakeSha1Key({libraryName, itemGUID, downloadURL, filePath});
}

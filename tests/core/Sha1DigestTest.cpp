/*
 * Compares the digest class with published results and with OpenSSL, then checks its text forms
 * and the keys made from several texts. A digest takes its message through Update, in one piece or
 * many, is closed by Final and is then read with GetHash or FormatHash. Reset readies the same
 * object for another message.
 */
#include "core/Sha1Digest.h"

#include <openssl/sha.h>

#include <gtest/gtest.h>

namespace {

std::string Digest(const std::string& message)
{
    CSha1Digest sha;
    sha.Update(message);
    sha.Final();
    return sha.GetHash();
}

std::string OpenSslHex(const std::string& message)
{
    // OpenSSL serves as an independent reference; its 20 raw bytes become 40 uppercase digits, the
    // form GetHash returns.
    unsigned char md[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(message.data()), message.size(), md);
    std::string hex;
    // Two digits and the terminating zero.
    char part[3];
    for (unsigned char byte : md) {
        std::snprintf(part, sizeof part, "%02X", byte);
        hex += part;
    }
    return hex;
}

} // namespace

TEST(Sha1DigestTest, StandardVectors)
{
    // The empty message hashes padding alone. The 56-byte one leaves no room in its 64-byte block
    // for the padding byte and the 8-byte length, so a second block is needed.
    struct Case {
        std::string message;
        const char* digest;
    } cases[] = {
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Digest(c.message), c.digest) << '"' << c.message << '"';
}

TEST(Sha1DigestTest, MillionAInChunks)
{
    CSha1Digest sha;
    // A thousand bytes are 15 blocks of 64 and 40 bytes over, so most pieces end inside a block
    // and the rest must be carried into the next Update.
    const std::string chunk(1000, 'a');
    for (int i = 0; i < 1000; ++i)
        sha.Update(chunk);
    sha.Final();
    EXPECT_EQ(sha.GetHash(), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
}

// Every length around the padding boundaries, fed whole and in uneven pieces.
TEST(Sha1DigestTest, AnyLengthAndSplitMatchesReference)
{
    for (size_t length = 0; length <= 200; ++length) {
        std::string message;
        // The characters run from 'A' to 'z', and the length shifts the start, so messages of
        // different lengths are not just longer copies. Length 3 gives "DKR".
        for (size_t i = 0; i < length; ++i)
            message += char('A' + (i * 7 + length) % 58);
        const std::string expected = OpenSslHex(message);
        EXPECT_EQ(Digest(message), expected) << length;
        // 63 and 65 lie on either side of the 64-byte block: length 200 by 65 arrives as 65, 65,
        // 65 and 5. Length 0 makes no Update call at all.
        for (size_t step : {1u, 3u, 63u, 65u}) {
            CSha1Digest sha;
            for (size_t at = 0; at < length; at += step)
                sha.Update(message.substr(at, step));
            sha.Final();
            EXPECT_EQ(sha.GetHash(), expected) << length << " by " << step;
        }
    }
}

TEST(Sha1DigestTest, FormatHashTypesAndReset)
{
    CSha1Digest sha;
    sha.Update("abc");
    sha.Final();
    std::string text = "key=";
    // The digest is appended, so the text already there stays in front.
    sha.FormatHash(text, 0);
    EXPECT_EQ(text, "key=A9993E364706816ABA3E25717850C26C9CD0D89D");

    std::string decimal;
    sha.FormatHash(decimal, 1);
    EXPECT_EQ(decimal, "169 153 62 54 71 6 129 106 186 62 37 113 120 80 194 108 156 208 216 157");

    std::string error = "previous";
    // An unknown type replaces the text instead of adding to it.
    sha.FormatHash(error, 2);
    EXPECT_EQ(error, "Error: Unknown report type!");

    sha.Reset();
    sha.Update("abc");
    sha.Final();
    EXPECT_EQ(sha.GetHash(), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST(Sha1DigestTest, KeysHashTheirTextsJoinedInOrder)
{
    const std::string channel = "http://example.com/feed.xml", guid = "urn:item:42",
                      enclosure = "http://example.com/a.mp3", file = "/home/u/Videos/a.mp3";
    struct Case {
        std::string key;
        const char* expected;
    } cases[] = {
        {MakeItemID(channel, guid), "027E3A74932909DEC0E5A00D0A5B339F2CB34C5C"},
        {MakeTagItemID(channel, guid), "027E3A74932909DEC0E5A00D0A5B339F2CB34C5C"},
        {MakeLibraryKey("My Library", guid, enclosure, file), "4F32E19CB367537B660644246D71CAC8562593E3"},
        {MakeEnclosureID(guid, enclosure), "049F1315C7BB7208DFB6492E4433A9D0BB26A366"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key, c.expected);
    // The order of the texts counts: swapping them gives another key.
    EXPECT_NE(MakeEnclosureID(guid, enclosure), MakeEnclosureID(enclosure, guid));
}

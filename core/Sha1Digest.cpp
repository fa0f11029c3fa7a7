/*
 * Computes SHA-1 over a message that arrives in pieces and turns the 20-byte result into text.
 * Update gathers bytes in m_buffer and passes full 64-byte blocks to Transform, which folds them
 * into m_state; Final pads the message, copies the state into m_digest and clears the working
 * data. The state left by Final is no starting point for another message, so Reset must run before
 * the next Update. MakeSha1Key runs the whole sequence on one local object.
 */
#include "core/Sha1Digest.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t Rol(uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

// Clearing that the optimiser may not drop.
void Wipe(void* data, size_t length)
{
    // Writes through a volatile pointer count as observable, so they stay even when the memory is
    // not read again.
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    while (length--)
        *p++ = 0;
}

} // namespace

CSha1Digest::~CSha1Digest()
{
    Wipe(m_buffer, sizeof m_buffer);
}

void CSha1Digest::Reset()
{
    m_state[0] = 0x67452301;
    m_state[1] = 0xEFCDAB89;
    m_state[2] = 0x98BADCFE;
    m_state[3] = 0x10325476;
    m_state[4] = 0xC3D2E1F0;
    m_count[0] = m_count[1] = 0;
    std::memset(m_buffer, 0, sizeof m_buffer);
    std::memset(m_digest, 0, sizeof m_digest);
}

void CSha1Digest::Transform(const uint8_t block[64])
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8
               | uint32_t(block[4 * i + 3]);
    // The 16 words of the block are stretched to 80, each made from four earlier ones: w[16] comes
    // from w[13], w[8], w[2] and w[0].
    for (int i = 16; i < 80; ++i)
        w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t t = Rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = t;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
    Wipe(w, sizeof w);
}

void CSha1Digest::Update(const void* data, size_t length)
{
    const uint8_t* input = static_cast<const uint8_t*>(data);
    size_t used = (m_count[0] >> 3) & 63;
    const uint64_t bits = (uint64_t(m_count[1]) << 32 | m_count[0]) + uint64_t(length) * 8;
    m_count[0] = uint32_t(bits);
    m_count[1] = uint32_t(bits >> 32);

    size_t i = 0;
    if (used + length >= 64) {
        // With 60 bytes waiting and 70 coming in, 4 bytes complete the buffer, 64 are transformed
        // in place and the last 2 start the buffer again.
        i = 64 - used;
        std::memcpy(m_buffer + used, input, i);
        Transform(m_buffer);
        for (; i + 63 < length; i += 64) // whole blocks straight from the input
            Transform(input + i);
        used = 0;
    }
    if (length > i)
        std::memcpy(m_buffer + used, input + i, length - i);
}

void CSha1Digest::Final()
{
    uint8_t count[8];
    // The bit count is saved before the padding, since the Update calls below raise m_count; the
    // high word goes first, each word from its top byte down.
    for (int i = 0; i < 8; ++i)
        count[i] = uint8_t(m_count[i < 4 ? 1 : 0] >> ((3 - (i & 3)) * 8));
    // 0x80, then zeros up to 56 bytes into a block, in one piece.
    uint8_t pad[64] = {0x80};
    const size_t used = (m_count[0] >> 3) & 63;
    // Padding stops 8 bytes short of a block so that the count fills it: 3 bytes used take 53 of
    // padding, while 60 used take 60 and spill into a further block.
    Update(pad, used < 56 ? 56 - used : 120 - used);
    Update(count, 8);
    for (int i = 0; i < 20; ++i)
        m_digest[i] = uint8_t(m_state[i >> 2] >> ((3 - (i & 3)) * 8));

    // Leave nothing of the message behind.
    Wipe(m_buffer, sizeof m_buffer);
    Wipe(m_state, sizeof m_state);
    Wipe(m_count, sizeof m_count);
    Transform(m_buffer);
}

void CSha1Digest::FormatHash(std::string& text, int reportType) const
{
    char part[8];
    if (reportType == 0) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        char hex[2 * sizeof m_digest];
        for (size_t i = 0; i < sizeof m_digest; ++i) {
            hex[2 * i] = kDigits[m_digest[i] >> 4];
            hex[2 * i + 1] = kDigits[m_digest[i] & 15];
        }
        // hex has no terminating zero, so its length is passed.
        text.append(hex, sizeof hex);
    } else if (reportType == 1) {
        for (size_t i = 0; i < sizeof m_digest; ++i) {
            std::snprintf(part, sizeof part, i == 0 ? "%u" : " %u", unsigned(m_digest[i]));
            text += part;
        }
    } else {
        text = "Error: Unknown report type!";
    }
}

std::string CSha1Digest::GetHash() const
{
    std::string text;
    FormatHash(text, 0);
    return text;
}

std::string MakeSha1Key(std::initializer_list<std::string_view> texts)
{
    CSha1Digest sha;
    for (std::string_view text : texts)
        sha.Update(text);
    sha.Final();
    return sha.GetHash();
}

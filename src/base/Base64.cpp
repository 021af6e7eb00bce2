/*
 * Base64 text is encoded and decoded through lookup tables built at compile time. The encoder
 * packs each three bytes into 24 bits and writes them as two character pairs from a 4096-entry
 * table, then pads a final one or two bytes with '='. The decoder maps every character through a
 * 256-entry table and decodes a group of four straight away when all four are ordinary characters;
 * only other groups go through the padding and refusal checks. The std::string, juce::String and
 * MemoryBlock wrappers size their storage from encodedLength or maxDecodedLength and then call the
 * raw pointer functions.
 */
#include "base/Base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace tovrin::base64
{
namespace
{
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Padding sets bit 6 and invalid sets bits 6 and 7, so the single mask 0xc0 in decode separates
// ordinary groups from all others.
constexpr std::uint8_t padding = 64;
constexpr std::uint8_t invalid = 0xff;

constexpr std::array<std::uint8_t, 256> makeDecodeTable()
{
    std::array<std::uint8_t, 256> table {};

    for (auto& entry : table)
        entry = invalid;

    for (std::uint8_t i = 0; i < 64; ++i)
        table[(std::uint8_t) alphabet[i]] = i;

    table[(std::uint8_t) '='] = padding;
    return table;
}

constexpr auto decodeTable = makeDecodeTable();

// Twelve bits map to two characters at once: half the lookups of a per-character table.
struct CharPair
{
    char chars[2];
};

constexpr std::array<CharPair, 4096> makePairTable()
{
    std::array<CharPair, 4096> table {};

    // Entry i holds the character for its high six bits, then the one for its low six; for example
    // i = 65 (000001 000001) gives "BB".
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = { { alphabet[i >> 6], alphabet[i & 63] } };

    return table;
}

constexpr auto pairTable = makePairTable();
} // namespace

void encode (const void* data, size_t numBytes, char* dest) noexcept
{
    const auto* in = static_cast<const std::uint8_t*> (data);
    const auto* pairs = pairTable.data();
    size_t i = 0;

    for (; i + 3 <= numBytes; i += 3, dest += 4)
    {
        // The high twelve bits pick the first pair and the low twelve bits pick the second.
        const auto bits = ((std::uint32_t) in[i] << 16) | ((std::uint32_t) in[i + 1] << 8) | in[i + 2];
        std::memcpy (dest, pairs[bits >> 12].chars, 2);
        std::memcpy (dest + 2, pairs[bits & 0xfff].chars, 2);
    }

    // One leftover byte gives two characters and "==", and two leftover bytes give three
    // characters and "="; for example the byte 0x4d gives bits 0x4d0000, then indices 19 and 16,
    // so "TQ==".
    if (const auto rest = numBytes - i; rest > 0)
    {
        const auto bits = ((std::uint32_t) in[i] << 16) | (rest > 1 ? (std::uint32_t) in[i + 1] << 8 : 0u);
        dest[0] = alphabet[bits >> 18];
        dest[1] = alphabet[(bits >> 12) & 63];
        dest[2] = rest > 1 ? alphabet[(bits >> 6) & 63] : '=';
        dest[3] = '=';
    }
}

void encode (const void* data, size_t numBytes, std::string& out)
{
    out.resize (encodedLength (numBytes));
    encode (data, numBytes, out.data());
}

std::string encodeToStdString (const void* data, size_t numBytes)
{
    std::string text;
    encode (data, numBytes, text);
    return text;
}

juce::String encodeToString (const void* data, size_t numBytes)
{
    const auto length = encodedLength (numBytes);

    if (length == 0)
        return {};

    // A fresh string's storage is its own, and its length is wherever the terminator lands.
    juce::String text;
    text.preallocateBytes (length);
    auto* chars = text.getCharPointer().getAddress();
    encode (data, numBytes, chars);
    chars[length] = 0;
    return text;
}

std::ptrdiff_t decode (const char* text, size_t length, void* dest) noexcept
{
    if (length % 4 != 0)
        return -1;

    const auto* in = reinterpret_cast<const std::uint8_t*> (text);
    const auto* end = in + length;
    auto* out = static_cast<std::uint8_t*> (dest);
    const auto* table = decodeTable.data();

    for (; in != end; in += 4)
    {
        const std::uint32_t a = table[in[0]], b = table[in[1]], c = table[in[2]], d = table[in[3]];

        // Every value is below 64, so there is no padding or invalid character and the group
        // yields three whole bytes.
        if (((a | b | c | d) & 0xc0) == 0)
        {
            const auto bits = (a << 18) | (b << 12) | (c << 6) | d;
            out[0] = (std::uint8_t) (bits >> 16);
            out[1] = (std::uint8_t) (bits >> 8);
            out[2] = (std::uint8_t) bits;
            out += 3;
            continue;
        }

        // Padding may not open a group; an invalid character is refused anywhere.
        if (a >= padding || b >= padding || c == invalid || d == invalid)
            return -1;

        *out++ = (std::uint8_t) ((a << 2) | (b >> 4));

        // When the third character is padding the group yields one byte, and d only has to be a
        // valid character.
        if (c != padding)
        {
            *out++ = (std::uint8_t) ((b << 4) | (c >> 2));

            if (d != padding)
                *out++ = (std::uint8_t) ((c << 6) | d);
        }
    }

    return out - static_cast<std::uint8_t*> (dest);
}

bool decode (const char* text, size_t length, juce::MemoryBlock& out)
{
    // Storage is sized for the longest possible result and then shrunk to the bytes actually
    // written, so padded groups leave no stale tail.
    out.setSize (maxDecodedLength (length), false);
    const auto written = decode (text, length, out.getData());

    if (written < 0)
    {
        out.reset();
        return false;
    }

    out.setSize ((size_t) written, false);
    return true;
}

bool decode (const juce::String& text, juce::MemoryBlock& out)
{
    // The stored text is UTF-8 already: its bytes are counted by the library's own scan.
    const auto* utf8 = text.toRawUTF8();
    return decode (utf8, std::strlen (utf8), out);
}
} // namespace tovrin::base64

#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

/** Standard Base64 (A-Z a-z 0-9 + /, '=' padding), table-driven, for texts that carry audio
    between the page and the plug-in. Any thread; pure functions, no shared state.

    The decoder accepts exactly the texts juce::Base64::convertFromBase64 accepts and yields the
    same bytes: whole groups of four characters, no whitespace, '=' only in a group's last two
    places (a group whose third character is '=' gives one byte, whatever valid character follows;
    padded groups may sit anywhere, and the unused low bits are ignored). */
namespace tovrin::base64
{
/** The number of characters encode() writes for this many bytes. */
constexpr size_t encodedLength (size_t numBytes) noexcept { return (numBytes + 2) / 3 * 4; }

/** The most bytes a text of this many characters decodes to. */
constexpr size_t maxDecodedLength (size_t numChars) noexcept { return numChars / 4 * 3; }

/** Writes encodedLength (numBytes) characters to dest (no terminator). */
void encode (const void* data, size_t numBytes, char* dest) noexcept;

/** Replaces out's contents; reuses out's capacity, so a caller that keeps the string allocates
    only when a larger text is needed. */
void encode (const void* data, size_t numBytes, std::string& out);

std::string encodeToStdString (const void* data, size_t numBytes);

/** One allocation: the characters are written straight into the string's storage. */
juce::String encodeToString (const void* data, size_t numBytes);

/** Decodes length characters of text into dest, which must hold maxDecodedLength (length)
    bytes; returns the number of bytes written, or -1 when the text is refused (dest then holds
    whatever was decoded before the fault). */
std::ptrdiff_t decode (const char* text, size_t length, void* dest) noexcept;

/** Replaces out's contents with the decoded bytes; false, with out emptied, when refused. */
bool decode (const char* text, size_t length, juce::MemoryBlock& out);

/** The same for a JUCE string (its UTF-8 bytes; anything beyond ASCII is refused). */
bool decode (const juce::String& text, juce::MemoryBlock& out);
} // namespace tovrin::base64

#include "core/SavedState.h"

#include "base/Utf8.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <set>
#include <string>
#include <string_view>

namespace tovrin
{
namespace
{
const char* const stateTag = "TovrinState";
const char* const threadAttribute = "merrowThread";

/** Reads the document the writer produces and the forms a host may turn it into, and nothing
    else: an optional UTF-8 byte-order mark, an optional XML declaration, then one `TovrinState`
    element with its attributes, empty or written as a start and an end tag with only white space
    and comments between, with white space and comments around. No DOCTYPE, processing
    instruction, child, text or entity other than the five predefined ones and character
    references: a general XML parser fed a hostile project file can be made to loop, stall or read
    past the text, so the blob never reaches one. One pass over the text, nothing nested, so time
    and memory stay linear in the blob. */
class StrictStateReader
{
public:
    explicit StrictStateReader (std::string_view textIn)
        : text (textIn)
    {
    }

    /** The attribute's value (empty when the element has none), or nothing for any other form. */
    std::optional<juce::String> read()
    {
        // A tool that rewrote the document may have put a UTF-8 byte-order mark before it: one is
        // taken there, and nowhere else.
        consume ("\xef\xbb\xbf");
        skipSpace();

        if (startsWith ("<?xml") && ! readDeclaration())
            return std::nullopt;

        if (! skipMisc())
            return std::nullopt;

        // The tag must end where the name does: "<TovrinStateX" is another element.
        if (! consume ("<") || ! consume (stateTag))
            return std::nullopt;

        std::set<std::string> seen;
        std::optional<juce::String> thread;

        for (;;)
        {
            const auto hadSpace = skipSpace();

            if (consume ("/>"))
                break;

            if (consume (">"))
            {
                if (! skipMisc() || ! consume ("</") || ! consume (stateTag))
                    return std::nullopt;

                skipSpace();

                if (! consume (">"))
                    return std::nullopt;

                break;
            }

            std::string name;
            std::string value;

            if (! hadSpace || ! readName (name) || ! seen.insert (name).second)
                return std::nullopt;

            skipSpace();

            if (! consume ("="))
                return std::nullopt;

            skipSpace();

            if (! readValue (value))
                return std::nullopt;

            if (name == threadAttribute)
                thread = juce::String::fromUTF8 (value.data(), (int) value.size());
        }

        if (! skipMisc() || pos != text.size())
            return std::nullopt;

        return thread.value_or (juce::String());
    }

private:
    static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    static bool isNameChar (char c, bool first) noexcept
    {
        const auto letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
        return letter || (! first && ((c >= '0' && c <= '9') || c == '-' || c == '.'));
    }

    bool startsWith (std::string_view s) const noexcept { return text.substr (pos, s.size()) == s; }

    bool consume (std::string_view s) noexcept
    {
        if (! startsWith (s))
            return false;

        pos += s.size();
        return true;
    }

    bool skipSpace() noexcept
    {
        const auto start = pos;

        while (pos < text.size() && isSpace (text[pos]))
            ++pos;

        return pos > start;
    }

    /** White space and comments; false for a comment that is not well-formed. */
    bool skipMisc()
    {
        for (;;)
        {
            skipSpace();

            if (! consume ("<!--"))
                return true;

            // "--" may only end a comment.
            const auto dashes = text.find ("--", pos);

            if (dashes == std::string_view::npos || text.substr (dashes, 3) != "-->")
                return false;

            pos = dashes + 3;
        }
    }

    bool readName (std::string& name)
    {
        const auto start = pos;

        while (pos < text.size() && isNameChar (text[pos], pos == start))
            ++pos;

        name = std::string (text.substr (start, pos - start));
        return ! name.empty();
    }

    /** `<?xml version="1.0" encoding="UTF-8"?>`, its pseudo-attributes in any valid subset. */
    bool readDeclaration()
    {
        pos += 5;
        std::set<std::string> seen;

        for (;;)
        {
            const auto hadSpace = skipSpace();

            if (consume ("?>"))
                return seen.count ("version") == 1;

            std::string name, value;

            if (! hadSpace || ! readName (name) || ! seen.insert (name).second)
                return false;

            skipSpace();

            if (! consume ("="))
                return false;

            skipSpace();

            if (! readValue (value))
                return false;

            const auto ok = (name == "version" && value == "1.0")
                            || (name == "encoding" && juce::String (value).equalsIgnoreCase ("UTF-8"))
                            || (name == "standalone" && (value == "yes" || value == "no"));

            if (! ok)
                return false;
        }
    }

    /** A quoted value with its references decoded into UTF-8. */
    bool readValue (std::string& value)
    {
        if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
            return false;

        const auto quote = text[pos++];

        while (pos < text.size())
        {
            const auto c = text[pos];

            if (c == quote)
            {
                ++pos;
                return true;
            }

            if (c == '<')
                return false;

            if (c == '&')
            {
                if (! readReference (value))
                    return false;

                continue;
            }

            value += c;
            ++pos;
        }

        return false;
    }

    bool readReference (std::string& value)
    {
        static const std::pair<const char*, char> named[] = {
            { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' }
        };

        for (const auto& [entity, character] : named)
        {
            if (consume (entity))
            {
                value += character;
                return true;
            }
        }

        auto codePoint = readCharacterReference();

        if (! codePoint.has_value())
            return false;

        // The writer turns each code unit of a text into a reference of its own, so a text that
        // held a lone surrogate (or a pair stored unit by unit) comes back as surrogate references.
        // A pair is the character it encodes; a lone one stands for a character that is lost, and
        // reads as U+FFFD rather than losing the whole thread with it.
        if (isHighSurrogate (*codePoint))
        {
            const auto afterHigh = pos;
            const auto low = readCharacterReference();

            if (low.has_value() && isLowSurrogate (*low))
            {
                codePoint = 0x10000 + ((*codePoint - 0xd800) << 10) + (*low - 0xdc00);
            }
            else
            {
                pos = afterHigh;
                codePoint = replacementCharacter;
            }
        }
        else if (isLowSurrogate (*codePoint))
        {
            codePoint = replacementCharacter;
        }

        char utf8[4];
        juce::CharPointer_UTF8 out (utf8);
        out.write ((juce::juce_wchar) *codePoint);
        value.append (utf8, juce::CharPointer_UTF8::getBytesRequiredFor ((juce::juce_wchar) *codePoint));
        return true;
    }

    static constexpr juce::uint32 replacementCharacter = 0xfffd;

    static bool isHighSurrogate (juce::uint32 c) noexcept { return c >= 0xd800 && c <= 0xdbff; }
    static bool isLowSurrogate (juce::uint32 c) noexcept { return c >= 0xdc00 && c <= 0xdfff; }

    /** "&#" decimal digits ";" or "&#x" hex digits ";", leading zeros allowed: the code point, or
        nothing when malformed, zero (it would end the text) or beyond U+10FFFF. */
    std::optional<juce::uint32> readCharacterReference()
    {
        if (! consume ("&#"))
            return std::nullopt;

        const auto hex = consume ("x");
        juce::uint32 codePoint = 0;
        bool tooLarge = false;
        size_t digits = 0;

        for (; pos < text.size() && text[pos] != ';'; ++pos, ++digits)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[pos]);

            if (digit < 0 || (! hex && digit > 9))
                return std::nullopt;

            // Stops growing once past the last code point, so any number of digits is read
            // without overflow.
            if (! tooLarge)
            {
                codePoint = codePoint * (hex ? 16u : 10u) + (juce::uint32) digit;
                tooLarge = codePoint > 0x10ffff;
            }
        }

        if (digits == 0 || ! consume (";") || tooLarge || codePoint == 0)
            return std::nullopt;

        return codePoint;
    }

    std::string_view text;
    size_t pos = 0;
};
} // namespace

void writeStateBlob (const juce::String& merrowThread, juce::MemoryBlock& blob)
{
    juce::ValueTree state (stateTag);
    state.setProperty (threadAttribute, merrowThread, nullptr);

    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
}

std::optional<juce::String> readStateBlob (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (data);

    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return std::nullopt;

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return std::nullopt;

    // A length beyond the blob is cut to the bytes present; the text ends at a zero byte.
    const auto available = (size_t) std::min (length, sizeInBytes - 8);
    const auto* zero = static_cast<const char*> (std::memchr (bytes + 8, 0, available));
    const std::string_view text (bytes + 8, zero != nullptr ? (size_t) (zero - (bytes + 8)) : available);

    if (! isValidUtf8 (text.data(), text.size()))
        return std::nullopt;

    // Read as plain text rather than through the tree conversion, which gives "base64:" a
    // meaning of its own: every thread text comes back exactly as it was saved.
    return StrictStateReader (text).read();
}
} // namespace tovrin

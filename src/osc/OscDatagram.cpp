#include "osc/OscDatagram.h"

#include "base/Utf8.h"

#include <cstring>

namespace tovrin
{
namespace
{
/** Reads big-endian words and zero-padded fields from [pos, end) and never past end. */
class Cursor
{
public:
    Cursor (const unsigned char* begin, const unsigned char* endIn)
        : pos (begin),
          end (endIn)
    {
    }

    size_t remaining() const noexcept { return (size_t) (end - pos); }
    bool atEnd() const noexcept { return pos == end; }
    const unsigned char* position() const noexcept { return pos; }

    bool readWord (juce::uint32& out) noexcept
    {
        if (remaining() < 4)
            return false;

        out = ((juce::uint32) pos[0] << 24) | ((juce::uint32) pos[1] << 16) | ((juce::uint32) pos[2] << 8) | (juce::uint32) pos[3];
        pos += 4;
        return true;
    }

    /** The bytes of a string up to its zero byte; the zero and the padding after it must be
        within the field and every padding byte must be zero. */
    bool readStringBytes (const char*& text, size_t& length) noexcept
    {
        const auto* zero = static_cast<const unsigned char*> (std::memchr (pos, 0, remaining()));

        if (zero == nullptr)
            return false;

        length = (size_t) (zero - pos);
        const auto padded = (length + 4) & ~(size_t) 3;

        if (padded > remaining() || ! allZero (pos + length, padded - length))
            return false;

        text = reinterpret_cast<const char*> (pos);
        pos += padded;
        return true;
    }

    bool readBlob (juce::MemoryBlock& out)
    {
        juce::uint32 size = 0;

        if (! readWord (size) || size > remaining())
            return false;

        const auto padded = ((size_t) size + 3) & ~(size_t) 3;

        if (padded > remaining() || ! allZero (pos + size, padded - size))
            return false;

        out = juce::MemoryBlock (pos, size);
        pos += padded;
        return true;
    }

    /** A cursor over the next n bytes, which this one then skips. */
    Cursor take (size_t n) noexcept
    {
        Cursor part (pos, pos + n);
        pos += n;
        return part;
    }

private:
    static bool allZero (const unsigned char* p, size_t n) noexcept
    {
        for (size_t i = 0; i < n; ++i)
            if (p[i] != 0)
                return false;

        return true;
    }

    const unsigned char* pos;
    const unsigned char* end;
};

bool readText (Cursor& cursor, juce::String& out)
{
    const char* text = nullptr;
    size_t length = 0;

    if (! cursor.readStringBytes (text, length) || ! isValidUtf8 (text, length))
        return false;

    out = juce::String::fromUTF8 (text, (int) length);
    return true;
}

/** Printable ASCII without space or '#', starting with '/': what the framework's address
    pattern accepts without complaint. */
bool isAddressText (const char* text, size_t length) noexcept
{
    if (length == 0 || text[0] != '/')
        return false;

    for (size_t i = 0; i < length; ++i)
        if (text[i] < '!' || text[i] > '~' || text[i] == '#')
            return false;

    return true;
}

bool readMessage (Cursor cursor, std::vector<juce::OSCMessage>& out)
{
    const char* address = nullptr;
    size_t addressLength = 0;
    const char* types = nullptr;
    size_t typesLength = 0;

    if (! cursor.readStringBytes (address, addressLength) || ! isAddressText (address, addressLength))
        return false;

    if (! cursor.readStringBytes (types, typesLength) || typesLength == 0 || types[0] != ',')
        return false;

    std::optional<juce::OSCMessage> message;

    try
    {
        message.emplace (juce::OSCAddressPattern (juce::String (address, addressLength)));
    }
    catch (const juce::OSCFormatError&)
    {
        return false;
    }

    for (size_t i = 1; i < typesLength; ++i)
    {
        juce::uint32 word = 0;

        switch (types[i])
        {
            case 'i':
                if (! cursor.readWord (word))
                    return false;
                message->addInt32 ((juce::int32) word);
                break;

            case 'f':
            {
                if (! cursor.readWord (word))
                    return false;
                float value = 0.0f;
                std::memcpy (&value, &word, sizeof (value));
                message->addFloat32 (value);
                break;
            }

            case 'r':
                if (! cursor.readWord (word))
                    return false;
                message->addColour (juce::OSCColour::fromInt32 (word));
                break;

            case 's':
            {
                juce::String text;
                if (! readText (cursor, text))
                    return false;
                message->addString (text);
                break;
            }

            case 'b':
            {
                juce::MemoryBlock blob;
                if (! cursor.readBlob (blob))
                    return false;
                message->addBlob (std::move (blob));
                break;
            }

            default:
                return false;
        }
    }

    if (! cursor.atEnd())
        return false;

    out.push_back (std::move (*message));
    return true;
}

bool readElement (Cursor cursor, int depth, std::vector<juce::OSCMessage>& out);

bool readBundle (Cursor cursor, int depth, std::vector<juce::OSCMessage>& out)
{
    static const unsigned char header[8] = { '#', 'b', 'u', 'n', 'd', 'l', 'e', 0 };

    if (depth > maxOscBundleDepth || cursor.remaining() < 16 || std::memcmp (cursor.position(), header, 8) != 0)
        return false;

    cursor.take (16); // the header and the time tag

    while (! cursor.atEnd())
    {
        juce::uint32 size = 0;

        if (! cursor.readWord (size) || size == 0 || size % 4 != 0 || size > cursor.remaining())
            return false;

        if (! readElement (cursor.take (size), depth, out))
            return false;
    }

    return true;
}

bool readElement (Cursor cursor, int depth, std::vector<juce::OSCMessage>& out)
{
    if (cursor.atEnd())
        return false;

    if (*cursor.position() == '/')
        return readMessage (cursor, out);

    if (*cursor.position() == '#')
        return readBundle (cursor, depth + 1, out);

    return false;
}
} // namespace

std::optional<std::vector<juce::OSCMessage>> parseOscDatagram (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return std::nullopt;

    const auto* bytes = static_cast<const unsigned char*> (data);
    std::vector<juce::OSCMessage> messages;

    if (! readElement (Cursor (bytes, bytes + size), 0, messages))
        return std::nullopt;

    return messages;
}
} // namespace tovrin

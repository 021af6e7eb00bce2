/*
 * Checks UTF-8 in one pass: an ASCII byte moves one step on, while a lead byte sets how many
 * continuation bytes follow and the smallest code point that length may encode. The sequence is
 * then decoded and checked against the standard's limits, and the first bad byte returns false.
 */
#include "base/Utf8.h"

#include <cstdint>

namespace tovrin
{
bool isValidUtf8 (const void* data, size_t size) noexcept
{
    const auto* s = static_cast<const unsigned char*> (data);
    size_t i = 0;

    while (i < size)
    {
        const auto c = s[i];

        if (c < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        uint32_t min = 0, codePoint = 0;

        // Leads 0xc0 and 0xc1 are left out because any two-byte form they start is overlong, and
        // leads above 0xf4 because they would pass U+10FFFF.
        if (c >= 0xc2 && c <= 0xdf)
        {
            extra = 1;
            min = 0x80;
            codePoint = c & 0x1f;
        }
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            min = 0x800;
            codePoint = c & 0x0f;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            min = 0x10000;
            codePoint = c & 0x07;
        }
        else
        {
            return false;
        }

        // size - i counts the lead too, so with lead 0xe2 and only two bytes left, 2 <= extra 2
        // and the cut-short sequence is refused before it is read.
        if (size - i <= extra)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            const auto next = s[i + k];

            if ((next & 0xc0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (next & 0x3f);
        }

        if (codePoint < min || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}
} // namespace tovrin

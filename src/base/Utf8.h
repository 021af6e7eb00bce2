#pragma once

#include <cstddef>

namespace tovrin
{
/** True when the bytes are UTF-8 as the standard defines it: no overlong forms, no surrogates,
    nothing beyond U+10FFFF. Zero bytes count as valid. Text from outside (the network, a saved
    state) passes this before any string operation. Pure; any thread. */
bool isValidUtf8 (const void* data, size_t size) noexcept;
} // namespace tovrin

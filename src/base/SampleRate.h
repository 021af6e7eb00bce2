#pragma once

#include <limits>

namespace tovrin
{
/** The fastest audio interfaces run at 768 kHz; a host rate above it is a fault, not a rate, and
    would size buffers of gigabytes and passes of seconds. */
constexpr double maxUsableSampleRate = 768000.0;

/** What a processor runs at until, or instead of, a usable host rate. */
constexpr double fallbackSampleRate = 44100.0;

/** Whether a host's rate can size buffers: positive, finite and not absurd. Written so that NaN
    fails too; a caller falls back to its default rate otherwise. */
constexpr bool isUsableSampleRate (double rate) noexcept
{
    return rate > 0.0 && rate <= maxUsableSampleRate;
}

/** The rate itself when usable, else the caller's default. */
constexpr double usableSampleRateOr (double rate, double fallback) noexcept
{
    return isUsableSampleRate (rate) ? rate : fallback;
}

/** seconds × rate in whole samples, truncated toward zero. Any pair of doubles is safe: a product
    beyond int's range saturates and NaN gives 0, so the cast is never undefined. */
constexpr int samplesOf (double seconds, double rate) noexcept
{
    const double product = seconds * rate;

    if (! (product > (double) std::numeric_limits<int>::min()))
        return product != product ? 0 : std::numeric_limits<int>::min();

    if (! (product < (double) std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();

    return (int) product;
}
} // namespace tovrin

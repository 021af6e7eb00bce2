#pragma once

namespace tovrin
{
/** Far above any audio rate; the buffers sized from a rate (4 s stereo rings, 8 s windows) still
    count their samples in ints up to here. */
constexpr double maxUsableSampleRate = 10'000'000.0;

/** Whether a host's rate can size buffers: positive, finite and not absurd. Written so that NaN
    fails too; a caller falls back to its default rate otherwise. */
constexpr bool isUsableSampleRate (double rate) noexcept
{
    return rate > 0.0 && rate <= maxUsableSampleRate;
}
} // namespace tovrin

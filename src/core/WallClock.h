#pragma once

#include <juce_core/juce_core.h>

#include <sys/time.h>

namespace tovrin
{
/** Wall-clock milliseconds since the Unix epoch (seconds × 1000 + microseconds ÷ 1000); the one
    time base of block stamps, reply ages, deadlines and publication times. Any thread; no lock,
    no allocation, one system call. */
inline juce::int64 wallClockMs() noexcept
{
    timeval tv {};
    gettimeofday (&tv, nullptr);
    return (juce::int64) tv.tv_sec * 1000 + (juce::int64) tv.tv_usec / 1000;
}
} // namespace tovrin

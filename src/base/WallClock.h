#pragma once

#include <juce_core/juce_core.h>

#include <sys/time.h>
#include <time.h>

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

/** The same clock as the kernel last ticked it: up to one tick (1 to 10 ms) behind wallClockMs, at
    a fraction of its cost, since no hardware timer is read. For the audio thread's per-block stamps,
    whose readers only ask whether a block came within the last second or so. */
inline juce::int64 coarseWallClockMs() noexcept
{
#if defined(CLOCK_REALTIME_COARSE)
    timespec ts {};
    clock_gettime (CLOCK_REALTIME_COARSE, &ts);
    return (juce::int64) ts.tv_sec * 1000 + (juce::int64) ts.tv_nsec / 1000000;
#else
    return wallClockMs();
#endif
}
} // namespace tovrin

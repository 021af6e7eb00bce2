#pragma once

#include <juce_core/juce_core.h>

namespace tovrin::bridge
{
/** How long a source's last word keeps an answer "live". */
inline constexpr juce::int64 liveWindowMs = 3000;

/** Live = stamped (0 means never) and less than the live window old at nowMs. */
constexpr bool isLive (juce::int64 stampMs, juce::int64 nowMs) noexcept
{
    return stampMs != 0 && nowMs - stampMs < liveWindowMs;
}
} // namespace tovrin::bridge

#pragma once

#include <juce_core/juce_core.h>

namespace tovrin
{
/** How long after a bypassed block the plug-in still counts as bypassed. The page's bypass
    signal and the presence watch share it, so the page and the service never disagree about
    when a bypass ended. */
inline constexpr juce::int64 recentBypassMs = 3000;

/** Whether a bypassed block came less than recentBypassMs before nowMs (0 means never). */
constexpr bool bypassedRecently (juce::int64 nowMs, juce::int64 lastBypassedBlockMs) noexcept
{
    return lastBypassedBlockMs > 0 && nowMs - lastBypassedBlockMs < recentBypassMs;
}
} // namespace tovrin

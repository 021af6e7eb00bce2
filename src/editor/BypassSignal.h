#pragma once

#include <juce_core/juce_core.h>

namespace tovrin
{
/** What the page is told about bypass, one decision per 500 ms tick. The plug-in counts as
    bypassed while the host's bypass parameter is on, for 3 s after a bypassed block, or once no
    block has come for more than 20 s. The first tick reports only a bypassed state; later ticks
    report changes. Message thread only. */
class BypassSignal
{
public:
    enum class Script
    {
        none,
        bypassed,
        unbypassed
    };

    static constexpr int active = 0;
    static constexpr int bypassed = 2;

    static bool countsAsBypassed (juce::int64 nowMs, bool hostBypass, juce::int64 lastBlockMs, juce::int64 lastBypassedBlockMs);

    Script tick (juce::int64 nowMs, bool hostBypass, juce::int64 lastBlockMs, juce::int64 lastBypassedBlockMs);

    static const char* scriptText (Script);

    int getLastSignalledState() const noexcept { return lastSignalledState; }
    bool isKnown() const noexcept { return known; }

private:
    int lastSignalledState = active;
    bool known = false;
};
} // namespace tovrin

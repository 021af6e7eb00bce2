/*
 * Decides on each tick whether the plug-in counts as bypassed and turns a change into the script
 * the page runs. tick keeps the last signalled state, so after the first tick only changes produce
 * a script.
 */
#include "editor/BypassSignal.h"

#include "core/RecentBypass.h"

namespace tovrin
{
bool BypassSignal::countsAsBypassed (juce::int64 nowMs, bool hostBypass, juce::int64 lastBlockMs, juce::int64 lastBypassedBlockMs)
{
    // A lastBlockMs of 0 means no block yet, so silence alone never counts then; otherwise a gap
    // of 20001 ms or more does, e.g. now 30000 and last block 9999.
    return hostBypass
           || bypassedRecently (nowMs, lastBypassedBlockMs)
           || (lastBlockMs > 0 && nowMs - lastBlockMs >= 20001);
}

BypassSignal::Script BypassSignal::tick (juce::int64 nowMs, bool hostBypass, juce::int64 lastBlockMs, juce::int64 lastBypassedBlockMs)
{
    const auto state = countsAsBypassed (nowMs, hostBypass, lastBlockMs, lastBypassedBlockMs) ? bypassed : active;

    if (! known)
    {
        known = true;
        lastSignalledState = state;
        // The first tick only sets the baseline: an active start sends nothing.
        return state == bypassed ? Script::bypassed : Script::none;
    }

    if (state == lastSignalledState)
        return Script::none;

    lastSignalledState = state;
    return state == bypassed ? Script::bypassed : Script::unbypassed;
}

const char* BypassSignal::scriptText (Script script)
{
    switch (script)
    {
        case Script::bypassed: return "window.tovrinSignalBypassed && window.tovrinSignalBypassed();";
        case Script::unbypassed: return "window.tovrinSignalUnbypassed && window.tovrinSignalUnbypassed();";
        case Script::none: break;
    }
    // Script::none gives the empty string.
    return "";
}
} // namespace tovrin

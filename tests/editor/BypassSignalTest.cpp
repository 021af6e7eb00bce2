// Guards what the page hears about bypass: the host's parameter, a recent bypassed block and a long
// silence each count as bypassed; the first tick speaks only when bypassed; later ticks speak on
// changes only, so a switch on and off between two ticks says nothing.
#include <gtest/gtest.h>

#include "editor/BypassSignal.h"

namespace
{
using tovrin::BypassSignal;
using Script = BypassSignal::Script;

constexpr juce::int64 now = 1'800'000'000'000;

TEST (BypassSignal, WhatCountsAsBypassed)
{
    struct Case
    {
        bool hostBypass;
        juce::int64 lastBlock, lastBypassedBlock;
        bool bypassed;
    };
    const Case cases[] = {
        { false, 0, 0, false }, // no audio callback yet: only the parameter counts
        { true, 0, 0, true },
        { false, now - 100, 0, false },
        { false, now - 20000, 0, false }, // exactly 20 s: still active
        { false, now - 20001, 0, true },
        { false, now - 100, now - 2999, true },
        { false, now - 100, now - 3000, false }, // exactly 3 s ago: no longer
        { false, now + 50, now + 50, true },     // a clock step backwards keeps a fresh bypassed block
    };
    for (const auto& c : cases)
        EXPECT_EQ (BypassSignal::countsAsBypassed (now, c.hostBypass, c.lastBlock, c.lastBypassedBlock), c.bypassed)
            << c.hostBypass << " " << now - c.lastBlock << " " << now - c.lastBypassedBlock;
}

TEST (BypassSignal, FirstTickSpeaksOnlyWhenBypassed)
{
    BypassSignal active;
    EXPECT_EQ (active.tick (now, false, now - 10, 0), Script::none);
    EXPECT_TRUE (active.isKnown());
    EXPECT_EQ (active.getLastSignalledState(), BypassSignal::active);

    BypassSignal bypassed;
    EXPECT_EQ (bypassed.tick (now, true, now - 10, 0), Script::bypassed);
    EXPECT_EQ (bypassed.getLastSignalledState(), BypassSignal::bypassed);
    EXPECT_EQ (bypassed.tick (now + 500, true, now + 490, 0), Script::none);
}

TEST (BypassSignal, LaterTicksSpeakOnChangesOnly)
{
    BypassSignal signal;
    juce::int64 t = now;
    const auto tick = [&] (bool host, juce::int64 lastBlock, juce::int64 lastBypassed = 0) {
        t += 500;
        return signal.tick (t, host, lastBlock, lastBypassed);
    };

    EXPECT_EQ (signal.tick (t, false, t - 5, 0), Script::none);
    EXPECT_EQ (tick (true, t), Script::bypassed);
    EXPECT_EQ (tick (true, t), Script::none);
    EXPECT_EQ (tick (false, t), Script::unbypassed);
    EXPECT_EQ (tick (false, t), Script::none); // on and off between two ticks: nothing

    // The host stops calling back: bypassed after 20 s; its return is heard at the next tick.
    const auto lastBlock = t;
    Script heard = Script::none;
    while (heard == Script::none && t - lastBlock < 30000)
        heard = tick (false, lastBlock);
    EXPECT_EQ (heard, Script::bypassed);
    EXPECT_GE (t - lastBlock, 20001);
    EXPECT_EQ (tick (false, t), Script::unbypassed);
}

TEST (BypassSignal, ScriptsAreGuarded)
{
    EXPECT_STREQ (BypassSignal::scriptText (Script::bypassed), "window.tovrinSignalBypassed && window.tovrinSignalBypassed();");
    EXPECT_STREQ (BypassSignal::scriptText (Script::unbypassed), "window.tovrinSignalUnbypassed && window.tovrinSignalUnbypassed();");
}
} // namespace

#pragma once

#include <juce_core/juce_core.h>

/** The presence watch's decision, apart from its clock and its timer, so it can be checked at its
    edges. Pure; any thread. */
namespace tovrin::presence
{
/** What one tick of the watch sees. Block times are wall-clock milliseconds, 0 = never. */
struct Observation
{
    bool bypassParameterOn = false;
    juce::int64 lastProcessBlockMs = 0;
    juce::int64 lastBypassedBlockMs = 0;
    juce::int64 nowMs = 0;
};

struct Step
{
    bool offline = false; // the watch's new state
    bool report = false;  // true only on the edge from live to offline
};

/** The next state from the one last evaluated: offline while the bypass parameter is on, while
    the audio callback has been silent for 1201 ms or more, or within 3000 ms of a bypassed block. */
Step nextStep (bool offlineReported, const Observation&) noexcept;

/** The longest one report may take, connection, sending and reading together. */
inline constexpr int requestBoundMs = 3000;
} // namespace tovrin::presence

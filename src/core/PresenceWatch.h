#pragma once

#include <juce_events/juce_events.h>

#include <functional>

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

namespace tovrin
{
/** The plug-in's presence at the maker's service: every 500 ms the watch looks at the plug-in's
    blocks and reports each offline period once, and its end reports once more before it returns.

    Threads: constructed, ticked and destroyed on the message thread. The credentials are written
    by a page function and read by the tick and the final report, all on the message thread, under
    a lock held only to copy them. Each offline edge starts one detached thread that owns copies of
    the endpoint and the token and refers to nothing of the watch, so it may outlive it. Every
    request, wherever it runs, is cut off after presence::requestBoundMs: the last one runs while
    the host closes the plug-in. */
class PresenceWatch
{
public:
    /** What the plug-in shows of its blocks (nowMs is the watch's own); called on each tick. */
    using Observe = std::function<presence::Observation()>;

    /** serviceOrigin: where the reports go (scheme and host). Starts ticking. */
    PresenceWatch (const juce::String& serviceOrigin, Observe observeBlocks);

    /** Stops the ticks, then sends the final report and waits for it (at most
        presence::requestBoundMs). */
    ~PresenceWatch();

    /** Message thread: the signed-in user and the bearer token of the reports (empty texts clear
        them). The token is a secret: it is only ever sent to the service. */
    void setCredentials (const juce::String& newUid, const juce::String& newAccessToken);

private:
    void tick();

    const juce::String endpoint;
    const Observe observe;

    juce::CriticalSection presenceLock;
    juce::String presenceUid;
    juce::String presenceAccessToken;

    bool presenceOfflineReported = false; // message thread only
    juce::TimedCallback poll { [this] { tick(); } };

    JUCE_DECLARE_NON_COPYABLE (PresenceWatch)
};
} // namespace tovrin

// The presence watch and its reports to the maker's service (threads: see PresenceWatch.h).
#include "core/PresenceWatch.h"

#include "core/RecentBypass.h"
#include "base/WallClock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace tovrin::presence
{
Step nextStep (bool offlineReported, const Observation& seen) noexcept
{
    if (seen.bypassParameterOn)
        return { true, ! offlineReported };

    const bool stale = seen.lastProcessBlockMs > 0 && seen.nowMs - seen.lastProcessBlockMs >= 1201;
    const bool recentlyBypassed = tovrin::bypassedRecently (seen.nowMs, seen.lastBypassedBlockMs);
    const bool offline = stale || recentlyBypassed;
    return { offline, offline && ! offlineReported };
}
} // namespace tovrin::presence

namespace
{
// The token travels inside a header line: a line break in it would add header lines of the
// sender's choosing, so such a token is never sent.
bool isSendableToken (const juce::String& token)
{
    if (token.isEmpty())
        return false;

    for (auto p = token.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c < 0x20 || c == 0x7f)
            return false;
    }

    return true;
}

// A connection time-out does not stop a server that accepts and then stays silent, or answers a
// few bytes at a time: this cancels the whole request once its time is up.
class RequestDeadline
{
public:
    RequestDeadline (juce::WebInputStream& streamToCancel, int timeoutMs)
        : stream (streamToCancel),
          watcher ([this, timeoutMs] { cancelUnlessFinishedWithin (timeoutMs); })
    {
    }

    ~RequestDeadline()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        finishedChanged.notify_one();
        watcher.join();
    }

private:
    void cancelUnlessFinishedWithin (int timeoutMs)
    {
        {
            std::unique_lock<std::mutex> lock (mutex);

            if (finishedChanged.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this] { return finished; }))
                return;
        }

        stream.cancel();
    }

    juce::WebInputStream& stream;
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    std::thread watcher;
};

void postPresenceOfflineSync (const juce::String& endpoint, const juce::String& accessToken)
{
    if (! isSendableToken (accessToken))
        return;

    juce::WebInputStream stream (juce::URL (endpoint).withPOSTData ("{}"), true);
    stream.withExtraHeaders ("Content-Type: application/json\r\nAuthorization: Bearer " + accessToken + "\r\n");
    stream.withConnectionTimeout (3000);
    stream.withNumRedirectsToFollow (5);

    try
    {
        const RequestDeadline deadline (stream, tovrin::presence::requestBoundMs);

        if (stream.connect (nullptr))
        {
            char reply[1024];
            stream.read (reply, (int) sizeof (reply));
        }
    }
    catch (const std::system_error&)
    {
        // No thread for the deadline: an unbounded request could hang its caller, so none is made.
    }
}

void postPresenceOfflineAsync (juce::String endpoint, juce::String accessToken)
{
    try
    {
        std::thread ([endpoint, accessToken] { postPresenceOfflineSync (endpoint, accessToken); }).detach();
    }
    catch (const std::system_error&)
    {
        // No thread: this one report is dropped, the watch goes on.
    }
}
} // namespace

namespace tovrin
{
PresenceWatch::PresenceWatch (const juce::String& serviceOrigin, Observe observeBlocks)
    : endpoint (serviceOrigin + "/api/presence/offline"),
      observe (std::move (observeBlocks))
{
    poll.startTimer (500);
}

PresenceWatch::~PresenceWatch()
{
    // No tick may run while the members it reads go away.
    poll.stopTimer();

    juce::String token;
    {
        const juce::ScopedLock sl (presenceLock);
        token = presenceAccessToken;
    }

    postPresenceOfflineSync (endpoint, token);
}

void PresenceWatch::setCredentials (const juce::String& newUid, const juce::String& newAccessToken)
{
    const juce::ScopedLock sl (presenceLock);
    presenceUid = newUid;
    presenceAccessToken = newAccessToken;
}

// Every 500 ms on the message thread: reports each offline period of the plug-in once.
void PresenceWatch::tick()
{
    juce::String uidNow, token;
    {
        const juce::ScopedLock sl (presenceLock);
        uidNow = presenceUid;
        token = presenceAccessToken;
    }

    if (uidNow.isEmpty() && token.isEmpty())
        return;

    auto seen = observe();
    seen.nowMs = wallClockMs();

    const auto step = presence::nextStep (presenceOfflineReported, seen);
    presenceOfflineReported = step.offline;

    if (step.report)
        postPresenceOfflineAsync (endpoint, token);
}
} // namespace tovrin

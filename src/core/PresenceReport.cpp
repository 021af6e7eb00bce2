// The presence watch and its reports to the maker's service.
//
// Threads: the watch's ticks, the credentials' writer and the final report run on the message
// thread; each offline edge starts one detached thread that owns copies of the endpoint and the
// token and refers to nothing of the processor, so it may outlive it. Every request, wherever it
// runs, is cut off after requestBoundMs: the last one runs while the host closes the plug-in.
#include "core/PresenceReport.h"

#include "core/PluginProcessor.h"
#include "core/RecentBypass.h"
#include "base/WallClock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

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

void TovrinProcessor::setPresenceCredentials (const juce::String& uid, const juce::String& accessToken)
{
    const juce::ScopedLock sl (presenceLock);
    presenceUid = uid;
    presenceAccessToken = accessToken;
}

void TovrinProcessor::PresencePollTimer::timerCallback()
{
    juce::String uid, token;
    {
        const juce::ScopedLock sl (owner.presenceLock);
        uid = owner.presenceUid;
        token = owner.presenceAccessToken;
    }

    if (uid.isEmpty() && token.isEmpty())
        return;

    tovrin::presence::Observation seen;
    seen.bypassParameterOn = owner.bypassParam != nullptr && owner.bypassParam->get();
    seen.lastProcessBlockMs = owner.getLastProcessBlockMs();
    seen.lastBypassedBlockMs = owner.getLastBypassedBlockMs();
    seen.nowMs = tovrin::wallClockMs();

    const auto step = tovrin::presence::nextStep (owner.presenceOfflineReported == 1, seen);
    owner.presenceOfflineReported = step.offline ? 1 : 0;

    if (step.report)
        postPresenceOfflineAsync (owner.presenceEndpoint, token);
}

void TovrinProcessor::sendFinalPresenceReport()
{
    juce::String token;
    {
        const juce::ScopedLock sl (presenceLock);
        token = presenceAccessToken;
    }

    postPresenceOfflineSync (presenceEndpoint, token);
}

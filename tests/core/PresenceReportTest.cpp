// Guards the presence report: the watch's decision at its edges, one POST per offline period
// against a real local server (steady blocks, stopped blocks, resumed blocks, the bypass
// parameter, credentials arriving late), the request's exact shape with the token and never the
// user id, the final report sent synchronously by the destructor, and the bound on every request
// when the server accepts and then stalls.
#include <gtest/gtest.h>
#include "helpers/MessagePump.h"

#include "core/PluginProcessor.h"
#include "core/PresenceWatch.h"
#include "base/WallClock.h"
#include "helpers/LocalHttpServer.h"

#include <memory>

namespace
{
using tovrin::presence::nextStep;
using tovrin::presence::Observation;

TEST (PresenceWatch, OfflineEdgesAndWhichOfThemAreReported)
{
    constexpr juce::int64 now = 1'000'000;

    struct Case
    {
        const char* what;
        bool offlineBefore;
        Observation seen;
        bool offline, report;
    };

    const Case cases[] = {
        { "never ran, live", false, { false, 0, 0, now }, false, false },
        { "blocks flowing", false, { false, now - 1200, 0, now }, false, false },
        { "silent for 1201 ms", false, { false, now - 1201, 0, now }, true, true },
        { "still silent", true, { false, now - 9000, 0, now }, true, false },
        { "blocks resumed", true, { false, now - 10, 0, now }, false, false },
        { "bypass parameter on", false, { true, now - 10, 0, now }, true, true },
        { "bypass parameter still on", true, { true, now - 10, 0, now }, true, false },
        { "bypass parameter on, never ran", false, { true, 0, 0, now }, true, true },
        { "bypassed block 2999 ms ago", false, { false, now - 10, now - 2999, now }, true, true },
        { "bypassed block 3000 ms ago", false, { false, now - 10, now - 3000, now }, false, false },
    };

    for (const auto& c : cases)
    {
        const auto step = nextStep (c.offlineBefore, c.seen);
        EXPECT_EQ (step.offline, c.offline) << c.what;
        EXPECT_EQ (step.report, c.report) << c.what;
    }
}

// A processor whose presence reports go to a local server; the test thread is its message thread.
struct PresenceRig
{
    explicit PresenceRig (LocalHttpServer::Reply reply = LocalHttpServer::Reply::answer)
        : server (reply),
          processor (std::make_unique<TovrinProcessor> (server.origin()))
    {
        processor->prepareToPlay (48000.0, 480);
    }

    // Runs the message loop (timers included) for ms, with an audio block every 10 ms or none.
    void runFor (int ms, bool blocksFlow)
    {
        const auto end = tovrin::wallClockMs() + ms;
        juce::AudioBuffer<float> block (2, 480);
        juce::MidiBuffer midi;

        while (tovrin::wallClockMs() < end)
        {
            if (blocksFlow)
            {
                block.clear();
                processor->processBlock (block, midi);
            }
            testpump::pumpFor (10);
        }
    }

    bool waitForRequests (int count, int timeoutMs)
    {
        const auto end = tovrin::wallClockMs() + timeoutMs;
        while (server.numRequests() < count && tovrin::wallClockMs() < end)
            testpump::pumpFor (10);
        return server.numRequests() >= count;
    }

    void setBypassParameter (bool on)
    {
        processor->getBypassParameter()->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }

    LocalHttpServer server;
    std::unique_ptr<TovrinProcessor> processor;
};

void expectPresenceRequest (const LocalHttpServer::Request& request, const juce::String& token, const juce::String& uid)
{
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.path, "/api/presence/offline");
    EXPECT_EQ (request.body, "{}");

    juce::StringArray contentTypes, authorizations;
    for (const auto& line : request.headerLines)
    {
        if (line.startsWithIgnoreCase ("Content-Type:"))
            contentTypes.add (line);
        if (line.startsWithIgnoreCase ("Authorization:"))
            authorizations.add (line);
    }

    EXPECT_EQ (contentTypes, juce::StringArray ("Content-Type: application/json"));
    EXPECT_EQ (authorizations, juce::StringArray ("Authorization: Bearer " + token));
    EXPECT_FALSE (request.raw.contains (uid)) << "the user id must never be sent";
}

TEST (PresenceReport, EachOfflinePeriodIsReportedOnceAndTheDestructorReportsAgain)
{
    PresenceRig rig;
    rig.processor->setPresenceCredentials ("user-4711", "eyJ.token-Z9");

    rig.runFor (1300, true);
    EXPECT_EQ (rig.server.numRequests(), 0) << "steady blocks are live";

    const auto lastBlockMs = rig.processor->getLastProcessBlockMs();
    ASSERT_TRUE (rig.waitForRequests (1, 3000)) << "blocks stopped: one report";
    EXPECT_GE (rig.server.requests()[0].receivedMs - lastBlockMs, 1201);
    expectPresenceRequest (rig.server.requests()[0], "eyJ.token-Z9", "user-4711");

    rig.runFor (1300, false);
    EXPECT_EQ (rig.server.numRequests(), 1) << "one offline period, one report";

    rig.runFor (1300, true);
    EXPECT_EQ (rig.server.numRequests(), 1) << "coming back is not reported";

    ASSERT_TRUE (rig.waitForRequests (2, 3000)) << "blocks stopped again: one more report";

    rig.processor.reset();
    ASSERT_EQ (rig.server.numRequests(), 3) << "the destructor reports before it returns";
    expectPresenceRequest (rig.server.requests()[2], "eyJ.token-Z9", "user-4711");
}

TEST (PresenceReport, CredentialsArrivingWhileOfflineAreReportedAtTheNextTick)
{
    PresenceRig rig;
    rig.runFor (300, true);
    rig.runFor (2000, false);
    EXPECT_EQ (rig.server.numRequests(), 0) << "nothing is sent without credentials";

    rig.processor->setPresenceCredentials ({}, "late-token");
    ASSERT_TRUE (rig.waitForRequests (1, 1000));
    expectPresenceRequest (rig.server.requests()[0], "late-token", "-no-user-");

    // Cleared credentials: the destructor has nothing to send.
    rig.processor->setPresenceCredentials ({}, {});
    rig.processor.reset();
    EXPECT_EQ (rig.server.numRequests(), 1);
}

TEST (PresenceReport, TheBypassParameterIsReportedOnceEvenIfBlocksNeverRan)
{
    PresenceRig rig;
    rig.processor->setPresenceCredentials ("user-1", "token-1");

    rig.runFor (1300, false);
    EXPECT_EQ (rig.server.numRequests(), 0) << "a callback that never ran is not offline";

    rig.setBypassParameter (true);
    ASSERT_TRUE (rig.waitForRequests (1, 1000));
    rig.runFor (1100, false);
    EXPECT_EQ (rig.server.numRequests(), 1);

    rig.setBypassParameter (false);
    rig.runFor (1100, true);
    EXPECT_EQ (rig.server.numRequests(), 1) << "bypass off while blocks flow is not reported";

    // A token that would add header lines is never sent.
    rig.processor->setPresenceCredentials ("user-1", "token\r\nX-Injected: yes");
    rig.processor.reset();
    EXPECT_EQ (rig.server.numRequests(), 1);
}

TEST (PresenceReport, EveryRequestEndsWithinItsBoundWhenTheServerStalls)
{
    // Generous against a loaded machine, far below what a stalled server would otherwise take.
    constexpr juce::int64 limitMs = tovrin::presence::requestBoundMs + 1500;

    for (const auto reply : { LocalHttpServer::Reply::silent, LocalHttpServer::Reply::trickle })
    {
        SCOPED_TRACE (reply == LocalHttpServer::Reply::silent ? "silent server" : "trickling server");

        {
            // The watch's report, on its own thread: the client must give up and close.
            PresenceRig rig (reply);
            rig.processor->setPresenceCredentials ("user-2", "token-2");
            rig.setBypassParameter (true);
            ASSERT_TRUE (rig.waitForRequests (1, 1000));

            const auto sentMs = rig.server.requests()[0].receivedMs;
            while (rig.server.clientClosedMs().empty() && tovrin::wallClockMs() - sentMs < 3 * limitMs)
                juce::Thread::sleep (20);

            ASSERT_EQ (rig.server.clientClosedMs().size(), 1u);
            EXPECT_LT (rig.server.clientClosedMs()[0] - sentMs, limitMs);
            rig.processor->setPresenceCredentials ({}, {});
        }

        {
            // The final report, on the thread that destroys the processor.
            PresenceRig rig (reply);
            rig.processor->setPresenceCredentials ("user-2", "token-2");

            const auto startMs = tovrin::wallClockMs();
            rig.processor.reset();
            const auto tookMs = tovrin::wallClockMs() - startMs;

            EXPECT_EQ (rig.server.numRequests(), 1);
            EXPECT_LT (tookMs, limitMs);
            EXPECT_GE (tookMs, tovrin::presence::requestBoundMs - 500) << "the server held the request";
        }
    }
}
} // namespace

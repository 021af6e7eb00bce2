// Guards the hand-off of sets and queries to the message thread: a task still queued when the bridge
// is destroyed (the window closing) never touches it and drops its callback unanswered, whether it
// was posted from the message thread or from another thread; a task that runs after stop, on a
// bridge that still exists, answers failure. Run under AddressSanitizer and ThreadSanitizer.
#include <gtest/gtest.h>

#include "osc/FakeDaw.h"
#include "osc/OscBridge.h"

#include <atomic>
#include <memory>
#include <thread>

namespace
{
const char* const keys[] = { "track.1.volume", "song.tempo", "transport.playing", "clip.1.2.fire", "not a key" };

/** Posts one set and one query per key; each callback counts and holds a share of `held`. */
void postRequests (OscBridge& bridge, const std::shared_ptr<std::atomic<int>>& answered)
{
    for (const auto* key : keys)
    {
        bridge.setAndCapture (key, 0.5, [answered] (bool, bool, double) { ++*answered; });
        bridge.queryValue (key, [answered] (bool, double) { ++*answered; });
    }
}

TEST (PostedTaskLifetime, TasksQueuedWhenTheBridgeDiesAreDropped)
{
    struct Case
    {
        const char* what;
        bool started;
        bool postFromAnotherThread;
    };

    for (const auto& c : { Case { "running, message thread", true, false },
                           Case { "running, other thread", true, true },
                           Case { "never started", false, false } })
    {
        SCOPED_TRACE (c.what);
        auto answered = std::make_shared<std::atomic<int>> (0);

        {
            FakeDaw daw;
            ASSERT_TRUE (daw.isListening());
            auto bridge = std::make_unique<OscBridge>();

            if (c.started)
            {
                bridge->start();
                ASSERT_TRUE (bridge->isRunning());
            }

            if (c.postFromAnotherThread)
            {
                std::thread poster ([&] { postRequests (*bridge, answered); });
                poster.join();
            }
            else
            {
                postRequests (*bridge, answered);
            }

            EXPECT_GT (answered.use_count(), 1) << "the tasks should still be queued";
            bridge.reset();
        }

        ASSERT_TRUE (drainPosted());
        EXPECT_EQ (answered->load(), 0) << "a late task answered";
        EXPECT_EQ (answered.use_count(), 1) << "a dropped task kept its callback alive";
    }
}

TEST (PostedTaskLifetime, TasksRunAfterStopAnswerFailure)
{
    FakeDaw daw;
    ASSERT_TRUE (daw.isListening());
    OscBridge bridge;
    bridge.start();

    AnswerLog log;

    for (const auto* key : keys)
    {
        bridge.setAndCapture (key, 0.5, log.onSet());
        bridge.queryValue (key, log.onQuery());
    }

    bridge.stop();
    ASSERT_TRUE (drainPosted());
    EXPECT_EQ (log.sets, (std::vector<std::tuple<bool, bool, double>> (std::size (keys), { false, false, 0.0 })));
    EXPECT_EQ (log.queries, (std::vector<std::pair<bool, double>> (std::size (keys), { false, 0.0 })));

    pumpFor (200);
    EXPECT_EQ (daw.receivedRequests().size(), 0u) << "a stopped bridge sent a request";
}
} // namespace

// Guards the retrying of the web view's background fix: a failing attempt is retried 50 ms later
// until attempts run out (41 tries from 40), a success stops it, and once the editor is destroyed a
// pending retry does nothing.
#include <gtest/gtest.h>
#include "helpers/MessagePump.h"

#include "editor/RetryWhileAlive.h"

namespace
{
void pumpFor (int ms)
{
    testpump::pumpFor (ms);
}

void pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < deadline)
        pumpFor (10);
}

TEST (RetryWhileAlive, FailingAttemptsStopAfterFortyOneTries)
{
    juce::Component editor;
    int tries = 0;
    tovrin::retryWhileAlive (editor, 40, 5, [&] (juce::Component& c) {
        EXPECT_EQ (&c, &editor);
        ++tries;
        return c.getPeer() != nullptr; // never on screen: always false
    });
    EXPECT_EQ (tries, 1) << "the first try runs at once";

    pumpUntil ([&] { return tries >= 41; }, 10000);
    pumpFor (100);
    EXPECT_EQ (tries, 41);
}

TEST (RetryWhileAlive, ASuccessStopsTheRetries)
{
    juce::Component editor;
    int tries = 0;
    tovrin::retryWhileAlive (editor, 40, 5, [&] (juce::Component&) { return ++tries == 3; });

    pumpUntil ([&] { return tries >= 3; }, 5000);
    pumpFor (100);
    EXPECT_EQ (tries, 3);
}

TEST (RetryWhileAlive, NothingRunsOnceTheEditorIsGone)
{
    int tries = 0;
    {
        juce::Component editor;
        tovrin::retryWhileAlive (editor, 40, 5, [&] (juce::Component&) { ++tries; return false; });
    }
    pumpFor (200);
    EXPECT_EQ (tries, 1);
}

TEST (RetryWhileAlive, NoAttemptsLeftMeansOneTry)
{
    juce::Component editor;
    int tries = 0;
    for (const auto attempts : { 0, -3 })
        tovrin::retryWhileAlive (editor, attempts, 5, [&] (juce::Component&) { ++tries; return false; });
    pumpFor (100);
    EXPECT_EQ (tries, 2);
}
} // namespace

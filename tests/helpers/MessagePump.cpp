#include "helpers/MessagePump.h"

#include <juce_events/juce_events.h>

// JUCE's runDispatchLoopUntil exists only with modal loops switched on. Its body is this one call
// of the platform's message queue, which JUCE defines on Linux (and Windows) whatever the switch.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace testpump
{
namespace
{
void dispatchPending()
{
    if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
        juce::Thread::sleep (1);
}
} // namespace

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        dispatchPending();
    }

    return true;
}

void pumpFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;

    while (juce::Time::getMillisecondCounter() < end)
        dispatchPending();
}
} // namespace testpump

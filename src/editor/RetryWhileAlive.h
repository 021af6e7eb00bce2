#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovrin
{
/** Runs attempt on the component now and, until it answers true, again every delayMs while
    attempts last: at most attemptsLeft + 1 tries. Each later try holds only a SafePointer, so once
    the component is gone the pending one does nothing. Message thread only. */
template <typename ComponentType, typename Attempt>
void retryWhileAlive (ComponentType& component, int attemptsLeft, int delayMs, Attempt attempt)
{
    if (attempt (component) || attemptsLeft <= 0)
        return;

    juce::Timer::callAfterDelay (delayMs, [safe = juce::Component::SafePointer<ComponentType> (&component), attemptsLeft, delayMs, attempt] {
        if (safe != nullptr)
            retryWhileAlive (*safe, attemptsLeft - 1, delayMs, attempt);
    });
}
} // namespace tovrin

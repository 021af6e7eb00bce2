#pragma once

#include <functional>

// Runs the message loop on the calling (message) thread for a while, as a host's event loop would,
// without JUCE's modal-loop switch, which the plug-in is built without.
namespace testpump
{
/** Dispatches messages until `condition` holds (true) or timeoutMs pass (false). */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Dispatches messages for `ms` milliseconds. */
void pumpFor (int ms);
} // namespace testpump

#pragma once

#include <cstddef>
#include <cstdint>

/** What the fuzz targets share: the message thread (the fuzzing thread is it), a private network
    for the targets that bind the link's fixed ports, and a check that stops the run on a broken
    property with a message. */
namespace fuzz
{
/** Moves this process into a network namespace of its own with its loopback up, so parallel runs
    never collide on the ports. Must run before any thread starts; says whether it could. */
bool enterPrivateNetwork();

/** Makes the calling thread JUCE's message thread (once). */
void initialiseMessageThread();

/** Runs the message loop until everything posted before this call has run. */
void drainMessages();

/** Aborts with the message when the property does not hold. */
void require (bool holds, const char* property);
} // namespace fuzz

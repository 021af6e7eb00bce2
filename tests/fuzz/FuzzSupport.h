#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TovrinProcessor;

/** What the fuzz targets share: the message thread (the fuzzing thread is it), a private network
    for the targets that bind the link's fixed ports, a home folder of the run's own, a quiet
    processor, and a check that stops the run on a broken property with a message. */
namespace fuzz
{
/** Moves this process into a network namespace of its own with its loopback up, so parallel runs
    never collide on the ports. Must run before any thread starts; says whether it could. */
bool enterPrivateNetwork();

/** Makes the calling thread JUCE's message thread (once). */
void initialiseMessageThread();

/** Runs the message loop until everything posted before this call has run. */
void drainMessages();

/** Points HOME at a fresh folder for the rest of the run (removed at exit), so nothing the code
    under test keeps per user (settings, grants) comes from or reaches the real one. */
void useFreshHome();

/** A processor that does not write its build stamp (a fuzz log of thousands helps nobody). Its
    presence reports go to a closed local port. */
std::unique_ptr<TovrinProcessor> makeQuietProcessor();

/** Aborts with the message when the property does not hold. */
void require (bool holds, const char* property);
} // namespace fuzz

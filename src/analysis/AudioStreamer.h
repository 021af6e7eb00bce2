#pragma once

#include <juce_core/juce_core.h>

/** What a pull from the stream ring answers. */
struct StreamChunk
{
    juce::Array<float> samples; // interleaved left, right; oldest first
    int framesAvailable = 0;
    int droppedSinceLast = 0;
    double sampleRate = 48000.0;
};

/** The output audio, captured for the page.

    Threads: push() on the audio thread (never blocks, never allocates); pullChunk(), start(), stop()
    and isActive() on the message thread; prepare() on the host's prepare thread. */
class AudioStreamer
{
public:
    AudioStreamer() = default;

    void prepare (double sampleRate);
    void push (const float* left, const float* right, int numSamples) noexcept;
    StreamChunk pullChunk (int maxFrames);
    void start();
    void stop();
    bool isActive() const noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioStreamer)
};

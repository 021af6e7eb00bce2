#pragma once

#include <juce_core/juce_core.h>

/** Background analysis of the audio that passes through the plug-in.

    Threads: prepare() on the host's prepare thread; push() on the audio thread (lock-free, never
    allocates); setTransportState() on the message thread; the analysis itself on its own thread. */
class AudioAnalyzer
{
public:
    AudioAnalyzer() = default;

    /** Host's prepare thread: sizes the capture FIFO and the window. */
    void prepare (double sampleRate, int maxBlockSize);

    /** Audio thread: queues a block of input; mono blocks pass the same channel twice. */
    void push (const float* left, const float* right, int numSamples) noexcept;

    /** Message thread: the DAW transport as the OSC link last saw it. */
    void setTransportState (bool moving, double songTime) noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioAnalyzer)
};

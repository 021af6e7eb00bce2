#pragma once

#include "analysis/RingHandOver.h"
#include "analysis/RingIndices.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

/** The stream's rate before the first prepare, and for a rate that cannot size a ring. */
inline constexpr double streamDefaultSampleRate = 48000.0;

/** What a pull from the stream ring answers. */
struct StreamChunk
{
    juce::Array<float> samples; // interleaved left, right; oldest first
    int32_t framesAvailable = 0;
    int32_t droppedSinceLast = 0;
    double sampleRate = streamDefaultSampleRate;
};

/** The output audio, captured for the page: a ring of interleaved stereo frames, left first, that
    holds one frame less than 4 s.

    Threads: push() on the audio thread: never blocks, never allocates, never locks, and costs no
    full barrier unless prepare() has just given it a new ring. pullChunk(), start(), stop(),
    isActive() and getSampleRate() on the message thread; prepare() on the host's prepare thread.
    pullChunk(), start(), getSampleRate() and prepare() exclude each other with consumerLock (never
    taken by the audio thread) and may allocate; none of them waits for the audio thread. */
class AudioStreamer
{
public:
    AudioStreamer() = default;

    /** Host's prepare thread: a new, empty ring for this rate (rate <= 0 gives 48000); the dropped
        count returns to 0 and the active flag stays as it is. */
    void prepare (double sampleRate);

    /** Audio thread: appends whole frames while active; frames that do not fit are counted as dropped.
        A mono block passes the same channel twice. */
    void push (const float* left, const float* right, int numSamples) noexcept;

    /** Message thread: up to maxFrames of the oldest frames; always takes and resets the dropped count. */
    StreamChunk pullChunk (int maxFrames);

    /** Message thread: start empties the ring, then streams; stop keeps what the ring holds. */
    void start();
    void stop();
    bool isActive() const noexcept;

    /** Message thread: the rate of the samples in the ring (48000 before the first prepare). */
    double getSampleRate();

private:
    struct Ring
    {
        explicit Ring (int numSamples);

        /** Reader: the read position jumps to the write position as it stands (both even, so the
            ring still starts on a left sample); a push that commits later counts as pushed after. */
        void emptyFromReadingSide() noexcept { fifo.finishedRead (fifo.getNumReady()); }

        RingIndices fifo;
        std::vector<float> samples;
    };

    // Under consumerLock, but for the audio thread's take().
    RingHandOver<Ring> rings;

    // Under consumerLock.
    double sampleRate = streamDefaultSampleRate;
    std::uint64_t droppedTaken = 0;

    // Frames dropped ever; only the audio thread adds, so it needs no read-modify-write.
    std::atomic<std::uint64_t> droppedTotal { 0 };
    std::atomic<bool> active { false };

    std::mutex consumerLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioStreamer)
};

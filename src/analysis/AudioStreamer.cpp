#include "analysis/AudioStreamer.h"

#include "core/SampleRate.h"

#include <thread>

namespace
{
constexpr double defaultSampleRate = 48000.0;

} // namespace

void AudioStreamer::prepare (double newSampleRate)
{
    const std::lock_guard<std::mutex> lock (consumerLock);

    const auto rate = tovrin::isUsableSampleRate (newSampleRate) ? newSampleRate : defaultSampleRate;
    const auto size = (int) (rate * 4.0) * 2;
    std::vector<float> fresh ((size_t) size, 0.0f);

    // The ring is swapped in place, so no push may be inside it meanwhile. Dekker-style gate: we
    // raise `preparing` and then wait for `pushing` to fall; push raises `pushing` and then skips
    // the block if it sees `preparing` (all sequentially consistent, so at least one side sees the
    // other). Only this thread ever waits, for at most the one block being copied; a skipped block
    // is as if pushed just before the ring was emptied. Allocating before the gate and freeing after
    // it keeps the skipped stretch short. Pulls and start are kept out by the lock.
    preparing.store (true);

    while (pushing.load())
        std::this_thread::yield();

    sampleRate = rate;
    buffer.swap (fresh);
    fifo.setTotalSize (juce::jmax (1, size)); // a rate under 0.25 Hz leaves the ring unprepared
    droppedFrames.store (0);

    preparing.store (false);
}

void AudioStreamer::push (const float* left, const float* right, int numSamples) noexcept
{
    if (numSamples <= 0 || ! active.load())
        return;

    pushing.store (true);

    if (! preparing.load() && ! buffer.empty())
    {
        // Positions and capacity are even, so each region holds whole frames and the second one
        // carries on with the frame after the last of the first.
        const auto written = juce::jmin (numSamples, fifo.getFreeSpace() / 2);

        if (written > 0)
        {
            int start1, size1, start2, size2;
            fifo.prepareToWrite (written * 2, start1, size1, start2, size2);
            jassert (size1 % 2 == 0 && size1 + size2 == written * 2);

            auto* ring = buffer.data();
            int frame = 0;

            auto interleave = [&] (int start, int size)
            {
                for (int i = start; i < start + size; i += 2, ++frame)
                {
                    ring[i] = left[frame];
                    ring[i + 1] = right[frame];
                }
            };

            interleave (start1, size1);
            interleave (start2, size2);

            fifo.finishedWrite (written * 2);
        }

        if (written < numSamples)
            droppedFrames.fetch_add (numSamples - written, std::memory_order_relaxed);
    }

    // Release is enough here: prepare only needs the ring writes done before it sees the fall.
    pushing.store (false, std::memory_order_release);
}

StreamChunk AudioStreamer::pullChunk (int maxFrames)
{
    const std::lock_guard<std::mutex> lock (consumerLock);

    StreamChunk chunk;
    chunk.sampleRate = sampleRate;
    chunk.droppedSinceLast = droppedFrames.exchange (0);
    chunk.framesAvailable = fifo.getNumReady() / 2;

    if (maxFrames < 1 || buffer.empty())
        return chunk;

    // In frames first: twice a huge maxFrames would overflow.
    const auto toRead = juce::jmin (fifo.getNumReady() / 2, maxFrames) * 2;

    if (toRead < 1)
        return chunk;

    int start1, size1, start2, size2;
    fifo.prepareToRead (toRead, start1, size1, start2, size2);

    chunk.samples.ensureStorageAllocated (size1 + size2);
    chunk.samples.addArray (buffer.data() + start1, size1);
    chunk.samples.addArray (buffer.data() + start2, size2);
    fifo.finishedRead (size1 + size2);

    chunk.framesAvailable = fifo.getNumReady() / 2;
    return chunk;
}

void AudioStreamer::start()
{
    {
        const std::lock_guard<std::mutex> lock (consumerLock);

        // The write position belongs to the audio thread, which may be pushing right now, so the
        // ring is emptied from the reading side only: the read position jumps to the write position
        // as it stands. Both are even, so the ring still starts on a left sample; a push that
        // commits after this moment counts as pushed after the start.
        fifo.finishedRead (fifo.getNumReady());
    }

    active.store (true);
}

void AudioStreamer::stop()
{
    active.store (false);
}

bool AudioStreamer::isActive() const noexcept
{
    return active.load();
}

double AudioStreamer::getSampleRate()
{
    const std::lock_guard<std::mutex> lock (consumerLock);
    return sampleRate;
}

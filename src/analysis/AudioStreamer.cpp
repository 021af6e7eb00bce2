#include "analysis/AudioStreamer.h"

#include "base/SampleRate.h"

#include <algorithm>
#include <limits>

namespace
{
// Left and right may be the same channel (a mono block); neither overlaps the ring.
void interleave (float* __restrict out, const float* __restrict left, const float* __restrict right, int numFrames) noexcept
{
    for (int i = 0; i < numFrames; ++i)
    {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
}

} // namespace

AudioStreamer::Ring::Ring (int numSamples)
    : fifo (numSamples),
      samples ((size_t) std::max (0, numSamples))
{
}

void AudioStreamer::prepare (double newSampleRate)
{
    const std::lock_guard<std::mutex> lock (consumerLock);

    const auto rate = tovrin::isUsableSampleRate (newSampleRate) ? newSampleRate : streamDefaultSampleRate;
    const auto size = (int) (rate * 4.0) * 2; // a rate under 0.25 Hz leaves the ring unprepared
    sampleRate = rate;

    if (auto* ring = rings.get(); ring != nullptr && (int) ring->samples.size() == size)
    {
        ring->emptyFromReadingSide();
    }
    else
    {
        // The audio thread may be writing into the old ring right now; a block it still puts
        // there is as if pushed just before the ring was emptied.
        rings.replace (std::make_unique<Ring> (size));
    }

    droppedTaken = droppedTotal.load (std::memory_order_relaxed);
}

void AudioStreamer::push (const float* left, const float* right, int numSamples) noexcept
{
    // Relaxed: the flag only says whether to copy; nothing is published through it.
    if (numSamples <= 0 || ! active.load (std::memory_order_relaxed))
        return;

    auto* target = rings.take();

    if (target == nullptr || target->samples.empty())
        return;

    // Positions and capacity are even, so each region holds whole frames and the second one
    // carries on with the frame after the last of the first.
    const auto written = juce::jmin (numSamples, target->fifo.getFreeSpace() / 2);

    if (written > 0)
    {
        int start1, size1, start2, size2;
        target->fifo.prepareToWrite (written * 2, start1, size1, start2, size2);
        jassert (size1 % 2 == 0 && size1 + size2 == written * 2);

        auto* samples = target->samples.data();
        interleave (samples + start1, left, right, size1 / 2);
        interleave (samples + start2, left + size1 / 2, right + size1 / 2, size2 / 2);

        target->fifo.finishedWrite (written * 2); // release: publishes the frames
    }

    if (written < numSamples)
        droppedTotal.store (droppedTotal.load (std::memory_order_relaxed) + (std::uint64_t) (numSamples - written),
                            std::memory_order_relaxed);
}

StreamChunk AudioStreamer::pullChunk (int maxFrames)
{
    const std::lock_guard<std::mutex> lock (consumerLock);

    StreamChunk chunk;
    chunk.sampleRate = sampleRate;

    const auto dropped = droppedTotal.load (std::memory_order_relaxed);
    chunk.droppedSinceLast = (int32_t) std::min<std::uint64_t> (dropped - droppedTaken, (std::uint64_t) std::numeric_limits<int32_t>::max());
    droppedTaken = dropped;

    rings.freeOutOfReach();
    auto* ring = rings.get();

    if (ring == nullptr)
        return chunk;

    auto& fifo = ring->fifo;
    chunk.framesAvailable = fifo.getNumReady() / 2;

    if (maxFrames < 1 || ring->samples.empty())
        return chunk;

    // In frames first: twice a huge maxFrames would overflow.
    const auto toRead = juce::jmin (fifo.getNumReady() / 2, maxFrames) * 2;

    if (toRead < 1)
        return chunk;

    int start1, size1, start2, size2;
    fifo.prepareToRead (toRead, start1, size1, start2, size2);

    chunk.samples.ensureStorageAllocated (size1 + size2);
    chunk.samples.addArray (ring->samples.data() + start1, size1);
    chunk.samples.addArray (ring->samples.data() + start2, size2);
    fifo.finishedRead (size1 + size2);

    chunk.framesAvailable = fifo.getNumReady() / 2;
    return chunk;
}

void AudioStreamer::start()
{
    {
        const std::lock_guard<std::mutex> lock (consumerLock);

        // The write position belongs to the audio thread, which may be pushing right now.
        if (auto* ring = rings.get())
            ring->emptyFromReadingSide();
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

#pragma once

#include <algorithm>
#include <atomic>

/** The two positions of a single-producer, single-consumer ring of `size` slots, one of which
    always stays free, split into at most two regions per access like juce::AbstractFifo.

    Threads: one writer (prepareToWrite, finishedWrite, getFreeSpace) and one reader
    (prepareToRead, finishedRead, getNumReady); neither locks or waits. Each side publishes with a
    release store of its own position after touching the slots, and reads the other side's with
    acquire: the writer then sees slots the reader has finished with, the reader the slots written.
    No stronger order is needed between two threads, and on the audio thread a sequentially
    consistent store would cost a full barrier per block. */
class RingIndices
{
public:
    explicit RingIndices (int numSlots) noexcept
        : size (std::max (1, numSlots))
    {
    }

    int getSize() const noexcept { return size; }

    int getNumReady() const noexcept
    {
        return distance (readPos.load (std::memory_order_acquire), writePos.load (std::memory_order_acquire));
    }

    int getFreeSpace() const noexcept { return size - 1 - getNumReady(); }

    /** Writer: where up to `wanted` slots go (fewer when fewer are free). */
    void prepareToWrite (int wanted, int& start1, int& size1, int& start2, int& size2) const noexcept
    {
        const int read = readPos.load (std::memory_order_acquire);
        const int write = writePos.load (std::memory_order_relaxed);
        const int count = std::min (wanted, size - 1 - distance (read, write));
        split (write, read, count, start1, size1, start2, size2);
    }

    /** Writer: publishes `count` slots written. */
    void finishedWrite (int count) noexcept
    {
        writePos.store (advance (writePos.load (std::memory_order_relaxed), count), std::memory_order_release);
    }

    /** Reader: where up to `wanted` ready slots are. */
    void prepareToRead (int wanted, int& start1, int& size1, int& start2, int& size2) const noexcept
    {
        const int write = writePos.load (std::memory_order_acquire);
        const int read = readPos.load (std::memory_order_relaxed);
        const int count = std::min (wanted, distance (read, write));
        split (read, write, count, start1, size1, start2, size2);
    }

    /** Reader: hands `count` slots back to the writer. */
    void finishedRead (int count) noexcept
    {
        readPos.store (advance (readPos.load (std::memory_order_relaxed), count), std::memory_order_release);
    }

private:
    int distance (int from, int to) const noexcept { return to >= from ? to - from : size - (from - to); }

    int advance (int position, int count) const noexcept
    {
        const int next = position + count;
        return next >= size ? next - size : next;
    }

    // `count` slots from `from`, not passing `limit` in the wrapped region.
    void split (int from, int limit, int count, int& start1, int& size1, int& start2, int& size2) const noexcept
    {
        start1 = from;
        start2 = 0;
        size1 = size2 = 0;

        if (count <= 0)
            return;

        size1 = std::min (size - from, count);
        size2 = std::min (count - size1, limit);
    }

    const int size;
    std::atomic<int> readPos { 0 }, writePos { 0 };
};

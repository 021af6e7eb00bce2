// Guards the stream ring that carries the plug-in's output to the page: its 4 s capacity at each
// rate, whole frames with left and right in place through wraps and overflows, the last frames of a
// block being the dropped ones, every pull taking the dropped count, start/stop/prepare semantics,
// mono blocks through the real processor, and (under ThreadSanitizer) start, stop and prepare
// racing a pushing audio thread and a pulling message thread without tearing or reordering frames.
#include <gtest/gtest.h>

#include "analysis/AudioStreamer.h"
#include "core/PluginProcessor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using Frames = std::vector<std::pair<float, float>>;

// The counting signal: frame v is (v, -v), so a swapped or half frame shows at once.
void pushRamp (AudioStreamer& streamer, int first, int frames)
{
    std::vector<float> left ((size_t) frames), right ((size_t) frames);

    for (int i = 0; i < frames; ++i)
    {
        left[(size_t) i] = (float) (first + i);
        right[(size_t) i] = -(float) (first + i);
    }

    streamer.push (left.data(), right.data(), frames);
}

Frames rampFrames (int first, int count)
{
    Frames frames;

    for (int v = first; v < first + count; ++v)
        frames.emplace_back ((float) v, -(float) v);

    return frames;
}

Frames framesOf (const StreamChunk& chunk)
{
    EXPECT_EQ (chunk.samples.size() % 2, 0);
    Frames frames;

    for (int i = 0; i + 1 < chunk.samples.size(); i += 2)
        frames.emplace_back (chunk.samples[i], chunk.samples[i + 1]);

    return frames;
}

// At 250 Hz the ring has 2000 floats and holds 999 frames: small enough to wrap and fill often.
constexpr double smallRate = 250.0;
constexpr int smallRingFrames = 999;

//==============================================================================
struct CapacityCase
{
    double rate;
    double reportedRate;
    int heldFrames;
};

TEST (AudioStreamer, HoldsOneFrameLessThanFourSecondsAtEachRate)
{
    const CapacityCase cases[] = {
        { 48000.0, 48000.0, 191999 }, // 384000 floats
        { 44100.0, 44100.0, 176399 },
        { 22050.7, 22050.7, 88201 }, // (int) (4 × rate) truncates first
        { 0.0, 48000.0, 191999 },
        { -44100.0, 48000.0, 191999 },
        { std::nan (""), 48000.0, 191999 },
        { std::numeric_limits<double>::infinity(), 48000.0, 191999 },
        { 1.0e12, 48000.0, 191999 },     // its ring would not count in an int
        { 768000.0, 768000.0, 3071999 }, // the fastest interfaces
        { 768001.0, 48000.0, 191999 },   // beyond them: a fault, not a rate
        { 1.0e7, 48000.0, 191999 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        AudioStreamer streamer;
        streamer.prepare (c.rate);
        streamer.start();

        const int pushed = c.heldFrames + 5000;
        for (int first = 0; first < pushed; first += 4096)
            pushRamp (streamer, first, std::min (4096, pushed - first));

        const auto peek = streamer.pullChunk (0);
        EXPECT_EQ (peek.framesAvailable, c.heldFrames);
        EXPECT_EQ (peek.droppedSinceLast, pushed - c.heldFrames);
        EXPECT_EQ (peek.sampleRate, c.reportedRate);

        const auto all = streamer.pullChunk (std::numeric_limits<int>::max());
        EXPECT_EQ (all.samples.size(), 2 * c.heldFrames);
        EXPECT_EQ (framesOf (all), rampFrames (0, c.heldFrames));
        EXPECT_EQ (all.framesAvailable, 0);
    }
}

TEST (AudioStreamer, DropsTheLastFramesOfABlockThatDoesNotFit)
{
    AudioStreamer streamer;
    streamer.prepare (smallRate);
    streamer.start();

    pushRamp (streamer, 0, smallRingFrames - 100);
    pushRamp (streamer, smallRingFrames - 100, 512);

    const auto first = streamer.pullChunk (333); // an odd size, so later reads start mid-ring
    EXPECT_EQ (first.droppedSinceLast, 412);
    EXPECT_EQ (framesOf (first), rampFrames (0, 333));
    EXPECT_EQ (first.framesAvailable, smallRingFrames - 333);

    // The frames after the 100 that fitted are gone; the next block follows on, across the wrap.
    pushRamp (streamer, 5000, 200);
    const auto rest = streamer.pullChunk (10000);
    auto expected = rampFrames (333, smallRingFrames - 333);
    const auto next = rampFrames (5000, 200);
    expected.insert (expected.end(), next.begin(), next.end());
    EXPECT_EQ (framesOf (rest), expected);
    EXPECT_EQ (rest.droppedSinceLast, 0);
    EXPECT_EQ (rest.framesAvailable, 0);
}

TEST (AudioStreamer, KeepsChannelsInPlaceThroughAnyMixOfPushesAndPulls)
{
    AudioStreamer streamer;
    streamer.prepare (smallRate);
    streamer.start();

    std::deque<int> model;
    int next = 0, dropped = 0;
    juce::Random rng (7);

    for (int step = 0; step < 600; ++step)
    {
        if (rng.nextBool())
        {
            const int n = 1 + rng.nextInt (700);
            pushRamp (streamer, next, n);
            const int fitted = std::min (n, smallRingFrames - (int) model.size());

            for (int i = 0; i < fitted; ++i)
                model.push_back (next + i);

            dropped += n - fitted;
            next += n;
        }
        else
        {
            const int maxFrames = rng.nextInt (800);
            const auto chunk = streamer.pullChunk (maxFrames);
            Frames expected;

            for (int i = 0; i < std::min (maxFrames, (int) model.size()); ++i)
                expected.emplace_back ((float) model[(size_t) i], -(float) model[(size_t) i]);

            model.erase (model.begin(), model.begin() + (std::ptrdiff_t) expected.size());
            ASSERT_EQ (framesOf (chunk), expected) << "step " << step;
            ASSERT_EQ (chunk.droppedSinceLast, dropped) << "step " << step;
            ASSERT_EQ (chunk.framesAvailable, (int) model.size()) << "step " << step;
            dropped = 0;
        }
    }
}

TEST (AudioStreamer, EveryPullTakesTheDroppedCountEvenWithoutSamples)
{
    for (const int maxFrames : { 0, -1, std::numeric_limits<int>::min() })
    {
        SCOPED_TRACE (maxFrames);
        AudioStreamer streamer;
        streamer.prepare (smallRate);
        streamer.start();
        pushRamp (streamer, 0, smallRingFrames + 412);

        const auto taking = streamer.pullChunk (maxFrames);
        EXPECT_TRUE (taking.samples.isEmpty());
        EXPECT_EQ (taking.droppedSinceLast, 412);
        EXPECT_EQ (taking.framesAvailable, smallRingFrames);

        const auto after = streamer.pullChunk (maxFrames);
        EXPECT_EQ (after.droppedSinceLast, 0);
        EXPECT_EQ (after.framesAvailable, smallRingFrames);
    }
}

TEST (AudioStreamer, PullingMoreThanIsReadyReturnsAllOfIt)
{
    for (const int maxFrames : { 101, 100000, std::numeric_limits<int>::max() })
    {
        SCOPED_TRACE (maxFrames);
        AudioStreamer streamer;
        streamer.prepare (smallRate);
        streamer.start();
        pushRamp (streamer, 0, 100);

        const auto chunk = streamer.pullChunk (maxFrames);
        EXPECT_EQ (framesOf (chunk), rampFrames (0, 100));
        EXPECT_EQ (chunk.framesAvailable, 0);
    }
}

TEST (AudioStreamer, AnUnpreparedRingTakesAndGivesNothing)
{
    AudioStreamer fresh;
    AudioStreamer belowOneFrame; // 0.2 Hz: (int) (4 × rate) is 0, so the ring stays empty
    belowOneFrame.prepare (0.2);

    for (auto* streamer : { &fresh, &belowOneFrame })
    {
        streamer->start();
        EXPECT_TRUE (streamer->isActive());
        pushRamp (*streamer, 0, 64);

        const auto chunk = streamer->pullChunk (100);
        EXPECT_TRUE (chunk.samples.isEmpty());
        EXPECT_EQ (chunk.framesAvailable, 0);
        EXPECT_EQ (chunk.droppedSinceLast, 0);
    }

    EXPECT_EQ (fresh.pullChunk (1).sampleRate, 48000.0);
}

TEST (AudioStreamer, StartEmptiesTheRingEvenWhenAlreadyStreaming)
{
    AudioStreamer streamer;
    streamer.prepare (smallRate);
    EXPECT_FALSE (streamer.isActive());

    streamer.start();
    pushRamp (streamer, 0, smallRingFrames + 7);
    streamer.start(); // again, while active: the old frames go, the dropped count stays
    EXPECT_TRUE (streamer.isActive());

    const auto emptied = streamer.pullChunk (10);
    EXPECT_TRUE (emptied.samples.isEmpty());
    EXPECT_EQ (emptied.framesAvailable, 0);
    EXPECT_EQ (emptied.droppedSinceLast, 7);

    pushRamp (streamer, 2000, 50);
    EXPECT_EQ (framesOf (streamer.pullChunk (100)), rampFrames (2000, 50));
}

TEST (AudioStreamer, StopKeepsTheRingAndPrepareKeepsTheFlag)
{
    AudioStreamer streamer;
    streamer.prepare (smallRate);
    pushRamp (streamer, 0, 10); // not streaming yet: ignored
    EXPECT_EQ (streamer.pullChunk (100).framesAvailable, 0);

    streamer.start();
    pushRamp (streamer, 10, 30);
    streamer.stop();
    EXPECT_FALSE (streamer.isActive());
    pushRamp (streamer, 40, 30); // ignored again
    EXPECT_EQ (framesOf (streamer.pullChunk (100)), rampFrames (10, 30));

    streamer.start();
    pushRamp (streamer, 100, smallRingFrames + 3);
    streamer.prepare (2.0 * smallRate);
    EXPECT_TRUE (streamer.isActive());

    const auto afterPrepare = streamer.pullChunk (100);
    EXPECT_TRUE (afterPrepare.samples.isEmpty());
    EXPECT_EQ (afterPrepare.droppedSinceLast, 0);
    EXPECT_EQ (afterPrepare.sampleRate, 2.0 * smallRate);

    pushRamp (streamer, 3000, 5);
    EXPECT_EQ (framesOf (streamer.pullChunk (100)), rampFrames (3000, 5));
}

//==============================================================================
// Through the real processor: what the audio callback hands over, one or two channels.
TEST (AudioStreamer, TheProcessorStreamsItsOutputOnceStarted)
{
    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        TovrinProcessor processor;
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (processor.setBusesLayout (layout));

        constexpr int blockSize = 256;
        processor.prepareToPlay (48000.0, blockSize);

        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        auto fill = [&] (int first) {
            for (int i = 0; i < blockSize; ++i)
            {
                buffer.setSample (0, i, (float) (first + i) * 0.001f);
                if (channels == 2)
                    buffer.setSample (1, i, -(float) (first + i) * 0.002f);
            }
        };

        fill (0);
        processor.processBlock (buffer, midi); // before start: not streamed
        processor.getStreamer().start();
        fill (blockSize);
        processor.processBlock (buffer, midi);

        const auto chunk = processor.getStreamer().pullChunk (10000);
        Frames expected;
        for (int i = 0; i < blockSize; ++i)
            expected.emplace_back (buffer.getSample (0, i), buffer.getSample (channels - 1, i));

        EXPECT_EQ (framesOf (chunk), expected);
        EXPECT_EQ (chunk.sampleRate, 48000.0);
        EXPECT_NE (expected.front().first, 0.0f); // the block really is the second one
    }
}

//==============================================================================
// An audio thread pushes a counting signal in blocks while the message thread pulls, starts and
// stops and a third thread prepares the ring again and again at small rates, so the ring wraps,
// fills and is rebuilt under the pushes. Every pulled frame must be whole, newer than any frame
// pulled before it, newer than what was pushed before the last start or prepare, and while stopped
// no newer than the push that was under way at the stop. The run ends once each operation has
// happened often enough (with a hard cap), so correctness never depends on timing. Long blocks
// and frequent starts make a start land inside a push often: emptying the ring by zeroing both
// positions (which the writer then overwrites) fails here within a run or two.
TEST (AudioStreamerConcurrency, FramesStayWholeAndOrderedWhileStartStopAndPrepareRace)
{
    constexpr int maxBlock = 1024;
    constexpr int minBlocks = 3000, maxBlocks = 15000; // keeps the count below 2^24, exact in float

    AudioStreamer streamer;
    streamer.prepare (2000.0);
    streamer.start();

    std::atomic<int> pushedUpTo { 0 }; // the count after the last push that returned
    std::atomic<int> prepareFloor { 0 };
    std::atomic<int> framesPulled { 0 }, starts { 0 }, stops { 0 }, prepares { 0 };
    std::atomic<bool> pusherDone { false };

    auto coverageReached = [&] {
        return framesPulled.load() >= 20000 && starts.load() >= 20 && stops.load() >= 10 && prepares.load() >= 20;
    };

    auto pushBlocks = [&] {
        std::vector<float> left (maxBlock), right (maxBlock);
        juce::Random rng (1);
        int next = 0;

        for (int block = 0; block < maxBlocks && (block < minBlocks || ! coverageReached()); ++block)
        {
            const int n = 1 + rng.nextInt (maxBlock);

            for (int i = 0; i < n; ++i)
            {
                left[(size_t) i] = (float) (next + i);
                right[(size_t) i] = -(float) (next + i);
            }

            streamer.push (left.data(), right.data(), n);
            next += n;
            pushedUpTo.store (next);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        pusherDone.store (true);
    };

    auto prepareAgainAndAgain = [&] {
        const double rates[] = { 2000.0, 3000.5, 1500.0, 4000.0 };

        for (int i = 0; ! pusherDone.load(); ++i)
        {
            const int before = pushedUpTo.load();
            streamer.prepare (rates[i % 4]);
            prepareFloor.store (before);
            ++prepares;
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    };

    int halfFrames = 0, misplaced = 0, backwards = 0, older = 0, afterStop = 0;

    auto pullStartAndStop = [&] {
        juce::Random rng (2);
        float last = -1.0f;
        int startFloor = 0;
        int stopCeiling = std::numeric_limits<int>::max();

        while (! pusherDone.load())
        {
            const int op = rng.nextInt (100);

            if (op < 5)
            {
                streamer.stop();
                stopCeiling = std::min (stopCeiling, pushedUpTo.load() + maxBlock);
                ++stops;
            }
            else if (op < 25)
            {
                startFloor = pushedUpTo.load();
                streamer.start();
                stopCeiling = std::numeric_limits<int>::max();
                ++starts;
            }
            else
            {
                const auto floor = (float) std::max (startFloor, prepareFloor.load());
                const auto chunk = streamer.pullChunk (rng.nextInt (2000));
                halfFrames += chunk.samples.size() % 2;

                for (int i = 0; i + 1 < chunk.samples.size(); i += 2)
                {
                    const float l = chunk.samples[i], r = chunk.samples[i + 1];
                    misplaced += (r != -l || l != std::floor (l)) ? 1 : 0;
                    backwards += l <= last ? 1 : 0;
                    older += l < floor ? 1 : 0;
                    afterStop += l >= (float) stopCeiling ? 1 : 0;
                    last = l;
                }

                framesPulled += chunk.samples.size() / 2;
            }

            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    };

    std::thread audio (pushBlocks), host (prepareAgainAndAgain), message (pullStartAndStop);
    audio.join();
    host.join();
    message.join();

    EXPECT_TRUE (coverageReached()) << framesPulled.load() << " frames, " << starts.load() << " starts, "
                                    << stops.load() << " stops, " << prepares.load() << " prepares";
    EXPECT_EQ (halfFrames, 0);
    EXPECT_EQ (misplaced, 0);
    EXPECT_EQ (backwards, 0);
    EXPECT_EQ (older, 0);
    EXPECT_EQ (afterStop, 0);
}
} // namespace

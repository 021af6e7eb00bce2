// Guards the analyzer's thread and its hand-offs with real threads: the thread starts with the
// first prepare and publishes on its own; a second prepare leaves it running; destruction in the
// middle of a pass at the fastest rate is clean and prompt, because every long stage asks to stop
// inside its loops; and prepare may race the passes while an audio thread pushes and the message
// thread reads (run under ThreadSanitizer in CI). Other waits are bounded polls, never timings.
#include <gtest/gtest.h>

#include "analysis/AnalyzerTestSignals.h"
#include "analysis/AudioAnalyzer.h"
#include "analysis/LevelReadings.h"
#include "base/SampleRate.h"
#include "base/WallClock.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace analyzertest;

namespace
{
void pushInBlocks (AudioAnalyzer& analyzer, const std::vector<float>& x, int blockSize)
{
    for (int start = 0; start < (int) x.size(); start += blockSize)
        analyzer.push (x.data() + start, x.data() + start, std::min (blockSize, (int) x.size() - start));
}

/** Wakes the analyzer until `done` holds, for at most `limitMs`. */
template <typename Condition>
bool passUntil (AudioAnalyzer& analyzer, Condition done, int limitMs = 20000)
{
    for (int i = 0; i < limitMs / 10; ++i)
    {
        if (done())
            return true;
        analyzer.notify();
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return done();
}

TEST (AudioAnalyzerThread, StartsWithTheFirstPrepareAndPublishes)
{
    AudioAnalyzer analyzer;
    EXPECT_FALSE (analyzer.isThreadRunning());

    analyzer.prepare (48000.0, 512);
    ASSERT_TRUE (analyzer.isThreadRunning());
    EXPECT_EQ (analyzer.getThreadName(), "tovrin-analyzer");
    const auto threadId = analyzer.getThreadId();

    pushInBlocks (analyzer, sine (1000.0, 0.5, 48000.0, 57600), 512); // 1.2 s
    ASSERT_TRUE (passUntil (analyzer, [&] { return analyzer.getLastUpdateMs() != 0; }));

    const auto now = tovrin::wallClockMs();
    EXPECT_LE (analyzer.getLastUpdateMs(), now);
    EXPECT_GT (analyzer.getLastUpdateMs(), now - 60000);
    EXPECT_TRUE (analyzer.getAudioMetrics().startsWith ("Live audio (snapshot"));
    EXPECT_TRUE (analyzer.getMetrics().havePeak);

    analyzer.prepare (48000.0, 512);
    EXPECT_TRUE (analyzer.isThreadRunning());
    EXPECT_EQ (analyzer.getThreadId(), threadId);
}

TEST (AudioAnalyzerThread, DestructionInMidPassAtTheFastestRateEndsTheThread)
{
    // A pass over 8 s at the fastest rate a processor accepts runs for about half a second.
    // Destroying the analyzer at any point of it must neither kill the thread (which would go on
    // reading the freed window: AddressSanitizer guards this) nor hang. That a pass stops within
    // milliseconds of the request rests on each stage asking inside its long loops, which the
    // stages' own test below shows without racing the clock.
    const double rate = tovrin::maxUsableSampleRate;
    const auto x = noise (0.5, tovrin::samplesOf (8.0, rate), 7);

    for (int delayMs : { 0, 20, 100, 250, 400, 600 })
    {
        auto analyzer = std::make_unique<AudioAnalyzer>();
        analyzer->prepare (rate, (int) rate);
        analyzer->push (x.data(), x.data(), (int) x.size());

        // The first pass also touches its working memory for the first time, which a busy
        // machine can make slow (several seconds under AddressSanitizer on a loaded machine);
        // the passes that follow are what a session runs.
        ASSERT_TRUE (passUntil (
            *analyzer, [&] { return analyzer->getLastUpdateMs() != 0; }, 120000));
        analyzer->push (x.data(), x.data(), (int) x.size());
        analyzer->notify();
        std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));

        const auto start = std::chrono::steady_clock::now();
        analyzer.reset();
        const auto elapsed = std::chrono::steady_clock::now() - start;

        // Only a hang fails here: a machine busy with other work (or a sanitizer's slowdown) can
        // stretch a prompt stop well past the 1000 ms a host is told to expect.
        EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (elapsed).count(), 30000) << delayMs;
    }
}

TEST (AnalysisStages, AskToStopInsideTheirLongLoops)
{
    // The analyzer's shutdown rests on this: each long stage asks at least once per
    // stopCheckSamples samples, and gives up at the first yes.
    const int n = 8 * 48000;
    const auto x = noise (0.5, n, 11);
    std::vector<float> outL ((size_t) n), outR ((size_t) n);

    struct Stage
    {
        const char* name;
        std::function<void (const StopCheck&)> run;
    };
    const Stage stages[] = {
        { "levels", [&] (const StopCheck& stop) { measureLevels (x.data(), x.data(), n, stop); } },
        { "K-weighting", [&] (const StopCheck& stop) { KWeighting (48000.0).process (x.data(), x.data(), outL.data(), outR.data(), n, stop); } },
        { "tempo", [&] (const StopCheck& stop) { computeBpmDIY (x.data(), n, 48000.0, stop); } },
        { "key", [&] (const StopCheck& stop) { computeKeyDIY (x.data(), n, 48000.0, stop); } },
        { "weighted power", [&] (const StopCheck& stop) { WeightedPower().prepare (x.data(), x.data(), n, 48000.0, stop); } },
        { "stereo width", [&] (const StopCheck& stop) { stereoWidth (x.data(), x.data(), n, stop); } },
    };

    for (const auto& stage : stages)
    {
        int asked = 0;
        stage.run ([&] { ++asked; return false; });
        EXPECT_GE (asked, n / stopCheckSamples) << stage.name;

        asked = 0;
        stage.run ([&] { return ++asked == 2; });
        EXPECT_EQ (asked, 2) << stage.name;
    }
}

TEST (AudioAnalyzerThread, PrepareRacesPassesWhileAudioPushes)
{
    struct Setting
    {
        double rate;
        int block;
    };
    const Setting settings[] = { { 48000.0, 512 }, { 44100.0, 1024 }, { 96000.0, 256 }, { 48000.0, 4096 }, { 22050.0, 64 } };

    AudioAnalyzer analyzer;
    analyzer.prepare (48000.0, 512);

    std::atomic<bool> running { true };
    const auto audio = noise (0.5, 512, 3);

    std::thread audioThread ([&] {
        while (running)
        {
            analyzer.push (audio.data(), audio.data(), (int) audio.size());
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });
    std::thread messageThread ([&] {
        for (int i = 0; running; ++i)
        {
            analyzer.setTransportState (i % 40 < 20, i * 0.5);
            (void) analyzer.getMetrics();
            (void) analyzer.getAudioMetrics();
            (void) analyzer.getLastUpdateMs();
            analyzer.notify(); // passes as often as they can run
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    for (int i = 0; i < 40; ++i)
    {
        const auto& s = settings[i % std::size (settings)];
        analyzer.prepare (s.rate, s.block);
        std::this_thread::sleep_for (std::chrono::milliseconds (15));
    }

    running = false;
    audioThread.join();
    messageThread.join();

    // Still whole afterwards: a last prepare, 1.2 s of audio and a publication at that rate.
    analyzer.prepare (48000.0, 512);
    pushInBlocks (analyzer, sine (1000.0, 0.5, 48000.0, 57600), 512);
    EXPECT_TRUE (passUntil (analyzer, [&] { return analyzer.getMetrics().sampleRateHz == 48000 && analyzer.getMetrics().havePeak; }));
}
} // namespace

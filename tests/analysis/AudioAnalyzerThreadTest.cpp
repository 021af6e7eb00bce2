// Guards the analyzer's thread and its hand-offs with real threads: the thread starts with the
// first prepare and publishes on its own; a second prepare leaves it running; destruction in the
// middle of a pass is clean; and prepare may race the passes while an audio thread pushes and the
// message thread reads (run under ThreadSanitizer in CI). Waits are bounded polls, never timings.
#include <gtest/gtest.h>

#include "analysis/AnalyzerTestSignals.h"
#include "analysis/AudioAnalyzer.h"
#include "core/WallClock.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace analyzertest;

namespace
{
void pushInBlocks (AudioAnalyzer& analyzer, const std::vector<float>& x, int blockSize)
{
    for (int start = 0; start < (int) x.size(); start += blockSize)
        analyzer.push (x.data() + start, x.data() + start, std::min (blockSize, (int) x.size() - start));
}

/** Wakes the analyzer until `done` holds, for at most 20 s. */
template <typename Condition>
bool passUntil (AudioAnalyzer& analyzer, Condition done)
{
    for (int i = 0; i < 2000; ++i)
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

TEST (AudioAnalyzerThread, DestructionDuringAPassIsClean)
{
    const auto x = noise (0.5, 8 * 48000 - 1, 7);
    for (int delayMs : { 0, 1, 3, 10 })
    {
        auto analyzer = std::make_unique<AudioAnalyzer>();
        analyzer->prepare (48000.0, 48000);
        analyzer->push (x.data(), x.data(), (int) x.size());
        analyzer->notify();
        std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
        analyzer.reset();
    }
    SUCCEED();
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

// Guards the analyzer's pass with its thread stopped and a fake clock, so every pass is run here:
// nothing happens before prepare, the 1 s minimum, the capture FIFO's and the window's sizes,
// what a second prepare keeps, no pass allocating buffers of the window's size (whether the window
// fills, is full or was emptied by a new rate), the publication of report and record, the transport modes
// (start, restart on a jump back, frozen for 60001 ms, snapshot) with their effect on the
// loudness histories and the smoothing, a song position kept per analyzer, and bad samples
// (inf, NaN, the float limit) that must never leave a non-finite figure behind.
#include <gtest/gtest.h>

#include "analysis/AnalysisReport.h"
#include "analysis/AnalyzerTestSignals.h"
#include "analysis/AudioAnalyzer.h"
#include "base/SampleRate.h"
#include "helpers/AllocationProbe.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace analyzertest;

namespace
{
std::atomic<juce::int64> fakeNow { 1000000 };

juce::int64 fakeClock()
{
    return fakeNow.load();
}

/** An analyzer whose thread is stopped right after prepare: the test runs each pass itself. */
struct ManualAnalyzer
{
    ManualAnalyzer (double rate, int maxBlockSize)
    {
        analyzer.prepare (rate, maxBlockSize);
        analyzer.stopThread (1000);
    }

    void push (const std::vector<float>& left, const std::vector<float>& right)
    {
        analyzer.push (left.data(), right.data(), (int) left.size());
    }

    void push (const std::vector<float>& both) { push (both, both); }

    /** One pass at the given fake time, with the given transport handed over first. */
    void pass (bool moving, double songTime, juce::int64 now = fakeNow.load())
    {
        analyzer.setTransportState (moving, songTime);
        fakeNow = now;
        analyzer.recompute();
    }

    /** The figure after `label` in the last report; NaN when the line is absent. */
    double reported (const char* label) const
    {
        const auto report = analyzer.getAudioMetrics();
        const auto at = report.indexOf (label);
        if (at < 0)
            return std::numeric_limits<double>::quiet_NaN();
        return report.substring (at + (int) strlen (label)).getDoubleValue();
    }

    std::string header() const
    {
        return analyzer.getAudioMetrics().upToFirstOccurrenceOf ("\n", true, false).toStdString();
    }

    AudioAnalyzer analyzer { fakeClock };
};

std::vector<float> withClickAt (int numSamples, int clickIndex)
{
    std::vector<float> x ((size_t) numSamples, 0.01f);
    x[(size_t) clickIndex] = 1.0f;
    return x;
}

//==============================================================================
TEST (AudioAnalyzer, NothingHappensBeforePrepare)
{
    AudioAnalyzer analyzer { fakeClock };
    const auto x = sine (1000.0, 0.5, 48000.0, 96000);
    analyzer.push (x.data(), x.data(), (int) x.size());
    analyzer.recompute();

    EXPECT_FALSE (analyzer.isThreadRunning());
    EXPECT_EQ (analyzer.getLastUpdateMs(), 0);
    EXPECT_TRUE (analyzer.getAudioMetrics().isEmpty());

    const auto m = analyzer.getMetrics();
    EXPECT_FALSE (m.havePeak || m.haveLufs || m.haveLra || m.haveBpm || m.haveKey || m.bpmFromAudioFlux);
    EXPECT_EQ (m.mode, AnalysisMode::snapshot);
    EXPECT_TRUE (m.keyIsMajor);
    EXPECT_EQ (m.sampleRateHz, 48000);
    EXPECT_EQ (m.integratedLufs, -120.0);
    EXPECT_EQ (m.rmsDb, -120.0);
    EXPECT_EQ (m.truePeakDbtp, -120.0);
    EXPECT_EQ (m.samplePeakDb, -120.0);
    EXPECT_EQ (m.lra, 0.0);
    EXPECT_EQ (m.crestDb, 0.0);
}

TEST (AudioAnalyzer, FirstPublicationNeedsOneSecond)
{
    ManualAnalyzer a (48000.0, 512);
    const auto x = sine (1000.0, 0.5, 48000.0, 28800); // 0.6 s

    a.push (x);
    a.pass (false, -1.0, 5000);
    EXPECT_EQ (a.analyzer.getLastUpdateMs(), 0);
    EXPECT_TRUE (a.analyzer.getAudioMetrics().isEmpty());

    a.push (x);
    a.pass (false, -1.0, 6500);
    EXPECT_EQ (a.analyzer.getLastUpdateMs(), 6500);
    EXPECT_EQ (a.header(), "Live audio (snapshot, ~8s rolling window, 48000 Hz stereo):\n");
}

struct CapacityCase
{
    double rate;
    int maxBlockSize;
    int capacity;
};

TEST (AudioAnalyzer, CaptureFifoHoldsOneFrameLessThanItsCapacity)
{
    const CapacityCase cases[] = {
        { 48000.0, 512, 96000 }, // 2 s beats 8 blocks
        { 44100.0, 4096, 88200 },
        { 44100.0, 16384, 131072 }, // 8 blocks beat 2 s
    };
    for (const auto& c : cases)
    {
        // One block of exactly `capacity` frames: its last frame does not fit, the one before does.
        for (const auto& [clickIndex, kept] : { std::pair { c.capacity - 2, true }, std::pair { c.capacity - 1, false } })
        {
            ManualAnalyzer a (c.rate, c.maxBlockSize);
            a.push (withClickAt (c.capacity, clickIndex));
            a.pass (false, -1.0);
            EXPECT_NEAR (a.analyzer.getMetrics().samplePeakDb, kept ? 0.0 : -40.0, 1e-4)
                << c.rate << " Hz, blocks of " << c.maxBlockSize << ", click at " << clickIndex;
        }
    }
}

TEST (AudioAnalyzer, WindowKeepsTheLastEightSeconds)
{
    for (const auto& [rate, windowLength] : { std::pair { 48000.0, 384000 }, std::pair { 44100.0, 352800 } })
    {
        for (const auto& [extra, kept] : { std::pair { 0, true }, std::pair { 1, false } })
        {
            // A click as the very first frame, then enough frames to fill the window (and one more).
            ManualAnalyzer a (rate, (int) rate); // FIFO of 8 blocks = the window's length
            const auto x = withClickAt (windowLength + extra, 0);
            const int first = windowLength - 1;
            a.analyzer.push (x.data(), x.data(), first);
            a.pass (false, -1.0);
            a.analyzer.push (x.data() + first, x.data() + first, (int) x.size() - first);
            a.pass (false, -1.0);
            EXPECT_NEAR (a.reported ("(sample peak "), kept ? 0.0 : -40.0, 1e-9) << rate << " Hz, extra " << extra;
        }
    }
}

TEST (AudioAnalyzer, SecondPrepareKeepsWhatItsSizesAllow)
{
    const auto x = sine (1000.0, 0.5, 48000.0, 28800); // 0.6 s at 48 kHz

    {
        // Same rate and block size: the window's 0.6 s and the queued 0.6 s both survive.
        ManualAnalyzer a (48000.0, 512);
        a.push (x);
        a.pass (false, -1.0, 1000);
        a.push (x);
        a.analyzer.prepare (48000.0, 512);
        a.analyzer.stopThread (1000);
        a.pass (false, -1.0, 2000);
        EXPECT_EQ (a.analyzer.getLastUpdateMs(), 2000);

        // A new rate empties the window and, with a new capacity, the FIFO.
        a.push (x);
        a.analyzer.prepare (44100.0, 512);
        a.analyzer.stopThread (1000);
        a.pass (false, -1.0, 3000);
        EXPECT_EQ (a.analyzer.getLastUpdateMs(), 2000);

        a.push (sine (1000.0, 0.5, 44100.0, 44100));
        a.pass (false, -1.0, 4000);
        EXPECT_EQ (a.analyzer.getLastUpdateMs(), 4000);
        EXPECT_EQ (a.analyzer.getMetrics().sampleRateHz, 44100);
        EXPECT_EQ (a.header(), "Live audio (snapshot, ~8s rolling window, 44100 Hz stereo):\n");
    }
    {
        // Same rate, larger blocks: the FIFO is new (queued frames lost), the window stays.
        ManualAnalyzer a (48000.0, 512);
        a.push (x);
        a.pass (false, -1.0, 1000);
        a.push (x);
        a.analyzer.prepare (48000.0, 16384);
        a.analyzer.stopThread (1000);
        a.pass (false, -1.0, 2000);
        EXPECT_EQ (a.analyzer.getLastUpdateMs(), 0);

        a.push (sine (1000.0, 0.5, 48000.0, 24000));
        a.pass (false, -1.0, 3000);
        EXPECT_EQ (a.analyzer.getLastUpdateMs(), 3000);
    }
}

TEST (AudioAnalyzer, PassesNeverAllocateBuffersOfTheWindowsSize)
{
#if ! TOVRIN_PROBE_AVAILABLE
    GTEST_SKIP() << "a sanitizer runtime owns malloc in this build; the probe needs the plain build";
#else
    // A pass sees a stop only between the runs of its loops. A buffer it grew was reallocated and
    // copied whole, with no such check, so a stop asked while the window still filled waited for
    // that (hundreds of milliseconds at the fastest rate). Whatever a pass needs at the window's
    // size is made by prepare: passes over a growing window, a full one and, after a new rate,
    // a growing one again ask for nothing near a second of audio.
    ManualAnalyzer a (44100.0, 512);

    for (double rate : { 44100.0, 96000.0 })
    {
        if (rate != 44100.0)
        {
            a.analyzer.prepare (rate, 512);
            a.analyzer.stopThread (1000);
        }

        const auto x = music (rate, 7, 124.0);
        const int step = tovrin::samplesOf (1.5, rate);
        size_t largest = 0;

        for (int pass = 0; pass < 7; ++pass) // 1.5 s more each time: the window fills, then stays full
        {
            const int from = pass * step % ((int) x.size() - step);
            a.analyzer.push (x.data() + from, x.data() + from, step);
            probe.run ([&] { a.pass (false, -1.0, 1000 + pass); });
            largest = std::max (largest, probe.largestAllocation.load());
            EXPECT_EQ (a.analyzer.getLastUpdateMs(), 1000 + pass) << rate << " Hz, pass " << pass;
        }

        EXPECT_EQ (a.analyzer.getMetrics().sampleRateHz, (int) rate);
        EXPECT_LT (largest, (size_t) tovrin::samplesOf (1.0, rate) * sizeof (float)) << rate << " Hz";
    }
#endif
}

//==============================================================================
TEST (AudioAnalyzer, PublishesReportAndRecordOfOnePass)
{
    ManualAnalyzer a (48000.0, 48000);
    a.push (sine (1000.0, 0.5, 48000.0, 3 * 48000), sine (1000.0, 0.25, 48000.0, 3 * 48000));
    a.pass (false, -1.0, 123456);

    EXPECT_EQ (a.analyzer.getLastUpdateMs(), 123456);
    const auto m = a.analyzer.getMetrics();
    EXPECT_TRUE (m.havePeak);
    EXPECT_TRUE (m.haveLufs);
    EXPECT_FALSE (m.bpmFromAudioFlux);
    EXPECT_EQ (m.mode, AnalysisMode::snapshot);
    EXPECT_EQ (m.elapsedSec, 0.0);
    EXPECT_EQ (m.sampleRateHz, 48000);

    // The first pass primes the smoothing, so the record carries this pass's own values.
    EXPECT_NEAR (m.samplePeakDb, 20.0 * std::log10 (0.5), 1e-5);
    EXPECT_NEAR (m.samplePeakDb, a.reported ("(sample peak "), 0.05);
    EXPECT_NEAR (m.rmsDb, a.reported ("RMS (avg level): "), 0.05);
    EXPECT_NEAR (m.integratedLufs, a.reported ("Integrated LUFS: "), 0.05);
    EXPECT_NEAR (m.stereoWidth, 1.0 / 3.0, 1e-6);
    EXPECT_NE (a.analyzer.getAudioMetrics().indexOf ("  Stereo width: 33%\n"), -1);
}

TEST (AudioAnalyzer, DigitalSilenceEndToEnd)
{
    ManualAnalyzer a (48000.0, 48000);
    a.push (std::vector<float> (2 * 48000, 0.0f));
    a.pass (false, -1.0);

    EXPECT_EQ (a.analyzer.getAudioMetrics().toStdString(), silenceReportAt48k);

    const auto m = a.analyzer.getMetrics();
    EXPECT_FALSE (m.havePeak || m.haveLufs || m.haveLra || m.haveBpm || m.haveKey);
    EXPECT_EQ (m.integratedLufs, -120.0);
    EXPECT_EQ (m.truePeakDbtp, -120.0);
    EXPECT_EQ (m.stereoWidth, 0.0);
}

TEST (AudioAnalyzer, BadSamplesNeverPoisonTheFigures)
{
    // A broken plug-in earlier in the chain sends one bad sample; samples at the float limit
    // overflow the stages' sums instead.
    const float bad[] = { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(), 3.0e38f };

    const auto expectClean = [] (const AudioAnalyzer& analyzer) {
        const auto report = analyzer.getAudioMetrics();
        for (const char* poison : { "inf", "nan", "2147483648" })
            EXPECT_EQ (report.indexOf (poison), -1) << report;

        const auto m = analyzer.getMetrics();
        for (double value : { m.elapsedSec, m.bpm, m.bpmConfidence, m.keyStrength, m.integratedLufs, m.lra,
                              m.rmsDb, m.truePeakDbtp, m.samplePeakDb, m.crestDb, m.stereoWidth })
            EXPECT_TRUE (std::isfinite (value)) << report;
        EXPECT_TRUE (m.stereoWidth >= 0.0 && m.stereoWidth <= 1.0);
    };

    for (const float sample : bad)
    {
        SCOPED_TRACE (sample);
        ManualAnalyzer a (48000.0, 2 * 48000);
        const auto clean = sine (1000.0, 0.3, 48000.0, 2 * 48000);
        auto left = clean;
        left[48000] = sample;
        a.push (left, clean);

        a.pass (false, -1.0);
        expectClean (a.analyzer);
        a.pass (true, 0.0); // the accumulation must not take the bad blocks into its histories
        expectClean (a.analyzer);

        if (! std::isfinite (sample))
        {
            // Nothing of the window is measured while the sample is in it.
            EXPECT_FALSE (a.analyzer.getMetrics().havePeak);
            EXPECT_EQ (a.reported ("RMS (avg level): "), -120.0);
        }

        // Once the window is clean again, its own figures are back at once and the smoothed ones
        // follow within a few passes.
        for (int second = 0; second < 8; ++second)
            a.push (sine (1000.0, 0.3, 48000.0, 48000));

        for (int i = 0; i < 10; ++i)
        {
            a.pass (true, 1.5 * (i + 1));
            expectClean (a.analyzer);
        }

        const double cleanRms = 20.0 * std::log10 (0.3 / std::sqrt (2.0));
        EXPECT_NEAR (a.reported ("RMS (avg level): "), cleanRms, 0.05);
        EXPECT_NEAR (a.reported ("Integrated LUFS: "), cleanRms + 3.0, 0.3); // a 1 kHz sine reads 3 dB over its RMS
        const auto m = a.analyzer.getMetrics();
        EXPECT_TRUE (m.havePeak && m.haveLufs);

        // A huge but finite sample was measured: its peak falls as slowly as any other.
        if (! std::isfinite (sample))
        {
            EXPECT_NEAR (m.rmsDb, cleanRms, 2.0);
            EXPECT_NEAR (m.samplePeakDb, 20.0 * std::log10 (0.3), 0.05);
        }
    }
}

//==============================================================================
struct TransportStep
{
    bool moving;
    double songTime;
    juce::int64 atMs;
    AnalysisMode mode;
    double elapsedSec;
    const char* note;
};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr juce::int64 t0 = 10000000;
constexpr juce::int64 stopAt = t0 + 9 * 1500;

const TransportStep playThrough[] = {
    { true, -1.0, t0, AnalysisMode::accumulating, 1.5, "start from snapshot" },
    { true, -1.0, t0 + 1500, AnalysisMode::accumulating, 3.0, "a negative position never restarts" },
    { true, 10.0, t0 + 3000, AnalysisMode::accumulating, 4.5, "nothing to compare with" },
    { true, 9.5, t0 + 4500, AnalysisMode::accumulating, 6.0, "back by 0.5 only" },
    { true, 35.0, t0 + 6000, AnalysisMode::accumulating, 7.5, "forward" },
    { true, 2.0, t0 + 7500, AnalysisMode::accumulating, 1.5, "back from 35 to 2: restart" },
    { true, nan, t0 + 9000, AnalysisMode::accumulating, 3.0, "no position: no restart" },
    { true, 0.0, t0 + 10500, AnalysisMode::accumulating, 4.5, "after no position: no restart" },
    { false, 0.0, stopAt, AnalysisMode::frozen, 4.5, "stop" },
    { false, 0.0, stopAt + 60000, AnalysisMode::frozen, 4.5, "still frozen" },
    { false, 0.0, stopAt + 60001, AnalysisMode::snapshot, 4.5, "back to snapshot, nothing cleared" },
    { false, 0.0, stopAt + 61501, AnalysisMode::snapshot, 4.5, "stays in snapshot" },
    { true, 200.0, stopAt + 63001, AnalysisMode::accumulating, 1.5, "second play-through" },
    { true, 200.0, stopAt + 64501, AnalysisMode::accumulating, 3.0, "remembers 200" },
    { false, 200.0, stopAt + 66001, AnalysisMode::frozen, 3.0, "stop at 200" },
    { true, 0.0, stopAt + 67501, AnalysisMode::accumulating, 1.5, "frozen restarts at once" },
    { true, 0.5, stopAt + 69001, AnalysisMode::accumulating, 1.5, "200 from the last play-through clears again" },
    { true, 2.0, stopAt + 70501, AnalysisMode::accumulating, 3.0, "then counts on" },
};

TEST (AudioAnalyzerTransport, ModesFollowTheTransport)
{
    ManualAnalyzer a (48000.0, 48000);
    a.push (sine (1000.0, 0.3, 48000.0, 2 * 48000));

    for (const auto& step : playThrough)
    {
        a.pass (step.moving, step.songTime, step.atMs);
        const auto m = a.analyzer.getMetrics();
        EXPECT_EQ (m.mode, step.mode) << step.note;
        EXPECT_EQ (m.elapsedSec, step.elapsedSec) << step.note;

        const auto seconds = formatPlainNumber (step.elapsedSec).toStdString();
        const std::string expected = step.mode == AnalysisMode::accumulating ? "Live audio (accumulating from transport play-start, " + seconds + "s captured so far, 48000 Hz stereo):\n"
                                     : step.mode == AnalysisMode::frozen     ? "Live audio (frozen — full play-through captured, " + seconds + "s, 48000 Hz stereo):\n"
                                                                             : "Live audio (snapshot, ~8s rolling window, 48000 Hz stereo):\n";
        EXPECT_EQ (a.header(), expected) << step.note;
        EXPECT_EQ (a.analyzer.getLastUpdateMs(), step.atMs) << step.note;
    }
}

TEST (AudioAnalyzerTransport, HistoriesFollowThePlayThrough)
{
    const auto loud = sine (1000.0, dbToGain (-10.0), 48000.0, 2 * 48000);
    const auto quiet = sine (1000.0, dbToGain (-30.0), 48000.0, 2 * 48000);
    ManualAnalyzer a (48000.0, 48000);
    const auto integrated = [&a] { return a.reported ("Integrated LUFS: "); };

    a.push (loud);
    a.pass (true, -1.0, 1000);
    EXPECT_NEAR (integrated(), -10.0, 0.15);
    a.pass (true, -1.0, 2500);

    // The newest blocks are quiet now, but the play-through's loud ones dominate the gate.
    a.push (quiet);
    a.pass (true, 34.5, 4000);
    EXPECT_NEAR (integrated(), -10.0, 0.15);
    a.pass (true, 34.0, 5500);
    EXPECT_NEAR (integrated(), -10.0, 0.15);

    // A jump back starts the collection afresh: only this pass's quiet blocks remain.
    a.pass (true, 2.0, 7000);
    EXPECT_NEAR (integrated(), -30.0, 0.15);

    // Frozen reads the histories, not the window, and does not grow them.
    a.push (loud);
    a.pass (false, 2.0, 8500);
    EXPECT_EQ (a.analyzer.getMetrics().mode, AnalysisMode::frozen);
    EXPECT_NEAR (integrated(), -30.0, 0.15);

    // Back in snapshot mode the window speaks again.
    a.pass (false, 2.0, 8500 + 60001);
    EXPECT_EQ (a.analyzer.getMetrics().mode, AnalysisMode::snapshot);
    EXPECT_GT (integrated(), -12.0);
}

TEST (AudioAnalyzerTransport, AccumulationRestartsTheSmoothing)
{
    ManualAnalyzer a (48000.0, 48000);
    a.push (sine (1000.0, dbToGain (-10.0), 48000.0, 2 * 48000));
    a.pass (false, -1.0);
    const double loudRms = a.analyzer.getMetrics().rmsDb;

    a.push (sine (1000.0, dbToGain (-40.0), 48000.0, 2 * 48000));
    a.pass (false, -1.0);
    const double rawRms = a.reported ("RMS (avg level): ");
    EXPECT_NEAR (a.analyzer.getMetrics().rmsDb, 0.35 * rawRms + 0.65 * loudRms, 0.05);

    a.pass (true, -1.0); // same window, first pass of an accumulation
    EXPECT_NEAR (a.analyzer.getMetrics().rmsDb, rawRms, 0.05);
}

TEST (AudioAnalyzerTransport, EachAnalyzerSeesTheSongLoopBack)
{
    // The plug-in on two tracks of one song: both instances get the same positions, pass after
    // pass, and both must restart their accumulation when the song loops back.
    ManualAnalyzer a (48000.0, 48000), b (48000.0, 48000);
    const auto x = sine (1000.0, 0.3, 48000.0, 2 * 48000);
    a.push (x);
    b.push (x);

    for (double position : { 0.0, 1.5, 3.0, 4.5, 6.0 })
    {
        a.pass (true, position);
        b.pass (true, position);
    }
    EXPECT_EQ (a.analyzer.getMetrics().elapsedSec, 7.5);
    EXPECT_EQ (b.analyzer.getMetrics().elapsedSec, 7.5);

    a.pass (true, 0.5);
    b.pass (true, 0.5);
    EXPECT_EQ (a.analyzer.getMetrics().elapsedSec, 1.5);
    EXPECT_EQ (b.analyzer.getMetrics().elapsedSec, 1.5);

    // Moving on together after the loop restarts neither.
    a.pass (true, 2.0);
    b.pass (true, 2.0);
    EXPECT_EQ (a.analyzer.getMetrics().elapsedSec, 3.0);
    EXPECT_EQ (b.analyzer.getMetrics().elapsedSec, 3.0);
}
} // namespace

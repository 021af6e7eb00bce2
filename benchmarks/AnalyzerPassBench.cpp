// One full analysis pass (levels, loudness, range, width, tempo and key) over an 8 s stereo window,
// as the analysis thread runs it every 1.5 s beside the DAW, at 44.1, 48 and 96 kHz. Beside it,
// libebur128 measuring integrated loudness, loudness range and true peak of the same 8 s (goal:
// the whole pass within half of that). The window holds a two-tone signal with slow level
// movement, so every stage (blocks, gating, range) does real work.
// Also: how soon the analyzer's thread ends a pass once asked to stop, at the fastest rate a
// processor accepts (goal: under 50 ms), at known points of a pass whose window is still filling
// and of one over the full window, and the longest a stop asked at any moment of such a pass
// could wait.
#include <benchmark/benchmark.h>

#include "analysis/AudioAnalyzer.h"
#include "analysis/TruePeak.h"
#include "base/SampleRate.h"

#include <ebur128.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
struct Window
{
    explicit Window (double rate)
        : frames ((int) (8.0 * rate)),
          left ((size_t) frames),
          right ((size_t) frames),
          interleaved ((size_t) frames * 2)
    {
        for (int i = 0; i < frames; ++i)
        {
            const double t = i / rate;
            const double level = 0.3 + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.25 * t);
            left[(size_t) i] = (float) (level * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t));
            right[(size_t) i] = (float) (level * std::sin (2.0 * juce::MathConstants<double>::pi * 331.0 * t + 0.5));
            interleaved[(size_t) i * 2] = left[(size_t) i];
            interleaved[(size_t) i * 2 + 1] = right[(size_t) i];
        }
    }

    const int frames;
    std::vector<float> left, right, interleaved;
};

void analysisPass (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const Window window (rate);

    AudioAnalyzer analyzer;
    analyzer.prepare (rate, window.frames); // FIFO large enough for the whole window at once
    analyzer.stopThread (1000);             // passes run here, one per iteration

    // The FIFO keeps one slot free: the last frame goes in with a second pass.
    analyzer.push (window.left.data(), window.right.data(), window.frames - 1);
    analyzer.recompute();
    analyzer.push (window.left.data() + window.frames - 1, window.right.data() + window.frames - 1, 1);
    analyzer.recompute();

    for (auto _ : state)
        analyzer.recompute();
}

void libebur128IntegratedRangeTruePeak (benchmark::State& state)
{
    const auto rate = (unsigned long) state.range (0);
    const Window window ((double) rate);

    for (auto _ : state)
    {
        auto* meter = ebur128_init (2, rate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
        ebur128_add_frames_float (meter, window.interleaved.data(), (size_t) window.frames);

        double integrated = 0.0, range = 0.0, peakLeft = 0.0, peakRight = 0.0;
        ebur128_loudness_global (meter, &integrated);
        ebur128_loudness_range (meter, &range);
        ebur128_true_peak (meter, 0, &peakLeft);
        ebur128_true_peak (meter, 1, &peakRight);
        benchmark::DoNotOptimize (integrated + range + peakLeft + peakRight);

        ebur128_destroy (&meter);
    }
}

// The stop benchmarks run a fresh analyzer at the fastest rate for each iteration, its thread
// running passes on its own, up to the pass under test. Growing: a pass over 6 s, then the pass
// under test over 7.5 s (the window still filling, as in a session's first 8 s or after a rate
// change). Steady: passes over the full 8 s, then one more.
enum class WindowState
{
    growing,
    steady
};

using PassPoint = AudioAnalyzer::PassPoint;
using Clock = std::chrono::steady_clock;

/** Brings a fresh analyzer to the pass under test and returns once that pass has ended. `watch`
    sees the points of that pass, from its window copy on, on the pass's thread. */
void runPassUnderTest (WindowState windowState, const std::function<void (AudioAnalyzer&, PassPoint)>& watch)
{
    static const Window window (tovrin::maxUsableSampleRate);
    const double rate = tovrin::maxUsableSampleRate;
    const int windowLen = tovrin::samplesOf (8.0, rate);
    const int step = tovrin::samplesOf (1.5, rate);

    std::atomic<int> targetSamples { -1 }, endedSamples { -1 };
    std::atomic<bool> underTest { false }, testEnded { false };
    juce::WaitableEvent passEnded;

    auto analyzer = std::make_unique<AudioAnalyzer>();
    analyzer->watchPasses ([&, a = analyzer.get()] (PassPoint point, int samples) {
        if (point == PassPoint::copyingWindow && samples == targetSamples.load() && ! testEnded.load())
            underTest = true;

        if (underTest.load())
            watch (*a, point);

        if (point == PassPoint::ended)
        {
            if (underTest.exchange (false))
                testEnded = true;
            endedSamples = samples;
            passEnded.signal();
        }
    });

    const auto passOver = [&] (int frames, int expectedSamples) {
        analyzer->push (window.left.data(), window.right.data(), frames);
        analyzer->notify();
        while (endedSamples.load() != expectedSamples)
            passEnded.wait (-1);
    };

    // The FIFO takes a whole window at once (one frame less, as it keeps a slot free).
    analyzer->prepare (rate, window.frames);

    if (windowState == WindowState::growing)
    {
        passOver (4 * step, 4 * step);
        targetSamples = 5 * step;
    }
    else
    {
        passOver (window.frames - 1, windowLen - 1);
        passOver (window.frames - 1, windowLen);
        targetSamples = windowLen;
    }

    analyzer->push (window.left.data(), window.right.data(), step);
    analyzer->notify();
    while (! testEnded.load())
        passEnded.wait (-1);
}

Clock::rep clockNow()
{
    return Clock::now().time_since_epoch().count();
}

double secondsOf (Clock::rep ticks)
{
    return std::chrono::duration<double> (Clock::duration (ticks)).count();
}

// The stop is asked (on the pass's own thread) at the point of the pass under test that the
// second argument names; the time runs from the request to the end of the pass.
void stopInMidPass (benchmark::State& state)
{
    const auto windowState = (WindowState) state.range (0);
    const auto stopPoint = (PassPoint) state.range (1);

    for (auto _ : state)
    {
        Clock::rep requestedAt = 0, endedAt = 0;
        runPassUnderTest (windowState, [&] (AudioAnalyzer& analyzer, PassPoint point) {
            if (point == stopPoint)
            {
                requestedAt = clockNow();
                analyzer.signalThreadShouldExit();
            }
            else if (point == PassPoint::ended)
            {
                endedAt = clockNow();
            }
        });

        state.SetIterationTime (secondsOf (endedAt - requestedAt));
    }
}

// A stop asked at any moment waits at most until the pass next asks whether to stop, or ends:
// the longest stretch of the pass under test, from its window copy on, without either.
void longestStretchWithoutStopCheck (benchmark::State& state)
{
    const auto windowState = (WindowState) state.range (0);

    for (auto _ : state)
    {
        Clock::rep previous = 0, longest = 0;
        runPassUnderTest (windowState, [&] (AudioAnalyzer&, PassPoint point) {
            const auto now = clockNow();
            if (previous != 0 && (point == PassPoint::askingToStop || point == PassPoint::ended))
                longest = std::max (longest, now - previous);
            if (point == PassPoint::askingToStop || point == PassPoint::copyingWindow)
                previous = now;
        });

        state.SetIterationTime (secondsOf (longest));
    }
}

void withMaximum (benchmark::internal::Benchmark* b)
{
    b->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);
    b->ComputeStatistics ("max", [] (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); });
}

void stopPoints (benchmark::internal::Benchmark* b)
{
    for (auto windowState : { WindowState::growing, WindowState::steady })
        for (auto point : { PassPoint::copyingWindow, PassPoint::weighting, PassPoint::mixingMono })
            b->Args ({ (int64_t) windowState, (int64_t) point });

    b->ArgNames ({ "steady", "point" }); // point: 0 window copy, 1 K-weighting, 2 mono mix
    withMaximum (b);
}

void windowStates (benchmark::internal::Benchmark* b)
{
    b->Arg ((int64_t) WindowState::growing)->Arg ((int64_t) WindowState::steady)->ArgName ("steady");
    withMaximum (b);
}

void rates (benchmark::internal::Benchmark* b)
{
    for (int rate : { 44100, 48000, 96000 })
        b->Arg (rate);
    b->Unit (benchmark::kMillisecond);
}

void truePeakInterpolator (benchmark::State& state)
{
    const Window window (48000.0);

    for (auto _ : state)
        benchmark::DoNotOptimize (truePeak4x (window.left));
}
} // namespace

BENCHMARK (analysisPass)->Apply (rates);
BENCHMARK (truePeakInterpolator)->Unit (benchmark::kMillisecond);
BENCHMARK (stopInMidPass)->Apply (stopPoints);
BENCHMARK (longestStretchWithoutStopCheck)->Apply (windowStates);
BENCHMARK (libebur128IntegratedRangeTruePeak)->Apply (rates);

BENCHMARK_MAIN();

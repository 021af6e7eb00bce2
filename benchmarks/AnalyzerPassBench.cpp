// One full analysis pass (levels, loudness, range, width, tempo and key) over an 8 s stereo window,
// as the analysis thread runs it every 1.5 s beside the DAW, at 44.1, 48 and 96 kHz. Beside it,
// libebur128 measuring integrated loudness, loudness range and true peak of the same 8 s (goal:
// the whole pass within half of that). The window holds a two-tone signal with slow level
// movement, so every stage (blocks, gating, range) does real work.
// Also: how long destroying the analyzer takes while its thread is in the middle of a pass at the
// fastest rate a processor accepts (goal: under 500 ms, half the 1000 ms a host is told to expect).
#include <benchmark/benchmark.h>

#include "analysis/AudioAnalyzer.h"
#include "analysis/TruePeak.h"
#include "base/SampleRate.h"

#include <ebur128.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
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

// Each iteration: a fresh analyzer with a full 8 s window, its first pass done, a second pass
// started; after the argument's delay in milliseconds, the destructor is timed.
void stopInMidPass (benchmark::State& state)
{
    const double rate = tovrin::maxUsableSampleRate;
    const Window window (rate);

    for (auto _ : state)
    {
        auto analyzer = std::make_unique<AudioAnalyzer>();
        analyzer->prepare (rate, window.frames);
        analyzer->push (window.left.data(), window.right.data(), window.frames - 1);
        while (analyzer->getLastUpdateMs() == 0)
        {
            analyzer->notify();
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        analyzer->push (window.left.data(), window.right.data(), window.frames - 1);
        analyzer->notify();
        std::this_thread::sleep_for (std::chrono::milliseconds (state.range (0)));

        const auto start = std::chrono::steady_clock::now();
        analyzer.reset();
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }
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
BENCHMARK (stopInMidPass)->Arg (0)->Arg (100)->Arg (250)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK (libebur128IntegratedRangeTruePeak)->Apply (rates);

BENCHMARK_MAIN();

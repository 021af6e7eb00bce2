// One full analysis pass over an 8 s stereo window at 44.1, 48 and 96 kHz, as the analysis thread
// runs it every 1.5 s beside the DAW, and the true-peak interpolator on its own (one channel of the
// same window). The window holds a two-tone signal with slow level movement, so every stage
// (blocks, gating, range) does real work.
#include <benchmark/benchmark.h>

#include "analysis/AudioAnalyzer.h"

#include <cmath>
#include <vector>

namespace
{
struct Window
{
    explicit Window (double rate)
        : frames ((int) (8.0 * rate)), left ((size_t) frames), right ((size_t) frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            const double t = i / rate;
            const double level = 0.3 + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.25 * t);
            left[(size_t) i] = (float) (level * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t));
            right[(size_t) i] = (float) (level * std::sin (2.0 * juce::MathConstants<double>::pi * 331.0 * t + 0.5));
        }
    }

    int frames;
    std::vector<float> left, right;
};

void fillWindow (AudioAnalyzer& analyzer, const Window& w)
{
    // The FIFO keeps one slot free: the last frame goes in with a second pass.
    analyzer.push (w.left.data(), w.right.data(), w.frames - 1);
    analyzer.recompute();
    analyzer.push (w.left.data() + w.frames - 1, w.right.data() + w.frames - 1, 1);
    analyzer.recompute();
}

void BM_AnalyzerPass (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const Window window (rate);

    AudioAnalyzer analyzer;
    analyzer.prepare (rate, window.frames); // FIFO large enough for the whole window at once
    analyzer.stopThread (1000);             // passes run here, one per iteration
    fillWindow (analyzer, window);

    for (auto _ : state)
        analyzer.recompute();
}
BENCHMARK (BM_AnalyzerPass)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);

void BM_TruePeak (benchmark::State& state)
{
    const Window window (48000.0);

    for (auto _ : state)
        benchmark::DoNotOptimize (truePeak4x (window.left));
}
BENCHMARK (BM_TruePeak)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();

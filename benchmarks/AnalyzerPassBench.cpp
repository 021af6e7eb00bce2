// One full analysis pass over an 8 s stereo window at 48 kHz, as the analysis thread runs it
// every 1.5 s beside the DAW. The window holds a two-tone signal with slow level movement, so
// every stage (blocks, gating, range) does real work.
#include <benchmark/benchmark.h>

#include "analysis/AudioAnalyzer.h"

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int windowFrames = 8 * 48000;

void fillWindow (AudioAnalyzer& analyzer)
{
    std::vector<float> left ((size_t) windowFrames), right ((size_t) windowFrames);
    for (int i = 0; i < windowFrames; ++i)
    {
        const double t = i / rate;
        const double level = 0.3 + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.25 * t);
        left[(size_t) i] = (float) (level * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t));
        right[(size_t) i] = (float) (level * std::sin (2.0 * juce::MathConstants<double>::pi * 331.0 * t + 0.5));
    }

    // The FIFO keeps one slot free: the last frame goes in with a second pass.
    analyzer.push (left.data(), right.data(), windowFrames - 1);
    analyzer.recompute();
    analyzer.push (left.data() + windowFrames - 1, right.data() + windowFrames - 1, 1);
    analyzer.recompute();
}

void BM_AnalyzerPass (benchmark::State& state)
{
    AudioAnalyzer analyzer;
    analyzer.prepare (rate, windowFrames); // FIFO large enough for the whole window at once
    analyzer.stopThread (1000);            // passes run here, one per iteration
    fillWindow (analyzer);

    for (auto _ : state)
        analyzer.recompute();
}
BENCHMARK (BM_AnalyzerPass)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();

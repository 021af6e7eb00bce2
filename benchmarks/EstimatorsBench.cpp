// The tempo and key estimators on a full 8 s mono window at 48 kHz (a drum pattern at 120 BPM over
// an I-IV-V-I progression in G major, the analyzer suites' signal), as one analysis pass runs
// them. The counters carry the results, so runs with different FFT engines can be compared for
// equal answers.
#include <benchmark/benchmark.h>

#include "analysis/AnalyzerTestSignals.h"
#include "analysis/KeyEstimator.h"
#include "analysis/RealFft.h"
#include "analysis/TempoEstimator.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <functional>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

const std::vector<float>& window()
{
    static const auto signal = analyzertest::music (sampleRate, 7, 120.0);
    return signal;
}

void BM_ComputeBpm (benchmark::State& state)
{
    const auto& mono = window();
    BpmEstimate result;

    for (auto _ : state)
    {
        result = computeBpmDIY (mono.data(), (int) mono.size(), sampleRate);
        benchmark::DoNotOptimize (result);
    }

    state.counters["bpm"] = result.bpm;
    state.counters["confidence"] = result.confidence;
}

void BM_ComputeKey (benchmark::State& state)
{
    const auto& mono = window();
    KeyEstimate result;

    for (auto _ : state)
    {
        result = computeKeyDIY (mono.data(), (int) mono.size(), sampleRate);
        benchmark::DoNotOptimize (result);
    }

    state.counters["rootPc"] = result.rootPc;
    state.counters["major"] = result.isMajor ? 1 : 0;
    state.counters["strength"] = result.strength;
}

// Both estimators as a pass calls them.
void estimateBoth (const std::vector<float>& mono)
{
    benchmark::DoNotOptimize (computeBpmDIY (mono.data(), (int) mono.size(), sampleRate));
    benchmark::DoNotOptimize (computeKeyDIY (mono.data(), (int) mono.size(), sampleRate));
}

// The first call on a fresh thread: what every pass would pay if the FFT objects, windows and tables
// were built per pass (thread start-up included).
void BM_BothOnFreshThread (benchmark::State& state)
{
    const auto& mono = window();

    for (auto _ : state)
    {
        std::thread worker (estimateBoth, std::cref (mono));
        worker.join();
    }
}

void BM_BothReusingThreadCache (benchmark::State& state)
{
    const auto& mono = window();

    for (auto _ : state)
        estimateBoth (mono);
}

// The part of the above that the per-thread cache saves on every later pass.
void BM_BuildFftObjects (benchmark::State& state)
{
    for (auto _ : state)
    {
        RealFft tempoFft (10), keyFft (12);
        benchmark::DoNotOptimize (&tempoFft);
        benchmark::DoNotOptimize (&keyFft);
    }
}

// The estimators' transform at their two sizes, beside JUCE's real-only transform of the same
// windowed frame (what they ran before).
void BM_RealFft (benchmark::State& state)
{
    const auto order = (int) state.range (0);
    RealFft fft (order);
    std::vector<std::complex<float>> bins ((size_t) fft.getSize() / 2 + 1);
    const auto* input = window().data() + 12345;

    for (auto _ : state)
    {
        fft.forward (input, bins.data());
        benchmark::DoNotOptimize (bins.data());
    }
}

void BM_JuceRealOnlyFft (benchmark::State& state)
{
    const auto order = (int) state.range (0);
    juce::dsp::FFT fft (order);
    std::vector<float> buffer ((size_t) fft.getSize() * 2);
    const auto* input = window().data() + 12345;

    for (auto _ : state)
    {
        std::copy (input, input + fft.getSize(), buffer.begin());
        std::fill (buffer.begin() + fft.getSize(), buffer.end(), 0.0f);
        fft.performRealOnlyForwardTransform (buffer.data(), false);
        benchmark::DoNotOptimize (buffer.data());
    }
}
} // namespace

BENCHMARK (BM_ComputeBpm)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ComputeKey)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BothReusingThreadCache)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BothOnFreshThread)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_BuildFftObjects)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RealFft)->Arg (10)->Arg (12)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_JuceRealOnlyFft)->Arg (10)->Arg (12)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();

// The tempo and key estimators on a full 8 s mono window at 48 kHz (a drum pattern at 120 BPM over
// an I-IV-V-I progression in G major), as one analysis pass runs them. The counters carry the
// results, so runs with different FFT engines can be compared for equal answers.
#include <benchmark/benchmark.h>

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
    static const std::vector<float> signal = []
    {
        const auto n = (int) (8.0 * sampleRate);
        std::vector<float> out ((size_t) n, 0.0f);
        juce::Random random (1);

        for (auto& v : out)
            v = 0.001f * (2.0f * random.nextFloat() - 1.0f);

        // I-IV-V-I in G: G-B-D, C-E-G, D-F#-A, G-B-D, two seconds each, three harmonics per note.
        const int chords[4][3] = { { 67, 71, 74 }, { 60, 64, 67 }, { 62, 66, 69 }, { 67, 71, 74 } };
        const int perChord = n / 4;

        for (int c = 0; c < 4; ++c)
            for (int note : chords[c])
                for (int h = 1; h <= 3; ++h)
                {
                    const double hz = 440.0 * std::pow (2.0, (note - 69) / 12.0) * h;
                    const auto step = std::polar (1.0, juce::MathConstants<double>::twoPi * hz / sampleRate);
                    std::complex<double> phasor { 0.05 / h, 0.0 };

                    for (int i = 0; i < perChord; ++i, phasor *= step)
                        out[(size_t) (c * perChord + i)] += (float) phasor.imag();
                }

        // Kick on every beat, a noise snap on the off-beats.
        for (int eighth = 0; eighth * 0.25 < 8.0; ++eighth)
        {
            const auto start = (int) (eighth * 0.25 * sampleRate);

            for (int i = 0; i < (int) (0.1 * sampleRate) && start + i < n; ++i)
            {
                const double t = i / sampleRate;
                const double v = eighth % 2 == 0 ? 0.6 * std::exp (-t / 0.05) * std::sin (juce::MathConstants<double>::twoPi * 60.0 * t)
                                                 : 0.3 * std::exp (-t / 0.01) * (2.0 * random.nextFloat() - 1.0);
                out[(size_t) (start + i)] += (float) v;
            }
        }

        return out;
    }();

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

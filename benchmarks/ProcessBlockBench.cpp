// The audio callback with 8 pad voices sounding, beside the bare arithmetic it must do (16 addFrom
// calls over the same pad buffers; goal: the callback within 1.5 times that), and a pad upload of
// 10 s of stereo at 44.1 kHz into a 48 kHz processor, beside a plain copy of the same floats.
#include <benchmark/benchmark.h>

#include "core/PluginProcessor.h"

#include <random>

namespace
{
constexpr double processorRate = 48000.0;
constexpr int blockSize = 512;
constexpr int padFrames = 480000; // 10 s: thousands of blocks before the voices end

std::vector<float> noise (size_t count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> samples (count);
    for (auto& s : samples)
        s = dist (rng);
    return samples;
}

struct EightPads
{
    EightPads()
    {
        processor.prepareToPlay (processorRate, blockSize);
        for (int i = 0; i < numPadVoices; ++i)
            processor.loadPadFromInterleaved (id (i), processorRate, 2, noise ((size_t) padFrames * 2, (unsigned) i));
        block.clear();
        startAll();
    }

    static juce::String id (int i) { return "pad" + juce::String (i); }

    // Starts all eight from their first frame (outside any timing).
    void startAll()
    {
        for (int i = 0; i < numPadVoices; ++i)
            processor.triggerPad (id (i));
        juce::AudioBuffer<float> silent (2, 0);
        processor.processBlock (silent, midi);
    }

    TovrinProcessor processor;
    juce::AudioBuffer<float> block { 2, blockSize };
    juce::MidiBuffer midi;
};

void processBlockWithEightVoices (benchmark::State& state)
{
    EightPads rig;

    for (auto _ : state)
    {
        rig.processor.processBlock (rig.block, rig.midi);
        benchmark::ClobberMemory();

        if (rig.processor.getNumActiveVoices() < numPadVoices)
        {
            state.PauseTiming();
            rig.startAll();
            state.ResumeTiming();
        }
    }
}

void bareSixteenAddFromCalls (benchmark::State& state)
{
    EightPads rig;
    const juce::AudioBuffer<float>* pads[numPadVoices];
    for (int i = 0; i < numPadVoices; ++i)
        pads[i] = rig.processor.getPadVoice (i).sample;

    int position = 0;

    for (auto _ : state)
    {
        for (auto* pad : pads)
            for (int ch = 0; ch < 2; ++ch)
                rig.block.addFrom (ch, 0, *pad, ch, position, blockSize);
        benchmark::ClobberMemory();

        position += blockSize;
        if (position + blockSize > padFrames)
            position = 0;
    }
}

const std::vector<float>& upload()
{
    static const auto samples = noise (441000 * 2, 99);
    return samples;
}

void loadPadTenSecondsStereo44k1Into48k (benchmark::State& state)
{
    // Every upload retires the previous buffer for the processor's life: keep the count fixed.
    TovrinProcessor processor;
    processor.prepareToPlay (processorRate, blockSize);
    const auto& samples = upload();

    for (auto _ : state)
        benchmark::DoNotOptimize (processor.loadPadFromInterleaved ("pad", 44100.0, 2, samples));

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) (samples.size() * sizeof (float)));
}

void plainCopyOfTheSameFloats (benchmark::State& state)
{
    const auto& samples = upload();
    std::vector<float> copy (samples.size());

    for (auto _ : state)
    {
        std::copy (samples.begin(), samples.end(), copy.begin());
        benchmark::ClobberMemory();
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) (samples.size() * sizeof (float)));
}
} // namespace

BENCHMARK (processBlockWithEightVoices);
BENCHMARK (bareSixteenAddFromCalls);
BENCHMARK (loadPadTenSecondsStereo44k1Into48k)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (plainCopyOfTheSameFloats)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();

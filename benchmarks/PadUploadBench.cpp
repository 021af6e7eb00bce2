// The page's pad upload end to end ("tovrinUploadSample": 10 s of stereo at 44.1 kHz as Base64,
// decoded and loaded into a 48 kHz processor), beside the two pieces of work it cannot avoid: a
// bare Base64 decode of the same text and the resampling of its two channels to 48 kHz alone (goal:
// the upload within 3 times their sum). The rest is what the upload adds (down-mix, fade,
// installing).
#include <benchmark/benchmark.h>

#include "bridge/NativeFunctions.h"
#include "core/Base64.h"
#include "core/PadSample.h"
#include "core/PluginProcessor.h"

#include <random>

namespace
{
constexpr int uploadFrames = 441000;

const std::vector<float>& uploadSamples()
{
    static const auto samples = []
    {
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        std::vector<float> s ((size_t) uploadFrames * 2);
        for (auto& v : s)
            v = dist (rng);
        return s;
    }();
    return samples;
}

const juce::String& uploadText()
{
    static const auto text = tovrin::base64::encodeToString (uploadSamples().data(), uploadSamples().size() * sizeof (float));
    return text;
}

void setBytes (benchmark::State& state)
{
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) uploadText().getNumBytesAsUTF8());
}

void uploadSampleTenSecondsStereo44k1Into48k (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TovrinProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    tovrin::bridge::FunctionTable table;
    tovrin::bridge::addThreadAndPadFunctions (table, processor);
    const auto options = table.registerOn ({});
    const auto& upload = options.getNativeFunctions().at ("tovrinUploadSample");
    const juce::Array<juce::var> args { "pad", 44100.0, 2, uploadText() };

    // Every upload retires the buffer it replaces for the processor's life: the iteration count
    // stays fixed so the memory does too.
    for (auto _ : state)
    {
        bool ok = false;
        upload (args, [&ok] (juce::var answer) { ok = answer["ok"]; });
        if (! ok)
            state.SkipWithError ("upload refused");
    }

    setBytes (state);
}

void bareDecodeOfTheSameText (benchmark::State& state)
{
    juce::MemoryBlock decoded;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (tovrin::base64::decode (uploadText(), decoded));
        benchmark::ClobberMemory();
    }

    setBytes (state);
}

void resamplingAloneOfTheSameFrames (benchmark::State& state)
{
    const auto& samples = uploadSamples();
    std::vector<float> left ((size_t) uploadFrames), right ((size_t) uploadFrames);
    for (size_t i = 0; i < (size_t) uploadFrames; ++i)
    {
        left[i] = samples[2 * i];
        right[i] = samples[2 * i + 1];
    }

    const int length = tovrin::padOutputLength (48000.0, 44100.0, uploadFrames);
    std::vector<float> outLeft ((size_t) length), outRight ((size_t) length);

    for (auto _ : state)
    {
        tovrin::resamplePadChannel (left.data(), uploadFrames, outLeft.data(), length, 44100.0 / 48000.0);
        tovrin::resamplePadChannel (right.data(), uploadFrames, outRight.data(), length, 44100.0 / 48000.0);
        benchmark::ClobberMemory();
    }

    setBytes (state);
}
} // namespace

BENCHMARK (uploadSampleTenSecondsStereo44k1Into48k)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (bareDecodeOfTheSameText)->Unit (benchmark::kMillisecond);
BENCHMARK (resamplingAloneOfTheSameFrames)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();

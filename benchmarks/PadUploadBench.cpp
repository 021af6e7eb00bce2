// The page's pad upload end to end ("tovrinUploadSample": 10 s of stereo at 44.1 kHz as Base64,
// decoded and loaded into a 48 kHz processor), beside a bare Base64 decode of the same text: the
// difference is what the upload adds to the decode (down-mix, resampling, fade, installing).
#include <benchmark/benchmark.h>

#include "bridge/NativeFunctions.h"
#include "core/Base64.h"
#include "core/PluginProcessor.h"

#include <random>

namespace
{
const juce::String& uploadText()
{
    static const auto text = []
    {
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        std::vector<float> samples (441000 * 2);
        for (auto& s : samples)
            s = dist (rng);
        return tovrin::base64::encodeToString (samples.data(), samples.size() * sizeof (float));
    }();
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
} // namespace

BENCHMARK (uploadSampleTenSecondsStereo44k1Into48k)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (bareDecodeOfTheSameText)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();

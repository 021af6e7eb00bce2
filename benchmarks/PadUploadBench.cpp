// The page's pad upload end to end ("tovrinUploadSample": 10 s of stereo at 44.1 kHz as Base64,
// decoded and loaded into a 48 kHz processor), beside the two pieces of work it cannot avoid: a
// bare Base64 decode of the same text and the resampling of its two channels to 48 kHz alone (goal:
// the upload within 3 times their sum). The rest is what the upload adds (down-mix, fade,
// installing). The upload and the pad preparation alone also run on 60 s, to show that the cost
// per frame holds for long pads (goal: within 1.3 times the 10 s figure).
#include <benchmark/benchmark.h>

#include "BenchNoise.h"

#include "bridge/NativeFunctions.h"
#include "core/Base64.h"
#include "core/PadSample.h"
#include "core/PluginProcessor.h"

#include <random>

namespace
{
constexpr int uploadFrames = 441000;

std::vector<float> noise (size_t count, unsigned seed) { return benchNoise (count, seed); }

const std::vector<float>& uploadSamples()
{
    static const auto samples = noise ((size_t) uploadFrames * 2, 5);
    return samples;
}

// Stereo at 44.1 kHz, 10 or 60 s long.
const std::vector<float>& uploadOfSeconds (int seconds)
{
    static const auto sixty = noise ((size_t) 44100 * 60 * 2, 6);
    return seconds == 10 ? uploadSamples() : sixty;
}

const juce::String& uploadTextOfSeconds (int seconds)
{
    static const auto ten = tovrin::base64::encodeToString (uploadSamples().data(), uploadSamples().size() * sizeof (float));
    static const auto sixty = tovrin::base64::encodeToString (uploadOfSeconds (60).data(), uploadOfSeconds (60).size() * sizeof (float));
    return seconds == 10 ? ten : sixty;
}

const juce::String& uploadText() { return uploadTextOfSeconds (10); }

void setBytes (benchmark::State& state)
{
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) uploadText().getNumBytesAsUTF8());
}

// Per uploaded frame (items), so that a 10 s and a 60 s upload compare directly: the longer one
// should cost about the same per frame (goal: within 1.3 times).
void uploadSampleStereo44k1Into48k (benchmark::State& state)
{
    const auto seconds = (int) state.range (0);
    juce::ScopedJuceInitialiser_GUI juce;
    TovrinProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    tovrin::bridge::FunctionTable table;
    tovrin::bridge::addThreadAndPadFunctions (table, processor);
    const auto options = table.registerOn ({});
    const auto& upload = options.getNativeFunctions().at ("tovrinUploadSample");
    const juce::Array<juce::var> args { "pad", 44100.0, 2, uploadTextOfSeconds (seconds) };

    // No voice plays the pad, so each upload frees the buffer it replaces at once.
    for (auto _ : state)
    {
        bool ok = false;
        upload (args, [&ok] (juce::var answer) { ok = answer["ok"]; });
        if (! ok)
            state.SkipWithError ("upload refused");
    }

    state.SetItemsProcessed ((int64_t) state.iterations() * 44100 * seconds);
}

// The pad preparation alone (down-mix, resampling, fade, installing), per frame as above.
void preparePadStereo44k1Into48k (benchmark::State& state)
{
    const auto seconds = (int) state.range (0);
    TovrinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    const auto& samples = uploadOfSeconds (seconds);

    for (auto _ : state)
        benchmark::DoNotOptimize (processor.loadPadFromInterleaved ("pad", 44100.0, 2, samples));

    state.SetItemsProcessed ((int64_t) state.iterations() * 44100 * seconds);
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

BENCHMARK (uploadSampleStereo44k1Into48k)->Arg (10)->Arg (60)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (preparePadStereo44k1Into48k)->Arg (10)->Arg (60)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (bareDecodeOfTheSameText)->Unit (benchmark::kMillisecond);
BENCHMARK (resamplingAloneOfTheSameFrames)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();

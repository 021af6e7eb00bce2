// The page's pad upload end to end ("tovrinUploadSample": 10 s of stereo at 44.1 kHz as Base64,
// decoded and loaded into a 48 kHz processor), beside the two pieces of work it cannot avoid: a
// bare Base64 decode of the same text and the resampling of its two channels to 48 kHz alone (goal:
// the upload within 3 times their sum). The rest is what the upload adds (down-mix, fade,
// installing). The upload and the pad preparation alone also run on 60 s, to show that the cost
// per frame holds for long pads (goal: within 1.3 times the 10 s figure). The largest upload the page
// may send is timed in the two parts that hold the message thread.
#include <benchmark/benchmark.h>

#include "BenchNoise.h"

#include "bridge/NativeFunctions.h"
#include "base/Base64.h"
#include "core/PadSample.h"
#include "core/PluginProcessor.h"

#include <array>
#include <cstring>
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

// Calls "tovrinUploadSample" with args once an iteration, into a 48 kHz processor. No voice plays
// the pad, so each upload frees the buffer it replaces at once.
void runUploads (benchmark::State& state, const juce::Array<juce::var>& args)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TovrinProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    tovrin::bridge::FunctionTable table;
    tovrin::bridge::addThreadAndPadFunctions (table, processor);
    const auto options = table.registerOn ({});
    const auto& upload = options.getNativeFunctions().at ("tovrinUploadSample");

    for (auto _ : state)
    {
        bool ok = false;
        upload (args, [&ok] (juce::var answer) { ok = answer["ok"]; });
        if (! ok)
            state.SkipWithError ("upload refused");
    }
}

// Per uploaded frame (items), so that a 10 s and a 60 s upload compare directly: the longer one
// should cost about the same per frame (goal: within 1.3 times).
void uploadSampleStereo44k1Into48k (benchmark::State& state)
{
    const auto seconds = (int) state.range (0);
    runUploads (state, { "pad", 44100.0, 2, uploadTextOfSeconds (seconds) });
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

// The largest upload the page may send (89,478,488 Base64 characters: 16,777,216 mono floats at
// the processor's own rate, so nothing is refused), in the two parts that hold the message thread:
// the framework's parse of the page's message, which arrives as one JSON text, and our function.
const juce::String& largestText()
{
    static const auto text = [] {
        // 67,108,866 bytes encode to 89,478,488 characters, the most whole groups within the limit;
        // the last two bytes make no float.
        std::vector<float> samples ((size_t) 16777216 + 1, 0.25f);
        return tovrin::base64::encodeToString (samples.data(), (size_t) 16777216 * sizeof (float) + 2);
    }();
    return text;
}

void largestUploadFrameworkJsonParse (benchmark::State& state)
{
    const auto message = "{\"name\":\"tovrinUploadSample\",\"params\":[\"pad\",48000,1,\"" + largestText() + "\"],\"resultId\":1}";
    for (auto _ : state)
    {
        auto parsed = juce::JSON::parse (message);
        benchmark::DoNotOptimize (parsed);
    }
}

void largestUploadOurFunction (benchmark::State& state)
{
    runUploads (state, { "pad", 48000.0, 1, largestText() });
}

// The decode as the upload does it (its bytes counted once, decoded where they lie) beside a plain
// loop over the same bytes: one table lookup a character, nothing else.
void uploadPathDecode (benchmark::State& state)
{
    juce::MemoryBlock decoded;
    for (auto _ : state)
    {
        const auto* utf8 = uploadText().toRawUTF8();
        benchmark::DoNotOptimize (tovrin::base64::decode (utf8, std::strlen (utf8), decoded));
        benchmark::ClobberMemory();
    }
    setBytes (state);
}

void plainDecodeLoop (benchmark::State& state)
{
    std::array<std::uint8_t, 256> table {};
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        table[(std::uint8_t) alphabet[i]] = (std::uint8_t) i;

    const auto* text = reinterpret_cast<const std::uint8_t*> (uploadText().toRawUTF8());
    const auto length = uploadText().getNumBytesAsUTF8();
    std::vector<std::uint8_t> out (length / 4 * 3);

    for (auto _ : state)
    {
        auto* o = out.data();
        for (size_t i = 0; i + 4 <= length; i += 4)
        {
            const auto bits = ((std::uint32_t) table[text[i]] << 18) | ((std::uint32_t) table[text[i + 1]] << 12)
                              | ((std::uint32_t) table[text[i + 2]] << 6) | table[text[i + 3]];
            *o++ = (std::uint8_t) (bits >> 16);
            *o++ = (std::uint8_t) (bits >> 8);
            *o++ = (std::uint8_t) bits;
        }
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    setBytes (state);
}
} // namespace

BENCHMARK (largestUploadFrameworkJsonParse)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (largestUploadOurFunction)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (uploadPathDecode)->Unit (benchmark::kMillisecond);
BENCHMARK (plainDecodeLoop)->Unit (benchmark::kMillisecond);
BENCHMARK (uploadSampleStereo44k1Into48k)->Arg (10)->Arg (60)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (preparePadStereo44k1Into48k)->Arg (10)->Arg (60)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (bareDecodeOfTheSameText)->Unit (benchmark::kMillisecond);
BENCHMARK (resamplingAloneOfTheSameFrames)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();

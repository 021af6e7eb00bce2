// The audio callback under the conditions of a session: 8 pad voices sounding, bypass off, the
// analyzer's thread running and its capture ring drained, the page's stream started and pulled.
// Beside it, the fair floor: the work the callback cannot avoid, a one-pass mix of the 8 voices
// plus the two copies it must make (the input into the capture ring, the output interleaved into
// the stream ring); goal: the callback within 1.2 times that at every block size. Also the bare
// sums alone, as 16 addFrom calls over the same pad buffers and as one pass over each channel. Blocks run in batches of
// batchFrames frames, timed as one; between batches, untimed, the capture ring is drained and the
// stream pulled as the analyzer and the page do, so that every timed block copies into both rings
// instead of finding them full. Also the pad upload: 10 s of stereo at 44.1 kHz into a 48 kHz
// processor, beside a plain copy of the same floats.
#include <benchmark/benchmark.h>

#include "BenchNoise.h"

#include "core/PluginProcessor.h"

#include <chrono>
#include <random>

namespace
{
constexpr double processorRate = 48000.0;
constexpr int padFrames = 480000;  // 10 s
constexpr int batchFrames = 16384; // well under either ring's capacity

std::vector<float> noise (size_t count, unsigned seed) { return benchNoise (count, seed); }

const std::vector<float>& padNoise (int i)
{
    static const auto pads = [] {
        std::vector<std::vector<float>> p;
        for (int j = 0; j < numPadVoices; ++j)
            p.push_back (noise ((size_t) padFrames * 2, (unsigned) j));
        return p;
    }();
    return pads[(size_t) i];
}

juce::String padId (int i) { return "pad" + juce::String (i); }

struct SessionRig
{
    explicit SessionRig (int blockSizeToUse)
        : blockSize (blockSizeToUse),
          block (2, blockSizeToUse)
    {
        processor.prepareToPlay (processorRate, blockSize); // starts the analyzer's thread
        for (int i = 0; i < numPadVoices; ++i)
            processor.loadPadFromInterleaved (padId (i), processorRate, 2, padNoise (i));

        const auto input = noise ((size_t) blockSize * 2, 42);
        block.copyFrom (0, 0, input.data(), blockSize);
        block.copyFrom (1, 0, input.data() + blockSize, blockSize);

        processor.getStreamer().start();
        restartVoices();
    }

    // Untimed: every voice from its first frame once any would end within the next batch.
    void restartVoicesIfNeeded()
    {
        for (int i = 0; i < numPadVoices; ++i)
        {
            const auto& voice = processor.getPadVoice (i);
            if (! voice.active || voice.position + batchFrames + blockSize > padFrames)
            {
                restartVoices();
                return;
            }
        }
    }

    void restartVoices()
    {
        for (int i = 0; i < numPadVoices; ++i)
            processor.triggerPad (padId (i));
        juce::AudioBuffer<float> silent (2, 0);
        processor.processBlock (silent, midi);
    }

    // Untimed: what the analyzer's pass and the page's pull take out of the rings.
    void drainRings()
    {
        processor.getAnalyzer().collectCapture();
        benchmark::DoNotOptimize (processor.getStreamer().pullChunk (batchFrames * 2));
    }

    const int blockSize;
    TovrinProcessor processor;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
};

template <typename RunBlock>
void timeBatches (benchmark::State& state, int blockSize, RunBlock&& runBlock, std::function<void()> between)
{
    const int blocksPerBatch = batchFrames / blockSize;

    for (auto _ : state)
    {
        between();

        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < blocksPerBatch; ++b)
            runBlock();
        benchmark::ClobberMemory();
        const auto elapsed = std::chrono::steady_clock::now() - start;

        state.SetIterationTime (std::chrono::duration<double> (elapsed).count());
    }

    state.SetItemsProcessed ((int64_t) state.iterations() * blocksPerBatch);
    state.counters["blocks"] = blocksPerBatch;
}

void callbackInASession (benchmark::State& state)
{
    SessionRig rig ((int) state.range (0));

    timeBatches (
        state, rig.blockSize,
        [&] { rig.processor.processBlock (rig.block, rig.midi); },
        [&] {
            rig.restartVoicesIfNeeded();
            rig.drainRings();
        });
}

// The same session around it (analyzer thread included), but only the given sums over the pad
// buffers are timed: mix (pads, position, block) adds one block's frames from position on.
template <typename Mix>
void timeBareMix (benchmark::State& state, Mix&& mix)
{
    SessionRig rig ((int) state.range (0));
    rig.processor.getStreamer().stop();

    const juce::AudioBuffer<float>* pads[numPadVoices];
    for (int i = 0; i < numPadVoices; ++i)
        pads[i] = rig.processor.getPadVoice (i).sample;

    int position = 0;

    timeBatches (
        state, rig.blockSize,
        [&] {
            mix (pads, position, rig.block);
            position += rig.blockSize;
        },
        [&] {
            if (position + batchFrames + rig.blockSize > padFrames)
                position = 0;
        });
}

void bareSixteenAddFromCalls (benchmark::State& state)
{
    timeBareMix (state, [] (const juce::AudioBuffer<float>* const* pads, int position, juce::AudioBuffer<float>& block) {
        for (int v = 0; v < numPadVoices; ++v)
            for (int ch = 0; ch < 2; ++ch)
                block.addFrom (ch, 0, *pads[v], ch, position, block.getNumSamples());
    });
}

void mixInOnePass (const juce::AudioBuffer<float>* const* pads, int position, juce::AudioBuffer<float>& block)
{
    for (int ch = 0; ch < 2; ++ch)
    {
        float* dest = block.getWritePointer (ch);
        const float* s[numPadVoices];
        for (int v = 0; v < numPadVoices; ++v)
            s[v] = pads[v]->getReadPointer (ch, position);

        for (int i = 0; i < block.getNumSamples(); ++i)
            dest[i] = dest[i] + s[0][i] + s[1][i] + s[2][i] + s[3][i] + s[4][i] + s[5][i] + s[6][i] + s[7][i];
    }
}

void bareOnePassMixOfEightVoices (benchmark::State& state)
{
    timeBareMix (state, mixInOnePass);
}

// The floor: the input copied into a capture ring, the one-pass mix, the output interleaved into
// a stream ring. The rings have the callback's own sizes (2 s of stereo frames, 4 s of interleaved
// ones, at 48 kHz) and their positions run on across batches, so the copies meet the same caches.
void fairFloorCopyMixInterleave (benchmark::State& state)
{
    constexpr int captureFrames = 2 * (int) processorRate, streamFrames = 4 * (int) processorRate;
    std::vector<float> captureL (captureFrames), captureR (captureFrames), stream ((size_t) streamFrames * 2);
    int capturePosition = 0, streamPosition = 0;

    timeBareMix (state, [&] (const juce::AudioBuffer<float>* const* pads, int position, juce::AudioBuffer<float>& block) {
        const int n = block.getNumSamples();
        if (capturePosition + n > captureFrames)
            capturePosition = 0;
        if (streamPosition + n > streamFrames)
            streamPosition = 0;

        std::copy_n (block.getReadPointer (0), n, captureL.data() + capturePosition);
        std::copy_n (block.getReadPointer (1), n, captureR.data() + capturePosition);
        capturePosition += n;

        mixInOnePass (pads, position, block);

        const float* left = block.getReadPointer (0);
        const float* right = block.getReadPointer (1);
        float* out = stream.data() + 2 * streamPosition;
        for (int i = 0; i < n; ++i)
        {
            out[2 * i] = left[i];
            out[2 * i + 1] = right[i];
        }

        streamPosition += n;
    });
}

void blockSizes (benchmark::internal::Benchmark* b)
{
    for (int size : { 32, 64, 128, 512, 2048 })
        b->Arg (size);
    b->UseManualTime()->Unit (benchmark::kMicrosecond);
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
    processor.prepareToPlay (processorRate, 512);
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

BENCHMARK (callbackInASession)->Apply (blockSizes);
BENCHMARK (bareSixteenAddFromCalls)->Apply (blockSizes);
BENCHMARK (bareOnePassMixOfEightVoices)->Apply (blockSizes);
BENCHMARK (fairFloorCopyMixInterleave)->Apply (blockSizes);
BENCHMARK (loadPadTenSecondsStereo44k1Into48k)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (plainCopyOfTheSameFloats)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();

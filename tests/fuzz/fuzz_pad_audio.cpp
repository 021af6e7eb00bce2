// Pad uploads of any shape (channels, rates, lengths, samples) into a fresh processor, then the
// audio callback with note-ons, page triggers and any block sizes: nothing crashes or reads out of
// bounds, and finite input (audio and pads) gives finite output.
#include "FuzzSupport.h"

#include "core/PadSample.h"
#include "core/PluginProcessor.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Rates the processor is prepared at.
const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0 };
// Rates no page may send (zero, negative, tiny, huge, NaN, infinite), chosen for about one upload
// in eight.
const double hostileRates[] = { 0.0, -48000.0, 1.0, 1.0e-300, 1.0e300, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity() };

float consumeSample (FuzzedDataProvider& input, bool finiteOnly)
{
    if (finiteOnly)
        return input.ConsumeFloatingPointInRange (-4.0f, 4.0f);

    // Half the draws are NaN or an infinity, the other half any finite float.
    switch (input.ConsumeIntegralInRange (0, 3))
    {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return input.ConsumeBool() ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        default:
            return input.ConsumeFloatingPoint<float>();
    }
}

juce::String consumePadId (FuzzedDataProvider& input)
{
    // Only ten ids, so uploads, slot keys and triggers often name the same pad and an upload can
    // replace an earlier one.
    return "me:" + juce::String (input.ConsumeIntegralInRange (0, 9));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialiseMessageThread();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider input (data, size);
    const auto finiteOnly = input.ConsumeBool();
    const auto rate = rates[input.ConsumeIntegralInRange<size_t> (0, std::size (rates) - 1)];
    const auto maxBlock = input.ConsumeIntegralInRange (1, 1024);

    auto processor = fuzz::makeQuietProcessor();
    processor->prepareToPlay (rate, maxBlock);

    const auto uploads = input.ConsumeIntegralInRange (0, 3);

    for (int u = 0; u < uploads; ++u)
    {
        const auto id = consumePadId (input);
        // Any rate the page can send, or one no page may send (on a short upload, so an extreme
        // ratio stays quick to resample).
        const auto hostile = input.ConsumeIntegralInRange (0, 7) == 0;
        const auto sourceRate = hostile ? hostileRates[input.ConsumeIntegralInRange<size_t> (0, std::size (hostileRates) - 1)]
                                        : input.ConsumeFloatingPointInRange (tovrin::minUploadRate, tovrin::maxUploadRate);
        const auto channels = input.ConsumeIntegralInRange (0, 9);
        // The sample count is drawn apart from the channel count, so it need not divide evenly
        // (for example 7 samples over 3 channels), and either may be zero.
        std::vector<float> samples ((size_t) input.ConsumeIntegralInRange (0, hostile ? 16 : 4096));

        for (auto& s : samples)
            s = consumeSample (input, finiteOnly);

        processor->loadPadFromInterleaved (id, sourceRate, channels, { samples.data(), samples.size() });
    }

    if (input.ConsumeBool())
        processor->setMidiSlotKeys ({ consumePadId (input), consumePadId (input), consumePadId (input) });

    // Allocated at the largest block once; the setSize below passes avoidReallocating, and
    // numSamples never exceeds maxBlock.
    juce::AudioBuffer<float> block (2, maxBlock);
    juce::MidiBuffer midi;

    for (int b = input.ConsumeIntegralInRange (1, 16); b > 0 && input.remaining_bytes() > 0; --b)
    {
        // Zero is allowed, so an empty block reaches processBlock.
        const auto numSamples = input.ConsumeIntegralInRange (0, maxBlock);
        block.setSize (2, numSamples, false, false, true);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                block.setSample (ch, i, consumeSample (input, finiteOnly));

        midi.clear();

        for (int n = input.ConsumeIntegralInRange (0, 4); n > 0; --n)
        {
            const auto note = input.ConsumeIntegralInRange (55, 80);
            const auto velocity = (juce::uint8) input.ConsumeIntegralInRange (0, 127);
            // std::max keeps the position range valid on an empty block: numSamples 0 gives 0 to 0
            // rather than 0 to -1.
            midi.addEvent (juce::MidiMessage::noteOn (1, note, velocity), input.ConsumeIntegralInRange (0, std::max (0, numSamples - 1)));
        }

        if (input.ConsumeBool())
            processor->triggerPad (consumePadId (input));

        processor->processBlock (block, midi);

        // Only checked when input was finite, since NaN or infinite input may pass through to the
        // output.
        if (finiteOnly)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    fuzz::require (std::isfinite (block.getSample (ch, i)), "finite input gives finite output");
    }

    // Destroys the processor within this input, so any fault in teardown is tied to the input that
    // caused it.
    processor.reset();
    return 0;
}

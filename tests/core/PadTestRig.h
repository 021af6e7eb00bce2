#pragma once

#include "core/PluginProcessor.h"

#include <vector>

// A prepared processor with helpers to upload generated pads and run silent blocks, so a block's
// output is exactly the sum of the pad voices.
struct PadTestRig
{
    explicit PadTestRig (double rate = 48000.0, int blockSize = 512)
        : sampleRate (rate)
    {
        processor.prepareToPlay (rate, blockSize);
    }

    // A mono pad of constant value at the processor's rate (no resampling; its last 15 ms fade).
    bool loadConstant (const juce::String& padId, int frames, float value)
    {
        const std::vector<float> samples ((size_t) frames, value);
        return processor.loadPadFromInterleaved (padId, sampleRate, 1, samples);
    }

    bool loadStereoConstant (const juce::String& padId, int frames, float left, float right)
    {
        std::vector<float> samples;
        for (int i = 0; i < frames; ++i)
        {
            samples.push_back (left);
            samples.push_back (right);
        }
        return processor.loadPadFromInterleaved (padId, sampleRate, 2, samples);
    }

    juce::AudioBuffer<float> run (int numSamples, const juce::MidiBuffer& midiIn = {}, int numChannels = 2)
    {
        juce::AudioBuffer<float> block (numChannels, numSamples);
        block.clear();
        auto midi = midiIn;
        processor.processBlock (block, midi);
        return block;
    }

    static juce::MidiBuffer noteOn (int note, int velocity = 100, int channel = 1)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity), 0);
        return midi;
    }

    // The pad id each voice plays (empty for idle voices); the thread running blocks only.
    juce::StringArray voicePads() const
    {
        juce::StringArray pads;
        for (int i = 0; i < numPadVoices; ++i)
        {
            const auto& voice = processor.getPadVoice (i);
            pads.add (voice.active && voice.padId != nullptr ? voice.padId->id : juce::String());
        }
        return pads;
    }

    double sampleRate;
    TovrinProcessor processor;
};

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "analysis/AudioAnalyzer.h"
#include "analysis/AudioStreamer.h"

#include <atomic>

/** The plug-in's audio processor: identity, buses, the bypass parameter, and the owner of every
    piece of state of the core and the analysis (pads, slot keys, analyzer, streamer, saved text).

    Threads: constructed, destroyed and asked for editors on the message thread; prepareToPlay on
    the host's prepare thread; processBlock / processBlockBypassed on the audio thread, which never
    locks, allocates or waits. The bypass tracking values are atomics written by the audio thread
    and read by the message-thread timers (relaxed: a stale value is harmless there). */
class TovrinProcessor : public juce::AudioProcessor
{
public:
    static constexpr int numMidiSlots = 16;
    static constexpr int numDefaultSlots = 8;

    TovrinProcessor();
    ~TovrinProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    AudioAnalyzer& getAnalyzer() noexcept { return analyzer; }
    AudioStreamer& getStreamer() noexcept { return streamer; }

    /** Message thread: the pad id bound to MIDI note 60 + slot (empty = unbound). */
    juce::String getMidiSlotKey (int slot) const;

    /** Readers for the message-thread timers. */
    bool isHostBypassed() const noexcept { return hostBypassFlag.load (std::memory_order_relaxed); }
    juce::int64 getLastProcessBlockMs() const noexcept { return lastProcessBlockMs.load (std::memory_order_relaxed); }
    juce::int64 getLastBypassedBlockMs() const noexcept { return lastBypassedBlockMs.load (std::memory_order_relaxed); }

    /** Wall-clock milliseconds since the Unix epoch: seconds × 1000 + microseconds ÷ 1000. */
    static juce::int64 wallClockMs() noexcept;

private:
    double sampleRate = 44100.0;
    juce::String midiSlotKeys[numMidiSlots];

    AudioAnalyzer analyzer;
    AudioStreamer streamer;

    std::atomic<bool> hostBypassFlag { false };
    std::atomic<juce::int64> lastProcessBlockMs { 0 };
    std::atomic<juce::int64> lastBypassedBlockMs { 0 };

    juce::AudioParameterBool* bypassParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovrinProcessor)
};

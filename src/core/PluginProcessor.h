#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "analysis/AudioAnalyzer.h"
#include "analysis/AudioStreamer.h"
#include "core/PadVoice.h"
#include "core/PageTriggerRing.h"
#include "core/PresenceWatch.h"
#include "base/SampleRate.h"
#include "base/ServiceAddresses.h"

#include <array>
#include <atomic>
#include <functional>
#include <unordered_map>
#include <vector>

namespace tovrin::drops
{
class DownloadWorkers;
}

/** The plug-in's audio processor: identity, buses, the bypass parameter, and the owner of every
    piece of state of the core and the analysis (pads, slot keys, analyzer, streamer, saved text).

    Threads: constructed, destroyed and asked for editors on the message thread; prepareToPlay on
    the host's prepare thread; processBlock / processBlockBypassed on the audio thread, which never
    locks, allocates or waits. The bypass tracking values are atomics written by the audio thread
    and read by the message-thread timers (relaxed: a stale value is harmless there).

    Pads: the audio thread alone owns the voices. A page trigger is checked and answered on the
    message thread, then handed over through a lock-free ring (PageTriggerRing) that each block
    drains before its MIDI, so every start, choke and steal happens on one thread, in order; the
    voice count adds the triggers still in the ring. Pads are stable entries whose finished buffer
    is published by one atomic store; MIDI slots are atomic pointers to entries. A replaced buffer
    is retired, and freed by the message thread only once the audio thread can no longer reach it:
    each voice shows in a slot of its own the buffer it plays, set when the voice starts and before
    it reads a sample (see startVoice and releaseRetiredPadBuffers). The audio thread never frees.

    Presence: a PresenceWatch of its own, on the message thread (see PresenceWatch.h). */
class TovrinProcessor : public juce::AudioProcessor
{
public:
    static constexpr int numMidiSlots = 16;
    static constexpr int numDefaultSlots = 8;

    /** serviceOrigin: where presence reports go (scheme and host); tests give a local server's. */
    explicit TovrinProcessor (const juce::String& serviceOrigin = tovrin::service::origin);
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

    /** Makes the plug-in's window. The window sits in a layer above the processor, so the plug-in's
        entry point, beside the window, hands this in; without one createEditor makes no window.
        Message thread. */
    using WindowFactory = std::function<juce::AudioProcessorEditor*(TovrinProcessor&)>;
    void setWindowFactory (WindowFactory factory) { windowFactory = std::move (factory); }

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

    /** Message thread: slot i takes keys[i], or empty beyond the given keys. */
    void setMidiSlotKeys (const juce::StringArray& keys);

    /** Message thread: starts the pad on a voice before the next block's MIDI; false (and
        nothing happens) when the pad is not loaded. */
    bool triggerPad (const juce::String& padId);

    /** Message thread: voices sounding, counting the page triggers not yet taken by a block. */
    int getNumActiveVoices() const noexcept;

    /** Message thread: prepares the upload (see PadSample.h) and installs it under padId,
        retiring the buffer it replaces; frees the retired buffers no voice can reach any more.
        False, with nothing changed, when the upload is refused. */
    bool loadPadFromInterleaved (const juce::String& padId,
                                 double sourceSampleRate,
                                 int numChannels,
                                 juce::Span<const float> interleaved);

    /** Message thread: whether storing up to numFrames source frames at sourceRate under padId
        could take all pads together past the pad audio limit (the buffer padId holds now, which
        the upload would replace, not counted). The upload counts as the largest pad it can give:
        one whose bound is past the frame limit counts as a pad of that limit. */
    bool wouldExceedPadAudioLimit (const juce::String& padId, double sourceRate, juce::int64 numFrames);

    /** Message thread: the most bytes of audio all pads may hold together (1 GiB unless set). */
    void setPadAudioLimit (juce::int64 bytes) noexcept { padAudioLimit = bytes; }

    /** Message thread: replaced pad buffers not freed yet (voices may still be playing them). */
    int getNumRetiredPadBuffers() const noexcept { return (int) retiredPadBuffers.size(); }

    /** Any thread but the audio thread: the assistant thread text, under its lock. */
    juce::String getMerrowThread() const;
    void setMerrowThread (const juce::String& threadJson);

    /** Message thread: the signed-in user and the bearer token of the presence reports (empty
        texts clear them). The token is a secret: it is only ever sent to the service. */
    void setPresenceCredentials (const juce::String& uid, const juce::String& accessToken)
    {
        presenceWatch.setCredentials (uid, accessToken);
    }

    /** Readers for the message-thread timers. */
    bool isHostBypassed() const noexcept { return hostBypassFlag.load (std::memory_order_relaxed); }
    juce::int64 getLastProcessBlockMs() const noexcept { return lastProcessBlockMs.load (std::memory_order_relaxed); }
    juce::int64 getLastBypassedBlockMs() const noexcept { return lastBypassedBlockMs.load (std::memory_order_relaxed); }

    /** The thread that runs processBlock only (tests check voice invariants with these). */
    const PadVoice& getPadVoice (int index) const noexcept { return padVoices[(size_t) index]; }
    std::uint64_t getPadVoiceCounter() const noexcept { return padVoiceCounter.load (std::memory_order_relaxed); }

#if TOVRIN_TEST_SEAMS
    /** Only in the core's test build, which defines TOVRIN_TEST_SEAMS; the plug-in has no such
        member and no call. Called on the audio thread when a starting voice has taken its pad's
        buffer and not yet shown it (startVoice), so a test can replace the pad at exactly that
        moment instead of waiting for the threads to meet there by chance. */
    std::function<void()> voiceTookBufferSeam;
#endif

private:
    void startVoice (const PadEntry* pad) noexcept;
    void publishVoiceState() noexcept;
    void bindMidiSlot (int slot);
    void releaseRetiredPadBuffers();

    // Message thread only; each entry lives as long as the processor.
    std::unordered_map<juce::String, std::unique_ptr<PadEntry>> padBuffers;
    std::vector<std::unique_ptr<juce::AudioBuffer<float>>> retiredPadBuffers;
    juce::int64 padAudioLimit = (juce::int64) 1 << 30;

    // Audio thread only.
    PadVoices padVoices;
    std::atomic<std::uint64_t> padVoiceCounter { 0 };

    std::atomic<double> sampleRate { tovrin::fallbackSampleRate };

    // The keys as texts for the message thread; the entries they name, resolved for the audio
    // thread (null while the key is empty or its pad not uploaded).
    juce::String midiSlotKeys[numMidiSlots];
    std::atomic<const PadEntry*> midiSlotPads[numMidiSlots] {};

    PageTriggerRing pageTriggers;
    // Written by the audio thread after each block: (page triggers taken << 8) | voices active.
    std::atomic<std::uint64_t> publishedVoiceState { 0 };

    // Written by the audio thread, read by the message thread to free retired buffers: the buffer
    // each voice may read (null for a voice that has ended).
    std::array<std::atomic<const juce::AudioBuffer<float>*>, numPadVoices> voiceSamplesInUse {};

    AudioAnalyzer analyzer;
    AudioStreamer streamer;

    // Never taken on the audio thread.
    juce::CriticalSection merrowThreadLock;
    juce::String merrowThread;

    std::atomic<bool> hostBypassFlag { false };
    std::atomic<juce::int64> lastProcessBlockMs { 0 };
    std::atomic<juce::int64> lastBypassedBlockMs { 0 };

    juce::AudioParameterBool* bypassParam = nullptr;

    WindowFactory windowFactory;

    // Held so that a page's download outlives the window that asked, but not the plug-in: at
    // the plug-in's end the unfinished ones stop and their files go.
    juce::SharedResourcePointer<tovrin::drops::DownloadWorkers> dropWorkers;

    // Last, so that it is destroyed first: its ticks read the members above.
    tovrin::PresenceWatch presenceWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovrinProcessor)
};

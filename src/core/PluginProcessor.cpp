#include "core/PluginProcessor.h"

#include "core/DownloadWorkers.h"

#include "core/BuildStamp.h"
#include "base/WallClock.h"
#include "core/PadSample.h"
#include "base/SampleRate.h"
#include "core/SavedState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

TovrinProcessor::TovrinProcessor (const juce::String& serviceOrigin)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      presenceWatch (serviceOrigin, [this] {
          tovrin::presence::Observation seen;
          seen.bypassParameterOn = bypassParam != nullptr && bypassParam->get();
          seen.lastProcessBlockMs = getLastProcessBlockMs();
          seen.lastBypassedBlockMs = getLastBypassedBlockMs();
          return seen;
      })
{
    std::fputs (tovrin::buildStampLine(), stderr);
    std::fputc ('\n', stderr);
    std::fflush (stderr);

    for (int slot = 0; slot < numDefaultSlots; ++slot)
        midiSlotKeys[slot] = "me:" + juce::String (slot);

    auto bypass = std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false);
    bypassParam = bypass.get();
    addParameter (bypass.release());
}

TovrinProcessor::~TovrinProcessor() = default;

//==============================================================================
const juce::String TovrinProcessor::getName() const { return "Tovrin"; }

void TovrinProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // NaN, infinity and absurd rates fall back like a rate of 0: the analyzer and the streamer
    // size their buffers from it.
    const double rate = tovrin::usableSampleRateOr (newSampleRate, tovrin::fallbackSampleRate);
    sampleRate.store (rate, std::memory_order_relaxed);
    analyzer.prepare (rate, maximumExpectedSamplesPerBlock);
    streamer.prepare (rate);
}

void TovrinProcessor::releaseResources() {}

void TovrinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    lastProcessBlockMs.store (tovrin::coarseWallClockMs(), std::memory_order_relaxed);
    hostBypassFlag.store (bypassParam != nullptr && bypassParam->get(), std::memory_order_relaxed);

    // Page triggers came before this block, so they start before its MIDI.
    pageTriggers.takeAll ([this] (const PageTriggerRing::Trigger& trigger) { startVoice (trigger.pad); });

    for (const auto event : midi)
    {
        const auto* bytes = event.data;

        if (event.numBytes < 3 || (bytes[0] & 0xf0) != 0x90 || bytes[2] == 0 || bytes[1] < 60 || bytes[1] > 75)
            continue;

        // The entry was published complete (release) before this load.
        if (const auto* pad = midiSlotPads[bytes[1] - 60].load (std::memory_order_acquire))
            startVoice (pad);
    }

    if (buffer.getNumChannels() > 0 && buffer.getNumSamples() > 0)
    {
        const auto numSamples = buffer.getNumSamples();
        const float* left = buffer.getReadPointer (0);
        const float* right = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);
        analyzer.push (left, right, numSamples);

        tovrin::mixPadVoices (padVoices, buffer);

        streamer.push (left, right, numSamples);
    }

    publishVoiceState();
}

void TovrinProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto now = tovrin::coarseWallClockMs();
    lastProcessBlockMs.store (now, std::memory_order_relaxed);
    lastBypassedBlockMs.store (now, std::memory_order_relaxed);
    hostBypassFlag.store (true, std::memory_order_relaxed);
    buffer.clear();
}

double TovrinProcessor::getTailLengthSeconds() const { return 2.0; }
bool TovrinProcessor::acceptsMidi() const { return true; }
bool TovrinProcessor::producesMidi() const { return false; }
bool TovrinProcessor::isMidiEffect() const { return false; }
juce::AudioProcessorParameter* TovrinProcessor::getBypassParameter() const { return bypassParam; }

// Every processor a host gets comes from the entry point, which gives it the window's factory.
bool TovrinProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* TovrinProcessor::createEditor()
{
    return windowFactory != nullptr ? windowFactory (*this) : nullptr;
}

int TovrinProcessor::getNumPrograms() { return 1; }
int TovrinProcessor::getCurrentProgram() { return 0; }
void TovrinProcessor::setCurrentProgram (int) {}
const juce::String TovrinProcessor::getProgramName (int) { return {}; }
void TovrinProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void TovrinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    tovrin::writeStateBlob (getMerrowThread(), destData);
}

void TovrinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (const auto text = tovrin::readStateBlob (data, sizeInBytes))
        setMerrowThread (*text);
}

juce::String TovrinProcessor::getMerrowThread() const
{
    const juce::ScopedLock sl (merrowThreadLock);
    return merrowThread;
}

void TovrinProcessor::setMerrowThread (const juce::String& threadJson)
{
    const juce::ScopedLock sl (merrowThreadLock);
    merrowThread = threadJson;
}

bool TovrinProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

//==============================================================================
juce::String TovrinProcessor::getMidiSlotKey (int slot) const
{
    return juce::isPositiveAndBelow (slot, numMidiSlots) ? midiSlotKeys[slot] : juce::String();
}

void TovrinProcessor::setMidiSlotKeys (const juce::StringArray& keys)
{
    for (int slot = 0; slot < numMidiSlots; ++slot)
    {
        midiSlotKeys[slot] = slot < keys.size() ? keys[slot] : juce::String();
        bindMidiSlot (slot);
    }
}

void TovrinProcessor::bindMidiSlot (int slot)
{
    const auto found = midiSlotKeys[slot].isEmpty() ? padBuffers.end() : padBuffers.find (midiSlotKeys[slot]);
    midiSlotPads[slot].store (found != padBuffers.end() ? found->second.get() : nullptr, std::memory_order_release);
}

bool TovrinProcessor::triggerPad (const juce::String& padId)
{
    const auto found = padBuffers.find (padId);

    if (found == padBuffers.end() || found->second->buffer == nullptr)
        return false;

    pageTriggers.push ({ found->second.get() });
    return true;
}

int TovrinProcessor::getNumActiveVoices() const noexcept
{
    const auto state = publishedVoiceState.load (std::memory_order_acquire);
    const auto waiting = pageTriggers.getNumPushed() - (state >> 8);
    return (int) std::min<std::uint64_t> ((std::uint64_t) numPadVoices, (state & 0xff) + waiting);
}

void TovrinProcessor::startVoice (const PadEntry* pad) noexcept
{
    // Acquire: the buffer was complete before it was published.
    const auto* sample = pad->published.load (std::memory_order_acquire);

    if (sample == nullptr)
        return;

    const auto fade = tovrin::chokeFadeLength (sampleRate.load (std::memory_order_relaxed));

    // Only this thread starts voices, so the counter needs no read-modify-write.
    const auto startSeq = padVoiceCounter.load (std::memory_order_relaxed) + 1;
    padVoiceCounter.store (startSeq, std::memory_order_relaxed);

    const auto index = (size_t) tovrin::startPadVoice (padVoices, pad, sample, fade, startSeq);
    auto& voice = padVoices[index];

#if TOVRIN_TEST_SEAMS
    if (voiceTookBufferSeam != nullptr)
        voiceTookBufferSeam();
#endif

    // The voice shows its buffer before it reads a sample of it, then checks that the pad still
    // publishes that buffer; the loader swaps first and then looks at the slots. Both pairs are
    // sequentially consistent, so either the loader sees the slot and keeps the buffer, or this
    // check sees the swap and the voice takes the new buffer instead. These are the only full
    // barriers of the callback, and only in a block that starts a voice.
    for (;;)
    {
        voiceSamplesInUse[index].store (voice.sample);
        const auto* current = pad->published.load();

        if (current == voice.sample)
            break;

        voice.sample = current; // never null again once published
    }
}

void TovrinProcessor::publishVoiceState() noexcept
{
    const auto active = (std::uint64_t) tovrin::countActiveVoices (padVoices);
    publishedVoiceState.store ((pageTriggers.getNumTaken() << 8) | active, std::memory_order_release);

    // Release on each slot: a loader that finds a slot no longer showing a buffer has then also
    // seen every read of it that this voice made before (see releaseRetiredPadBuffers).
    for (size_t i = 0; i < padVoices.size(); ++i)
    {
        const auto* inUse = padVoices[i].active ? padVoices[i].sample : nullptr;

        if (voiceSamplesInUse[i].load (std::memory_order_relaxed) != inUse)
            voiceSamplesInUse[i].store (inUse, std::memory_order_release);
    }
}

void TovrinProcessor::releaseRetiredPadBuffers()
{
    // A retired buffer is no longer published, so only a voice can still reach it, and a voice
    // reads only the buffer its slot shows (startVoice). A slot that shows another buffer or none
    // was written (release, or the start of another voice) after the voice's last read of this
    // one; these loads pair with it (and are sequentially consistent against startVoice's check),
    // so once no slot shows it, every read of it happens before the free, and none comes later.
    const auto reachable = [this] (const std::unique_ptr<juce::AudioBuffer<float>>& retired) {
        for (const auto& inUse : voiceSamplesInUse)
            if (inUse.load() == retired.get())
                return true;

        return false;
    };

    retiredPadBuffers.erase (std::remove_if (retiredPadBuffers.begin(), retiredPadBuffers.end(),
                                             [&] (const auto& retired) { return ! reachable (retired); }),
                             retiredPadBuffers.end());
}

bool TovrinProcessor::loadPadFromInterleaved (const juce::String& padId,
                                              double sourceSampleRate,
                                              int numChannels,
                                              juce::Span<const float> interleaved)
{
    if (padId.isEmpty())
        return false;

    auto pad = tovrin::preparePadSample (sampleRate.load (std::memory_order_relaxed), sourceSampleRate, numChannels, interleaved);

    if (pad == nullptr)
        return false;

    auto found = padBuffers.find (padId);
    const bool isNewPad = found == padBuffers.end();

    if (isNewPad)
        found = padBuffers.emplace (padId, std::make_unique<PadEntry> (padId)).first;

    auto& entry = *found->second;

    auto replaced = std::move (entry.buffer);
    entry.buffer = std::move (pad);

    // Sequentially consistent swap before the slots are looked at (see startVoice). Voices may go
    // on playing the old buffer, so it waits in the retired list until releaseRetiredPadBuffers
    // finds it out of reach.
    entry.published.store (entry.buffer.get());

    if (replaced != nullptr)
        retiredPadBuffers.push_back (std::move (replaced));

    releaseRetiredPadBuffers();

    if (isNewPad)
        for (int slot = 0; slot < numMidiSlots; ++slot)
            if (midiSlotKeys[slot] == padId)
                bindMidiSlot (slot);

    return true;
}

bool TovrinProcessor::wouldExceedPadAudioLimit (const juce::String& padId, double sourceRate, juce::int64 numFrames)
{
    const auto bytesOf = [] (const juce::AudioBuffer<float>& b) { return (juce::int64) b.getNumChannels() * b.getNumSamples() * (juce::int64) sizeof (float); };

    // Replaced buffers still held for playing voices count too: they are memory all the same.
    releaseRetiredPadBuffers();
    juce::int64 held = 0;
    for (const auto& [id, entry] : padBuffers)
        if (id != padId && entry->buffer != nullptr)
            held += bytesOf (*entry->buffer);
    for (const auto& retired : retiredPadBuffers)
        held += bytesOf (*retired);

    const auto frames = tovrin::mostPadFrames (sampleRate.load (std::memory_order_relaxed), sourceRate, numFrames);
    return held + (juce::int64) frames * 2 * (juce::int64) sizeof (float) > padAudioLimit;
}

#include "core/PluginProcessor.h"

#include "core/BuildStamp.h"
#include "editor/PluginEditor.h"

#include <cmath>
#include <cstdio>
#include <sys/time.h>

TovrinProcessor::TovrinProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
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
    // "greater than 0" is false for NaN too, which then falls back like any bad rate.
    const double rate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    sampleRate = rate;
    analyzer.prepare (rate, maximumExpectedSamplesPerBlock);
    streamer.prepare (rate);
}

void TovrinProcessor::releaseResources() {}

void TovrinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    lastProcessBlockMs.store (wallClockMs(), std::memory_order_relaxed);
    hostBypassFlag.store (bypassParam != nullptr && bypassParam->get(), std::memory_order_relaxed);

    if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0)
        return;

    const auto numSamples = buffer.getNumSamples();
    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);
    analyzer.push (left, right, numSamples);
    streamer.push (left, right, numSamples);
}

void TovrinProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto now = wallClockMs();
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

juce::AudioProcessorEditor* TovrinProcessor::createEditor() { return new TovrinEditor (*this); }
bool TovrinProcessor::hasEditor() const { return true; }

int TovrinProcessor::getNumPrograms() { return 1; }
int TovrinProcessor::getCurrentProgram() { return 0; }
void TovrinProcessor::setCurrentProgram (int) {}
const juce::String TovrinProcessor::getProgramName (int) { return {}; }
void TovrinProcessor::changeProgramName (int, const juce::String&) {}

void TovrinProcessor::getStateInformation (juce::MemoryBlock&) {}
void TovrinProcessor::setStateInformation (const void*, int) {}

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

juce::int64 TovrinProcessor::wallClockMs() noexcept
{
    timeval tv {};
    gettimeofday (&tv, nullptr);
    return (juce::int64) tv.tv_sec * 1000 + (juce::int64) tv.tv_usec / 1000;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TovrinProcessor();
}

#include "core/PadVoice.h"

#include <utility>

namespace tovrin
{
int chokeFadeLength (double sampleRate) noexcept
{
    return std::max (1, (int) (sampleRate * 0.01));
}

int startPadVoice (PadVoices& voices,
                   const PadEntry* pad,
                   const juce::AudioBuffer<float>* sample,
                   int fadeLength,
                   std::uint64_t startSeq) noexcept
{
    // A voice already fading restarts its fade from full gain.
    for (auto& voice : voices)
    {
        if (voice.active && voice.padId == pad)
        {
            voice.fadeRemaining = fadeLength;
            voice.fadeLength = fadeLength;
        }
    }

    int chosen = -1;

    for (int i = 0; i < numPadVoices && chosen < 0; ++i)
        if (! voices[(size_t) i].active)
            chosen = i;

    if (chosen < 0)
    {
        chosen = 0;

        for (int i = 1; i < numPadVoices; ++i)
            if (voices[(size_t) i].startSeq < voices[(size_t) chosen].startSeq)
                chosen = i;
    }

    auto& voice = voices[(size_t) chosen];
    voice.sample = sample;
    voice.padId = pad;
    voice.fadeRemaining = 0;
    voice.fadeLength = 0;
    voice.position = 0;
    voice.startSeq = startSeq;
    voice.active = true;
    return chosen;
}

void mixPadVoice (PadVoice& voice, juce::AudioBuffer<float>& block) noexcept
{
    if (! voice.active)
        return;

    if (voice.sample == nullptr)
    {
        voice.active = false;
        return;
    }

    const auto& sample = *voice.sample;
    const int frames = sample.getNumSamples();
    const int n = std::min (frames - voice.position, block.getNumSamples());

    if (n <= 0)
    {
        voice.active = false;
        return;
    }

    const int lastSourceChannel = sample.getNumChannels() - 1;
    const int remaining = voice.fadeRemaining;

    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const int source = std::min (ch, lastSourceChannel);

        if (remaining > 0)
        {
            // The ramp spans all n frames even when fewer fade frames remain, so the gain
            // reaches its end value only at the block's last frame.
            const auto length = (float) std::max (voice.fadeLength, 1);
            const auto startGain = (float) remaining / length;
            const auto endGain = (float) std::max (remaining - n, 0) / length;
            block.addFromWithRamp (ch, 0, sample.getReadPointer (source, voice.position), n, startGain, endGain);
        }
        else
        {
            block.addFrom (ch, 0, sample, source, voice.position, n);
        }
    }

    voice.position += n;

    if (remaining > 0)
    {
        voice.fadeRemaining = std::max (remaining - n, 0);

        if (remaining - n <= 0 || voice.position >= frames)
            voice.active = false;
    }
    else if (voice.position >= frames)
    {
        voice.active = false;
    }
}

namespace
{
bool playsThroughAtFullGain (const PadVoice& voice, int numSamples) noexcept
{
    return voice.active && voice.sample != nullptr && voice.fadeRemaining == 0
           && voice.sample->getNumSamples() - voice.position >= numSamples;
}

// dest[i] = ((dest[i] + s[0][i]) + s[1][i]) + ...: the same additions in the same order as one
// addFrom per source, with dest loaded and stored once.
template <int numSources>
void addSources (float* __restrict dest, const float* const* sources, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        float sum = dest[i];
        for (int v = 0; v < numSources; ++v)
            sum += sources[v][i];
        dest[i] = sum;
    }
}

void addSources (float* dest, const float* const* sources, int numSources, int numSamples) noexcept
{
    switch (numSources)
    {
        case 1: addSources<1> (dest, sources, numSamples); break;
        case 2: addSources<2> (dest, sources, numSamples); break;
        case 3: addSources<3> (dest, sources, numSamples); break;
        case 4: addSources<4> (dest, sources, numSamples); break;
        case 5: addSources<5> (dest, sources, numSamples); break;
        case 6: addSources<6> (dest, sources, numSamples); break;
        case 7: addSources<7> (dest, sources, numSamples); break;
        case 8: addSources<8> (dest, sources, numSamples); break;
        default: break;
    }
}

// Adds a run of voices that all play on through the block, then advances them.
void mixSteadyRun (PadVoice* const* run, int runLength, juce::AudioBuffer<float>& block) noexcept
{
    const int n = block.getNumSamples();
    const float* sources[numPadVoices];

    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        for (int v = 0; v < runLength; ++v)
        {
            const auto& sample = *run[v]->sample;
            sources[v] = sample.getReadPointer (std::min (ch, sample.getNumChannels() - 1), run[v]->position);
        }

        addSources (block.getWritePointer (ch), sources, runLength, n);
    }

    for (int v = 0; v < runLength; ++v)
    {
        run[v]->position += n;
        if (run[v]->position >= run[v]->sample->getNumSamples())
            run[v]->active = false;
    }
}
} // namespace

void mixPadVoices (PadVoices& voices, juce::AudioBuffer<float>& block) noexcept
{
    const int n = block.getNumSamples();

    // A block flagged clear is copied into rather than added to (see AudioBuffer::addFrom): the
    // voice-by-voice path keeps that, and hosts rarely hand such blocks over.
    if (n <= 0 || block.getNumChannels() <= 0 || block.hasBeenCleared())
    {
        for (auto& voice : voices)
            mixPadVoice (voice, block);
        return;
    }

    PadVoice* run[numPadVoices];
    int runLength = 0;

    for (auto& voice : voices)
    {
        if (playsThroughAtFullGain (voice, n))
        {
            run[runLength++] = &voice;
            continue;
        }

        // Any other voice keeps its place in the order of additions.
        if (runLength > 0)
            mixSteadyRun (run, std::exchange (runLength, 0), block);

        mixPadVoice (voice, block);
    }

    if (runLength > 0)
        mixSteadyRun (run, runLength, block);
}

int countActiveVoices (const PadVoices& voices) noexcept
{
    int count = 0;

    for (const auto& voice : voices)
        count += voice.active ? 1 : 0;

    return count;
}
} // namespace tovrin

#include "core/PadVoice.h"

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

int countActiveVoices (const PadVoices& voices) noexcept
{
    int count = 0;

    for (const auto& voice : voices)
        count += voice.active ? 1 : 0;

    return count;
}
} // namespace tovrin

#include "core/PadSample.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovrin
{
namespace
{
double uncappedOutputLength (double targetRate, double sourceRate, juce::int64 numFrames) noexcept
{
    const double ratio = targetRate / sourceRate;
    return std::ceil ((double) numFrames * ratio);
}
} // namespace

int padOutputLength (double targetRate, double sourceRate, juce::int64 numFrames) noexcept
{
    const double length = uncappedOutputLength (targetRate, sourceRate, numFrames);

    // Written so that NaN fails too.
    if (! (length >= 1.0 && length <= (double) maxPadFrames))
        return 0;

    return (int) length;
}

int mostPadFrames (double targetRate, double sourceRate, juce::int64 numFrames) noexcept
{
    const double length = uncappedOutputLength (targetRate, sourceRate, numFrames);

    // Written so that NaN counts as the cap too.
    if (! (length <= (double) maxPadFrames))
        return maxPadFrames;

    return length > 0.0 ? (int) length : 0;
}

void downMixInterleaved (const float* interleaved, int numChannels, int numFrames, float* left, float* right) noexcept
{
    for (int i = 0; i < numFrames; ++i)
    {
        const float* frame = interleaved + (size_t) i * (size_t) numChannels;

        if (numChannels == 1)
        {
            left[i] = right[i] = frame[0];
        }
        else if (numChannels == 2)
        {
            left[i] = frame[0];
            right[i] = frame[1];
        }
        else
        {
            float sum = 0.0f;

            for (int c = 0; c < numChannels; ++c)
                sum += frame[c];

            left[i] = right[i] = sum / (float) numChannels;
        }
    }
}

void downMixOneSide (const float* interleaved, int numChannels, int numFrames, int side, float* out) noexcept
{
    if (numChannels == 2)
    {
        for (int i = 0; i < numFrames; ++i)
            out[i] = interleaved[(size_t) i * 2 + (size_t) side];
        return;
    }

    // Every other count mixes to the same signal on both sides.
    for (int i = 0; i < numFrames; ++i)
    {
        const float* frame = interleaved + (size_t) i * (size_t) numChannels;

        if (numChannels == 1)
        {
            out[i] = frame[0];
            continue;
        }

        float sum = 0.0f;

        for (int c = 0; c < numChannels; ++c)
            sum += frame[c];

        out[i] = sum / (float) numChannels;
    }
}

void resamplePadChannel (const float* input, int numInput, float* output, int numOutput, double speedRatio) noexcept
{
    // Telling it how much input there is makes it feed zeros instead of reading on when the
    // accumulated position rounds past the end.
    juce::LagrangeInterpolator interpolator;
    interpolator.process (speedRatio, input, output, numOutput, numInput, 0);
}

int padFadeLength (double sampleRate) noexcept
{
    return (int) std::round (sampleRate * 0.015);
}

void applyPadFadeOut (juce::AudioBuffer<float>& pad, double sampleRate) noexcept
{
    const int length = pad.getNumSamples();
    const int fade = std::min (padFadeLength (sampleRate), length);

    if (fade < 2)
        return;

    const float floorGain = 0.0001f;

    for (int ch = 0; ch < pad.getNumChannels(); ++ch)
    {
        float* samples = pad.getWritePointer (ch, length - fade);

        for (int k = 0; k < fade; ++k)
            samples[k] *= std::pow (floorGain, (float) k / (float) (fade - 1));

        samples[fade - 1] = 0.0f;
    }
}

std::unique_ptr<juce::AudioBuffer<float>> preparePadSample (double targetRate,
                                                            double sourceRate,
                                                            int numChannels,
                                                            juce::Span<const float> interleaved)
{
    if (numChannels < 1 || numChannels > maxPadChannels || ! (sourceRate >= minPadSourceRate) || interleaved.empty())
        return nullptr;

    const auto numFrames = (juce::int64) (interleaved.size() / (size_t) numChannels);

    // The interpolator counts its input in ints; no real upload comes near that.
    if (numFrames < 1 || numFrames > std::numeric_limits<int>::max())
        return nullptr;

    const int length = padOutputLength (targetRate, sourceRate, numFrames);

    if (length < 1)
        return nullptr;

    const int frames = (int) numFrames;

    // Every sample of the buffer is written exactly once below, so it is neither cleared first nor
    // staged through zeroed temporaries: on a long upload those extra passes, and the first touch
    // of their fresh pages, cost more than the work itself. Writing through the write pointers
    // keeps the buffer's "cleared" flag down, which would otherwise make addFrom skip it.
    auto pad = std::make_unique<juce::AudioBuffer<float>> (2, length);
    float* left = pad->getWritePointer (0);
    float* right = pad->getWritePointer (1);

    if (std::abs (targetRate / sourceRate - 1.0) < 1e-9)
    {
        const int copied = std::min (length, frames);
        downMixInterleaved (interleaved.data(), numChannels, copied, left, right);

        // Rounding can make the pad one frame longer than the upload.
        std::fill (left + copied, left + length, 0.0f);
        std::fill (right + copied, right + length, 0.0f);
    }
    else
    {
        // One staging channel, filled and resampled per side. Both sides of a down-mix are the
        // same signal, and a fresh interpolator gives the same output for it, so that one is
        // resampled once and copied.
        juce::HeapBlock<float> staged ((size_t) frames);
        const double speedRatio = sourceRate / targetRate;

        downMixOneSide (interleaved.data(), numChannels, frames, 0, staged.get());
        resamplePadChannel (staged.get(), frames, left, length, speedRatio);

        if (numChannels == 2)
        {
            downMixOneSide (interleaved.data(), numChannels, frames, 1, staged.get());
            resamplePadChannel (staged.get(), frames, right, length, speedRatio);
        }
        else
        {
            std::copy (left, left + length, right);
        }
    }

    applyPadFadeOut (*pad, targetRate);
    return pad;
}
} // namespace tovrin

#include "core/PadSample.h"

#include <cmath>
#include <vector>

namespace tovrin
{
int padOutputLength (double targetRate, double sourceRate, juce::int64 numFrames) noexcept
{
    const double ratio = targetRate / sourceRate;
    const double length = std::ceil ((double) numFrames * ratio);

    // Written so that NaN fails too.
    if (! (length >= 1.0 && length <= (double) maxPadFrames))
        return 0;

    return (int) length;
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
    if (numChannels < 1 || numChannels > 8 || ! (sourceRate >= 1000.0) || interleaved.empty())
        return nullptr;

    const auto numFrames = (juce::int64) (interleaved.size() / (size_t) numChannels);

    // The interpolator counts its input in ints; no real upload comes near that.
    if (numFrames < 1 || numFrames > std::numeric_limits<int>::max())
        return nullptr;

    const int length = padOutputLength (targetRate, sourceRate, numFrames);

    if (length < 1)
        return nullptr;

    const int frames = (int) numFrames;
    auto pad = std::make_unique<juce::AudioBuffer<float>> (2, length);
    pad->clear();

    // Writing through the write pointers also drops the buffer's "cleared" flag, which would
    // otherwise make addFrom skip it.
    float* left = pad->getWritePointer (0);
    float* right = pad->getWritePointer (1);

    if (std::abs (targetRate / sourceRate - 1.0) < 1e-9)
    {
        downMixInterleaved (interleaved.data(), numChannels, std::min (length, frames), left, right);
    }
    else
    {
        std::vector<float> mixedLeft ((size_t) frames), mixedRight ((size_t) frames);
        downMixInterleaved (interleaved.data(), numChannels, frames, mixedLeft.data(), mixedRight.data());

        const double speedRatio = sourceRate / targetRate;
        resamplePadChannel (mixedLeft.data(), frames, left, length, speedRatio);
        resamplePadChannel (mixedRight.data(), frames, right, length, speedRatio);
    }

    applyPadFadeOut (*pad, targetRate);
    return pad;
}
} // namespace tovrin

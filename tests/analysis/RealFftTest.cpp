// Guards the real-input transform behind the tempo and key estimators: for every size from 2 to
// 65536 samples (the largest the estimators use, at 768 kHz) its bins are those of juce::dsp::FFT's
// real-only forward transform within floating-point noise (noise, tones, an impulse, DC), reusing
// one object gives the same answer twice, and asking for the low bins only gives exactly those of
// the whole transform.
#include <gtest/gtest.h>

#include "analysis/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <random>

namespace
{
std::vector<std::complex<float>> juceBins (int order, const std::vector<float>& input)
{
    juce::dsp::FFT fft (order);
    const auto size = (size_t) fft.getSize();
    std::vector<float> buffer (2 * size, 0.0f);
    std::copy (input.begin(), input.end(), buffer.begin());
    fft.performRealOnlyForwardTransform (buffer.data(), false);

    std::vector<std::complex<float>> bins (size / 2 + 1);
    for (size_t k = 0; k < bins.size(); ++k)
        bins[k] = { buffer[2 * k], buffer[2 * k + 1] };
    return bins;
}

std::vector<std::vector<float>> signals (int size)
{
    std::mt19937 rng ((unsigned) size);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> noise ((size_t) size), tones ((size_t) size), impulse ((size_t) size, 0.0f), dc ((size_t) size, 0.25f);

    for (int n = 0; n < size; ++n)
    {
        noise[(size_t) n] = dist (rng);
        tones[(size_t) n] = (float) (0.7 * std::sin (0.3 * n) + 0.2 * std::cos (2.9 * n + 1.0));
    }

    impulse[(size_t) size / 3] = 1.0f;
    return { noise, tones, impulse, dc };
}

TEST (RealFft, MatchesJuceForEverySizeWithinRounding)
{
    for (int order = 1; order <= 16; ++order)
    {
        RealFft fft (order);
        ASSERT_EQ (fft.getSize(), 1 << order);

        for (const auto& input : signals (1 << order))
        {
            const auto expected = juceBins (order, input);
            std::vector<std::complex<float>> bins (expected.size());
            fft.forward (input.data(), bins.data());

            double errorEnergy = 0.0, energy = 0.0;
            for (size_t k = 0; k < bins.size(); ++k)
            {
                errorEnergy += std::norm (std::complex<double> (bins[k]) - std::complex<double> (expected[k]));
                energy += std::norm (std::complex<double> (expected[k]));
            }

            // Single-precision rounding over log2 (size) stages stays near 1e-7 per bin.
            EXPECT_LT (std::sqrt (errorEnergy / energy), 2e-6) << "size " << (1 << order);
        }
    }
}

TEST (RealFft, ReusedObjectGivesTheSameBins)
{
    RealFft fft (10);
    const auto inputs = signals (1024);
    std::vector<std::complex<float>> first (513), again (513), other (513);

    fft.forward (inputs[0].data(), first.data());
    fft.forward (inputs[1].data(), other.data());
    fft.forward (inputs[0].data(), again.data());
    EXPECT_EQ (first, again);
}
TEST (RealFft, LowBinsOnlyAreThoseOfTheWholeTransform)
{
    RealFft fft (8);
    const auto input = signals (256)[1];
    std::vector<std::complex<float>> whole (129);
    fft.forward (input.data(), whole.data());

    for (const int numBins : { 1, 2, 37, 128, 129 })
    {
        const std::complex<float> untouched { -7.0f, 7.0f };
        std::vector<std::complex<float>> low (129, untouched);
        fft.forward (input.data(), low.data(), numBins);

        for (int k = 0; k < 129; ++k)
            EXPECT_EQ (low[(size_t) k], k < numBins ? whole[(size_t) k] : untouched) << numBins << " bins, bin " << k;
    }
}
} // namespace

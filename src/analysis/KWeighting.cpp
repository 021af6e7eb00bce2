#include "analysis/KWeighting.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
// The analogue K-weighting filter: a second-order high shelf and a second-order high-pass. These
// parameters give back the published 48 kHz coefficients through the bilinear transform.
constexpr double shelfFrequency = 1681.974450955533;
constexpr double shelfGainDb = 3.999843853973347;
constexpr double shelfQ = 0.7071752369554196;
constexpr double shelfBandExponent = 0.4996667741545416;
constexpr double highPassFrequency = 38.13547087602444;
constexpr double highPassQ = 0.5003270373238773;

constexpr double publishedRate = 48000.0;
constexpr BiquadCoefficients publishedShelf { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
constexpr BiquadCoefficients publishedHighPass { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };

// tan (pi f / rate), the bilinear transform's pre-warped frequency. Kept below the Nyquist
// frequency so that a rate too low for the filter still gives a stable one.
double prewarped (double frequency, double sampleRate)
{
    return std::tan (juce::MathConstants<double>::pi * std::min (frequency / sampleRate, 0.49));
}

BiquadCoefficients designShelf (double sampleRate)
{
    const double k = prewarped (shelfFrequency, sampleRate);
    const double vh = std::pow (10.0, shelfGainDb / 20.0);
    const double vb = std::pow (vh, shelfBandExponent);
    const double a0 = 1.0 + k / shelfQ + k * k;
    return { (vh + vb * k / shelfQ + k * k) / a0,
             2.0 * (k * k - vh) / a0,
             (vh - vb * k / shelfQ + k * k) / a0,
             2.0 * (k * k - 1.0) / a0,
             (1.0 - k / shelfQ + k * k) / a0 };
}

// The numerator stays 1, -2, 1 as in the published set, whose pass-band gain is a0 rather than 1.
BiquadCoefficients designHighPass (double sampleRate)
{
    const double k = prewarped (highPassFrequency, sampleRate);
    const double a0 = 1.0 + k / highPassQ + k * k;
    return { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / highPassQ + k * k) / a0 };
}

/** One K-weighting cascade: transposed direct form II in double; each stage hands on a float,
    as the stored result is. */
struct KWeightingState
{
    float process (const BiquadCoefficients& s1, const BiquadCoefficients& s2, float sample) noexcept
    {
        const double u1 = sample;
        const double y1 = s1.b0 * u1 + s1z1;
        s1z1 = s1.b1 * u1 - s1.a1 * y1 + s1z2;
        s1z2 = s1.b2 * u1 - s1.a2 * y1;

        const double u2 = (float) y1;
        const double y2 = s2.b0 * u2 + s2z1;
        s2z1 = s2.b1 * u2 - s2.a1 * y2 + s2z2;
        s2z2 = s2.b2 * u2 - s2.a2 * y2;
        return (float) y2;
    }

    double s1z1 = 0.0, s1z2 = 0.0, s2z1 = 0.0, s2z2 = 0.0;
};
} // namespace

//==============================================================================
KWeighting::KWeighting (double rate)
    : sampleRate (rate)
{
    // At the published rate the published set is used as it is, to the last digit.
    if (rate == publishedRate || ! (rate > 0.0))
    {
        shelf = publishedShelf;
        highPass = publishedHighPass;
        return;
    }

    shelf = designShelf (rate);
    highPass = designHighPass (rate);
}

void KWeighting::process (const float* in, float* out, int numSamples) const
{
    KWeightingState state;
    for (int i = 0; i < numSamples; ++i)
        out[i] = state.process (shelf, highPass, in[i]);
}

void KWeighting::process (const float* inL, const float* inR, float* outL, float* outR, int numSamples, const StopCheck& stop) const
{
    // Two independent cascades in one loop: each sample's long dependency chain overlaps the
    // other channel's.
    const auto s1 = shelf;
    const auto s2 = highPass;
    KWeightingState left, right;
    for (int start = 0; start < numSamples; start += stopCheckSamples)
    {
        if (stopRequested (stop))
            return;

        const int end = std::min (numSamples, start + stopCheckSamples);
        for (int i = start; i < end; ++i)
        {
            outL[i] = left.process (s1, s2, inL[i]);
            outR[i] = right.process (s1, s2, inR[i]);
        }
    }
}

#pragma once

#include "analysis/StopCheck.h"

/** One biquad in direct form with a0 = 1. */
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** The K-weighting filter (a high shelf, then a high-pass) designed for one sample rate from its
    analogue definition by the bilinear transform; at 48 kHz it is the published coefficient set
    itself. Designing costs a few transcendental calls, so a user keeps one per rate. */
class KWeighting
{
public:
    explicit KWeighting (double sampleRate = 48000.0);

    double getSampleRate() const noexcept { return sampleRate; }
    const BiquadCoefficients& getShelf() const noexcept { return shelf; }
    const BiquadCoefficients& getHighPass() const noexcept { return highPass; }

    /** Filters from a zero state; in and out may be equal. */
    void process (const float* in, float* out, int numSamples) const;

    /** Both channels of a window at once: the same results as two calls, in less time. */
    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples, const StopCheck& stop = {}) const;

private:
    double sampleRate;
    BiquadCoefficients shelf, highPass;
};

#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <vector>

/** The FFT order for `sampleRate` whose frames last about as long as frames of 2^orderAt48k
    samples do at 48 kHz: the power of two nearest (in ratio) to that duration. So an estimator's
    frequency resolution and time steps stay the same whatever the session's rate. Call it only
    with a finite, positive rate. */
inline int rateScaledFftOrder (int orderAt48k, double sampleRate)
{
    const double exact = orderAt48k + std::log2 (sampleRate / 48000.0);
    return std::clamp ((int) std::lround (exact), 4, 20);
}

/** The estimators' analysis window: Hann over `size` points with denominator size - 1. */
inline void makeHannWindow (std::vector<float>& window, int size)
{
    window.resize ((size_t) size);
    for (int i = 0; i < size; ++i)
        window[(size_t) i] = (float) (0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * i / (size - 1))));
}

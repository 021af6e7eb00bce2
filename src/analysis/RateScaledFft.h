#pragma once

#include <algorithm>
#include <cmath>

/** The FFT order for `sampleRate` whose frames last about as long as frames of 2^orderAt48k
    samples do at 48 kHz: the power of two nearest (in ratio) to that duration. So an estimator's
    frequency resolution and time steps stay the same whatever the session's rate. Call it only
    with a finite, positive rate. */
inline int rateScaledFftOrder (int orderAt48k, double sampleRate)
{
    const double exact = orderAt48k + std::log2 (sampleRate / 48000.0);
    return std::clamp ((int) std::lround (exact), 4, 20);
}

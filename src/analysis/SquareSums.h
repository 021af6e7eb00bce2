#pragma once

#include "analysis/StopCheck.h"

#include <algorithm>

/** Sums of squared samples, shared by the level readings and the loudness windows. */

// Four partial sums keep the adder busy (and let the compiler use vector registers); the
// grouping differs from a single running sum only by rounding. Added up in runs whose lengths are
// multiples of 4, the partial sums are exactly those of one call over the whole.
struct SquareSums
{
    void add (const float* x, int numSamples) noexcept
    {
        int i = 0;
        for (; i + 4 <= numSamples; i += 4)
            for (int j = 0; j < 4; ++j)
                partial[j] += (double) x[i + j] * (double) x[i + j];

        // Only the last run may leave a rest; it is added last, one term at a time.
        for (; i < numSamples; ++i)
            rest[numRest++] = (double) x[i] * (double) x[i];
    }

    double total() const noexcept
    {
        double sum = (partial[0] + partial[1]) + (partial[2] + partial[3]);
        for (int k = 0; k < numRest; ++k)
            sum += rest[k];
        return sum;
    }

    double partial[4] = {};
    double rest[3] = {};
    int numRest = 0;
};

static_assert (stopCheckSamples % 4 == 0, "runs must keep the partial sums' grouping");

inline double sumOfSquares (const float* x, int numSamples)
{
    SquareSums sums;
    sums.add (x, numSamples);
    return sums.total();
}

// The same sum, asking to stop between runs; a stop answers 0 (nobody reads it).
inline double sumOfSquares (const float* x, int numSamples, const StopCheck& stop)
{
    SquareSums sums;

    for (int start = 0; start < numSamples; start += stopCheckSamples)
    {
        if (stopRequested (stop))
            return 0.0;

        sums.add (x + start, std::min (stopCheckSamples, numSamples - start));
    }

    return sums.total();
}

/*
 * Turns K-weighted stereo samples into gated loudness figures. WeightedPower::prepare sums squares
 * over runs of a common segment length, windowPower adds those run sums (or sums the samples when
 * a window does not line up), and the gated window pass turns every 400 ms block or 3 s window
 * into LUFS above −70. Integrated loudness and loudness range apply relative gates to such lists,
 * the accumulating mode grows capped momentary and short-term histories pass by pass, and the
 * frozen mode reads the short-term history without adding to it. prepare must run before any
 * window query.
 */
#include "analysis/Loudness.h"

#include "analysis/SquareSums.h"
#include "base/SampleRate.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
constexpr double silenceDb = -120.0;
constexpr double loudnessOffset = -0.691;
constexpr double absoluteGate = -70.0;
constexpr size_t maxBlocksPerPass = 15;
// Both histories stop growing at this many values; later values are dropped, not shifted in.
constexpr size_t maxHistory = 12000;
// The newest 30 momentary values, averaged in power, make one short-term value.
constexpr size_t blocksPerShortTerm = 30;

double powerOf (double lufs)
{
    // Inverse of lufsOf: every 10 LU is a factor of 10 in power.
    return std::pow (10.0, (lufs - loudnessOffset) / 10.0);
}

double lufsOf (double meanPower)
{
    return 10.0 * std::log10 (meanPower) + loudnessOffset;
}

// Averages power, not LUFS: −10 and −20 LUFS average to about −12.6, not −15. Callers pass a
// non-empty range, since the count divides.
double meanPower (std::vector<double>::const_iterator begin, std::vector<double>::const_iterator end)
{
    double sum = 0.0;
    for (auto it = begin; it != end; ++it)
        sum += powerOf (*it);
    return sum / (double) std::distance (begin, end);
}

/** Loudness of every window of `length` samples at `hop` steps from the oldest sample (the
    newest samples beyond the last whole window are left out), above the absolute gate. */
void gatedWindowLoudness (const WeightedPower& power, int length, int hop, std::vector<double>& values)
{
    values.clear();
    const int n = power.size();

    // A hop of 0 (a rate below 10 Hz) would never move on.
    if (length <= 0 || hop <= 0 || n < length)
        return;

    // Example: n = 48000, length 19200 and hop 4800 give starts 0 to 28800, so seven windows.
    for (int start = 0; start <= n - length; start += hop)
    {
        // Samples near the float limit can overflow the weighting to infinity: no loudness then.
        const double z = power.windowPower (start, length);
        // A power of 0 (digital silence) would give the log of zero.
        if (z > 0.0 && std::isfinite (z))
        {
            const double l = lufsOf (z);
            if (l > absoluteGate)
                values.push_back (l);
        }
    }
}
} // namespace

//==============================================================================
void WeightedPower::prepare (const float* kL, const float* kR, int n, double sampleRate, const StopCheck& stop)
{
    kLeft = kL;
    kRight = kR;
    numSamples = n;

    // Blocks and 3 s windows start on multiples of the hop and end on multiples of their
    // lengths, so the sums over runs of the common divisor add up to every window's sum.
    segment = std::gcd (std::gcd (tovrin::samplesOf (0.1, sampleRate), tovrin::samplesOf (0.4, sampleRate)), tovrin::samplesOf (3.0, sampleRate));
    // Should all three lengths come out as 0, the gcd is 0; 1 keeps the divisions defined.
    segment = std::max (segment, 1);

    // If samplesOf gives 4800, 19200 and 144000 at 48 kHz, the segment is 4800 and a 3 s window
    // adds 30 run sums. Samples after the last whole run have no run sum.
    const auto numSegments = (size_t) (n / segment);
    segmentsL.resize (numSegments);
    segmentsR.resize (numSegments);
    const auto segmentsPerCheck = (size_t) std::max (1, stopCheckSamples / segment);

    for (size_t i = 0; i < numSegments; ++i)
    {
        if (i % segmentsPerCheck == 0 && stopRequested (stop))
            return;

        segmentsL[i] = sumOfSquares (kL + i * (size_t) segment, segment);
        segmentsR[i] = sumOfSquares (kR + i * (size_t) segment, segment);
    }
}

double WeightedPower::windowPower (int start, int length) const
{
    double sumL = 0.0, sumR = 0.0;
    const auto first = (size_t) (start / segment);
    const auto end = (size_t) ((start + length) / segment);
    // Run sums serve only a window that starts and ends on run boundaries inside the summed runs;
    // any other window is summed from the samples.
    if (start % segment == 0 && length % segment == 0 && end <= segmentsL.size())
    {
        for (auto i = first; i < end; ++i)
        {
            sumL += segmentsL[i];
            sumR += segmentsR[i];
        }
    }
    else
    {
        sumL = sumOfSquares (kLeft + start, length);
        sumR = sumOfSquares (kRight + start, length);
    }
    // The two channels' mean squares are added, not averaged.
    return sumL / length + sumR / length;
}

void gatedBlockLoudness (const WeightedPower& power, double sampleRate, std::vector<double>& blocks)
{
    gatedWindowLoudness (power, tovrin::samplesOf (0.4, sampleRate), tovrin::samplesOf (0.1, sampleRate), blocks);
}

void appendMomentary (std::vector<double>& momentaryHistory, const std::vector<double>& blocks)
{
    // With fewer than 15 blocks, all of them join; once the history holds maxHistory values the
    // rest are dropped.
    const auto k = std::min (maxBlocksPerPass, blocks.size());
    for (auto it = blocks.end() - (std::ptrdiff_t) k; it != blocks.end(); ++it)
    {
        if (momentaryHistory.size() >= maxHistory)
            break;
        momentaryHistory.push_back (*it);
    }
}

double integratedLoudness (const std::vector<double>& values)
{
    if (values.empty())
        return silenceDb;

    // Example: values −20 and −30 average in power to about −22.6, so the gate is −32.6 and both
    // pass.
    const double gate = lufsOf (meanPower (values.begin(), values.end())) - 10.0;
    double gatedSum = 0.0;
    size_t gatedCount = 0;
    for (auto l : values)
    {
        if (l > gate)
        {
            gatedSum += powerOf (l);
            ++gatedCount;
        }
    }
    // The largest value is never below the power mean, so at least one value passes whenever the
    // list is non-empty.
    return gatedCount > 0 ? lufsOf (gatedSum / (double) gatedCount) : silenceDb;
}

double loudnessRange (const std::vector<double>& values)
{
    if (values.empty())
        return 0.0;

    const double gate = lufsOf (meanPower (values.begin(), values.end())) - 20.0;
    std::vector<double> gated;
    gated.reserve (values.size());
    for (auto l : values)
        if (l > gate)
            gated.push_back (l);

    const auto m = gated.size();
    if (m < 2)
        return 0.0;

    std::sort (gated.begin(), gated.end());
    // Percentiles by truncated index: m = 11 gives indexes 1 and 9.
    const auto lo = gated[(size_t) (0.1 * (double) (m - 1))];
    const auto hi = gated[(size_t) (0.95 * (double) (m - 1))];
    return hi - lo;
}

double snapshotLoudnessRange (const WeightedPower& power, double sampleRate)
{
    std::vector<double> shortTerm;
    gatedWindowLoudness (power, tovrin::samplesOf (3.0, sampleRate), tovrin::samplesOf (0.1, sampleRate), shortTerm);
    return shortTerm.size() >= 2 ? loudnessRange (shortTerm) : 0.0;
}

double accumulatedLoudnessRange (const std::vector<double>& momentaryHistory, std::vector<double>& shortTermHistory)
{
    if (! momentaryHistory.empty())
    {
        // Fewer than 30 values are used while the history is still short.
        const auto c = std::min (blocksPerShortTerm, momentaryHistory.size());
        const double st = lufsOf (meanPower (momentaryHistory.end() - (std::ptrdiff_t) c, momentaryHistory.end()));
        // A value at or below the absolute gate, or one that finds the history full, is dropped.
        if (st > absoluteGate && shortTermHistory.size() < maxHistory)
            shortTermHistory.push_back (st);
    }
    return frozenLoudnessRange (shortTermHistory);
}

double frozenLoudnessRange (const std::vector<double>& shortTermHistory)
{
    return shortTermHistory.size() >= 4 ? loudnessRange (shortTermHistory) : 0.0;
}

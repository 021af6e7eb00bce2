#include "analysis/Loudness.h"

#include "base/SampleRate.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
constexpr float silenceFloorF = 1e-9f;
constexpr double silenceFloor = 1e-9;
constexpr double silenceDb = -120.0;
constexpr double loudnessOffset = -0.691;
constexpr double absoluteGate = -70.0;
constexpr size_t maxBlocksPerPass = 15;
constexpr size_t maxHistory = 12000;
constexpr size_t blocksPerShortTerm = 30;

// The true-peak interpolator: a Kaiser-windowed sinc cut off at half the input rate, so phase 0
// is the sample itself, the passband reaches 0.45 of the rate and the images of such tones
// (from 0.55 up) are held down. Each phase is scaled to unity gain at DC so that slow signals
// never over-read.
constexpr int interpolatorTaps = 12;
constexpr int interpolatorCentre = interpolatorTaps / 2 - 1; // the tap phase 0 passes through
constexpr int interpolatedPhases = 3;                        // phases 1 … 3 of 4; phase 0 is free
constexpr double interpolatorKaiserBeta = 5.0;

// A parabola through a local maximum of |y| and its two neighbours reaches at most 1.25 × that
// maximum (its neighbours are no larger in magnitude).
constexpr float refinementReach = 1.25f;

struct Interpolator
{
    Interpolator()
    {
        const auto bessel0 = [] (double x)
        {
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 40; ++k)
            {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        };

        constexpr double pi = juce::MathConstants<double>::pi;
        constexpr double halfSpan = interpolatorTaps / 2;

        for (int p = 0; p < interpolatedPhases; ++p)
        {
            double raw[interpolatorTaps];
            double sum = 0.0;
            for (int k = 0; k < interpolatorTaps; ++k)
            {
                // Distance from tap k to the point between the centre tap and the next one.
                const double d = interpolatorCentre + (p + 1) / 4.0 - k;
                const double r = d / halfSpan;
                const double window = bessel0 (interpolatorKaiserBeta * std::sqrt (std::max (0.0, 1.0 - r * r))) / bessel0 (interpolatorKaiserBeta);
                raw[k] = std::sin (pi * d) / (pi * d) * window;
                sum += raw[k];
            }

            double absoluteSum = 0.0;
            for (int k = 0; k < interpolatorTaps; ++k)
            {
                coefficients[p][k] = (float) (raw[k] / sum);
                absoluteSum += std::abs (raw[k] / sum);
            }
            gainBound = std::max (gainBound, (float) absoluteSum * 1.0001f);
        }
    }

    float coefficients[interpolatedPhases][interpolatorTaps] {};

    // No interpolated value exceeds this times the largest sample under its taps.
    float gainBound = 1.0f;
};

const Interpolator& interpolator()
{
    static const Interpolator table;
    return table;
}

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

double amplitudeDb (double linear)
{
    return 20.0 * std::log10 (linear);
}

double powerOf (double lufs)
{
    return std::pow (10.0, (lufs - loudnessOffset) / 10.0);
}

double lufsOf (double meanPower)
{
    return 10.0 * std::log10 (meanPower) + loudnessOffset;
}

double meanPower (std::vector<double>::const_iterator begin, std::vector<double>::const_iterator end)
{
    double sum = 0.0;
    for (auto it = begin; it != end; ++it)
        sum += powerOf (*it);
    return sum / (double) std::distance (begin, end);
}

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

double sumOfSquares (const float* x, int numSamples)
{
    SquareSums sums;
    sums.add (x, numSamples);
    return sums.total();
}

// The same sum, asking to stop between runs; a stop answers 0 (nobody reads it).
double sumOfSquares (const float* x, int numSamples, const StopCheck& stop)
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

float absolutePeak (const float* x, int numSamples)
{
    if (numSamples <= 0)
        return 0.0f;
    const auto range = juce::FloatVectorOperations::findMinAndMax (x, numSamples);
    return std::max ({ 0.0f, -range.getStart(), range.getEnd() });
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

/** The magnitude of the peak near point s, given its neighbours a and c on the 4x grid: when
    |s| is a local maximum, the vertex of the parabola through the three (at 4x a tone near 0.45
    of the rate can fall half a step between points and read 0.5 dB low), otherwise |s|. The
    vertex lies at most max(|s - a|, |s - c|) / 8 above |s|. */
float parabolaPeak (float a, float s, float c)
{
    const float b = std::abs (s);
    if (std::abs (a) > b || std::abs (c) > b)
        return b;

    // Seen from the maximum's side of zero.
    const double sign = s < 0.0f ? -1.0 : 1.0;
    const double left = sign * a, right = sign * c;
    const double curvature = 2.0 * b - left - right;
    return curvature > 0.0 ? (float) (b + (right - left) * (right - left) / (8.0 * curvature)) : b;
}

/** The largest of 16 lane values, halving pairwise so that the steps vectorise. */
float largestOf (const float (&values)[16])
{
    float half[8], quarter[4];
    for (int j = 0; j < 8; ++j)
        half[j] = std::max (values[j], values[j + 8]);
    for (int j = 0; j < 4; ++j)
        quarter[j] = std::max (half[j], half[j + 4]);
    return std::max (std::max (quarter[0], quarter[1]), std::max (quarter[2], quarter[3]));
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

    for (int start = 0; start <= n - length; start += hop)
    {
        // Samples near the float limit can overflow the weighting to infinity: no loudness then.
        const double z = power.windowPower (start, length);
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
float truePeak4x (const std::vector<float>& channel)
{
    return truePeak4x (channel.data(), (int) channel.size());
}

float truePeak4x (const float* x, int numSamples)
{
    // The continuous signal passes through every sample, so the sample peak is a floor; it also
    // lets most quiet stretches skip the interpolation below.
    float peak = absolutePeak (x, numSamples);

    // Window i covers x[i] … x[i + 11] and yields the points between x[i + 5] and x[i + 6]: the
    // sample x[i + 5] (phase 0), then phases 1 to 3.
    const int numWindows = numSamples - interpolatorTaps + 1;
    if (numWindows <= 0)
        return peak;

    const auto& table = interpolator();
    const auto& p1 = table.coefficients[0];
    const auto& p2 = table.coefficients[1];
    const auto& p3 = table.coefficients[2];
    const float* centre = x + interpolatorCentre;
    const float reach = table.gainBound * refinementReach;

    // Lanes of neighbouring windows side by side, tap by tap, fill the vector registers. Each
    // lane keeps its own figures, so that the lanes never wait for each other.
    constexpr int lanes = 16;
    static_assert (interpolatorTaps <= lanes + 1, "a run's samples are covered by two lane-wide reads");

    float y1[lanes], y2[lanes], y3[lanes];
    float lanePeak[lanes] = {};
    int computedUpTo = 0;    // the windows before this one were interpolated in the last run
    float lastPhase3 = 0.0f; // and this was the last of them's phase 3

    for (int i = 0; i < numWindows; i += lanes)
    {
        const int count = std::min (lanes, numWindows - i);
        const bool full = count == lanes;

        // Skip the run when no sample under its taps is large enough for any point (or its
        // refinement) to beat the peak found so far.
        float nearby = 0.0f;
        if (full)
        {
            float laneNearby[lanes];
            for (int j = 0; j < lanes; ++j)
                laneNearby[j] = std::max (std::abs (x[i + j]), std::abs (x[i + j + interpolatorTaps - 1]));
            nearby = largestOf (laneNearby);
        }
        else
        {
            nearby = absolutePeak (x + i, count + interpolatorTaps - 1);
        }
        if (nearby * reach <= peak)
            continue;

        for (int j = 0; j < lanes; ++j)
            y1[j] = y2[j] = y3[j] = 0.0f;
        if (full)
        {
            for (int k = 0; k < interpolatorTaps; ++k)
                for (int j = 0; j < lanes; ++j)
                {
                    const float v = x[i + j + k];
                    y1[j] += p1[k] * v;
                    y2[j] += p2[k] * v;
                    y3[j] += p3[k] * v;
                }
        }
        else
        {
            for (int j = 0; j < count; ++j)
                for (int k = 0; k < interpolatorTaps; ++k)
                {
                    const float v = x[i + j + k];
                    y1[j] += p1[k] * v;
                    y2[j] += p2[k] * v;
                    y3[j] += p3[k] * v;
                }
        }

        // A lane's points, with the sample after them, and the largest step between them bound
        // how far a refinement in the lane can reach: only a run that can beat the peak is
        // searched point by point.
        float laneReach[lanes] = {};
        for (int j = 0; j < (full ? lanes : count); ++j)
        {
            const float s0 = centre[i + j], s4 = centre[i + j + 1];
            const float largest = std::max (std::max (std::max (std::abs (s0), std::abs (y1[j])), std::max (std::abs (y2[j]), std::abs (y3[j]))), std::abs (s4));
            const float step = std::max (std::max (std::abs (y1[j] - s0), std::abs (y2[j] - y1[j])), std::max (std::abs (y3[j] - y2[j]), std::abs (s4 - y3[j])));
            lanePeak[j] = std::max (lanePeak[j], largest);
            laneReach[j] = largest + step * 0.125f;
        }
        const bool searchRun = largestOf (laneReach) > peak;

        // The run's first sample: its left neighbour is the window before's phase 3 (the
        // channel's first such sample has none and is taken as it is).
        if (i > 0 && std::abs (centre[i]) * refinementReach > peak)
        {
            float before = lastPhase3;
            if (computedUpTo != i)
            {
                before = 0.0f;
                for (int k = 0; k < interpolatorTaps; ++k)
                    before += p3[k] * x[i - 1 + k];
            }
            peak = std::max (peak, parabolaPeak (before, centre[i], y1[0]));
        }
        computedUpTo = i + count;
        lastPhase3 = y3[count - 1];

        if (! searchRun)
            continue;

        for (int j = 0; j < count; ++j)
        {
            const float next = centre[i + j + 1];
            peak = std::max ({ peak, parabolaPeak (centre[i + j], y1[j], y2[j]), parabolaPeak (y1[j], y2[j], y3[j]), parabolaPeak (y2[j], y3[j], next) });
            if (j + 1 < count)
                peak = std::max (peak, parabolaPeak (y3[j], next, y1[j + 1]));
        }
    }

    for (auto lane : lanePeak)
        peak = std::max (peak, lane);
    return peak;
}

LevelReadings measureLevels (const float* left, const float* right, int numSamples, const StopCheck& stop)
{
    LevelReadings levels;
    if (numSamples <= 0)
        return levels;

    const float samplePeak = std::max (absolutePeak (left, numSamples), absolutePeak (right, numSamples));
    if (samplePeak > silenceFloorF)
        levels.samplePeakDb = amplitudeDb (samplePeak);

    // In runs of windows, overlapping by the taps, so a stop request is seen between runs; the
    // largest value of the runs is the channel's.
    float truePeak = 0.0f;
    for (int start = 0; start < numSamples - interpolatorTaps; start += stopCheckSamples)
    {
        if (stopRequested (stop))
            return levels;

        const int length = std::min (numSamples - start, stopCheckSamples + interpolatorTaps);
        truePeak = std::max ({ truePeak, truePeak4x (left + start, length), truePeak4x (right + start, length) });
    }
    if (truePeak > silenceFloorF)
        levels.truePeakDb = amplitudeDb (truePeak);

    const double msL = sumOfSquares (left, numSamples, stop) / numSamples;
    const double msR = sumOfSquares (right, numSamples, stop) / numSamples;
    const double rms = std::sqrt ((msL + msR) * 0.5);
    if (rms > silenceFloor)
        levels.rmsDb = amplitudeDb (rms);

    const float peak = std::max (truePeak, samplePeak);
    levels.peakPresent = peak > silenceFloorF;
    if (rms > silenceFloor && levels.peakPresent)
        levels.crestDb = amplitudeDb (peak / rms);

    return levels;
}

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

//==============================================================================
void WeightedPower::prepare (const float* kL, const float* kR, int n, double sampleRate, const StopCheck& stop)
{
    kLeft = kL;
    kRight = kR;
    numSamples = n;

    // Blocks and 3 s windows start on multiples of the hop and end on multiples of their
    // lengths, so the sums over runs of the common divisor add up to every window's sum.
    segment = std::gcd (std::gcd (tovrin::samplesOf (0.1, sampleRate), tovrin::samplesOf (0.4, sampleRate)), tovrin::samplesOf (3.0, sampleRate));
    segment = std::max (segment, 1);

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
    return sumL / length + sumR / length;
}

void gatedBlockLoudness (const WeightedPower& power, double sampleRate, std::vector<double>& blocks)
{
    gatedWindowLoudness (power, tovrin::samplesOf (0.4, sampleRate), tovrin::samplesOf (0.1, sampleRate), blocks);
}

void appendMomentary (std::vector<double>& momentaryHistory, const std::vector<double>& blocks)
{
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
        const auto c = std::min (blocksPerShortTerm, momentaryHistory.size());
        const double st = lufsOf (meanPower (momentaryHistory.end() - (std::ptrdiff_t) c, momentaryHistory.end()));
        if (st > absoluteGate && shortTermHistory.size() < maxHistory)
            shortTermHistory.push_back (st);
    }
    return frozenLoudnessRange (shortTermHistory);
}

double frozenLoudnessRange (const std::vector<double>& shortTermHistory)
{
    return shortTermHistory.size() >= 4 ? loudnessRange (shortTermHistory) : 0.0;
}

double stereoWidth (const float* left, const float* right, int numSamples, const StopCheck& stop)
{
    if (numSamples <= 0)
        return 0.0;

    constexpr double scale = 0.7071067811865475;
    double midSum = 0.0, sideSum = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        if (i % stopCheckSamples == 0 && stopRequested (stop))
            return 0.0;

        const double mid = ((double) left[i] + (double) right[i]) * scale;
        const double side = ((double) left[i] - (double) right[i]) * scale;
        midSum += mid * mid;
        sideSum += side * side;
    }

    const double midRms = std::sqrt (midSum / numSamples);
    const double sideRms = std::sqrt (sideSum / numSamples);
    const double width = midRms > silenceFloor ? sideRms / midRms : 0.0;

    // Overflowing sums give inf / inf; NaN would pass the clamp untouched.
    return std::isfinite (width) ? std::clamp (width, 0.0, 1.0) : 0.0;
}

//==============================================================================
void LevelSmoothing::apply (const RawLevels& raw)
{
    if (! smoothingPrimed)
    {
        smoothed = raw;
        smoothingPrimed = true;
        return;
    }

    const auto follow = [] (double& ema, double value, LevelFollow how)
    {
        if (how == LevelFollow::peak)
            ema = value > ema ? value : 0.85 * ema + 0.15 * value;
        else
            ema = 0.35 * value + 0.65 * ema;
    };

#define TOVRIN_METRICS_LEVEL(name, rawName, absent, how) follow (smoothed.rawName, raw.rawName, how);
    TOVRIN_ANALYZER_METRICS (TOVRIN_METRICS_SKIP, TOVRIN_METRICS_LEVEL)
#undef TOVRIN_METRICS_LEVEL
}

#include "analysis/Loudness.h"

#include "core/SampleRate.h"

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

constexpr int interpolatorTaps = 12;
constexpr int interpolatorPhases = 4;

// Phase 0 passes tap 5 through; phases 1 and 3 mirror each other.
constexpr float interpolator[interpolatorPhases][interpolatorTaps] = {
    { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
    { 0.0017f, -0.0103f, 0.0292f, -0.0698f, 0.2222f, 0.9303f, -0.1235f, 0.0511f, -0.0218f, 0.0085f, -0.003f, 0.0009f },
    { -0.0027f, 0.0142f, -0.0405f, 0.0974f, -0.2433f, 0.6748f, 0.6748f, -0.2433f, 0.0974f, -0.0405f, 0.0142f, -0.0027f },
    { 0.0009f, -0.003f, 0.0085f, -0.0218f, 0.0511f, -0.1235f, 0.9303f, 0.2222f, -0.0698f, 0.0292f, -0.0103f, 0.0017f },
};

struct Biquad
{
    double b0, b1, b2, a1, a2;
};

constexpr Biquad shelvingStage { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
constexpr Biquad highPassStage { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };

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
// grouping differs from a single running sum only by rounding.
double sumOfSquares (const float* x, int numSamples)
{
    double partial[4] = {};
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
        for (int j = 0; j < 4; ++j)
            partial[j] += (double) x[i + j] * (double) x[i + j];

    double sum = (partial[0] + partial[1]) + (partial[2] + partial[3]);
    for (; i < numSamples; ++i)
        sum += (double) x[i] * (double) x[i];
    return sum;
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
struct KWeightingFilter
{
    float process (float sample) noexcept
    {
        const auto& s1 = shelvingStage;
        const auto& s2 = highPassStage;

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
    // Window i covers x[i] … x[i + 11]; there are n − 12 of them.
    const int numWindows = numSamples - interpolatorTaps;
    if (numWindows <= 0)
        return 0.0f;

    const auto& p1 = interpolator[1];
    const auto& p2 = interpolator[2];
    const auto& p3 = interpolator[3];

    // Lanes of neighbouring windows side by side, tap by tap: each window still adds its taps
    // in order 0 … 11 in single precision, while the lanes fill the vector registers. Phase 0
    // is the sample at tap 5 itself.
    constexpr int lanes = 16;
    float lanePeak[lanes] = {};
    int i = 0;
    for (; i + lanes <= numWindows; i += lanes)
    {
        float y1[lanes], y2[lanes], y3[lanes];
        for (int j = 0; j < lanes; ++j)
        {
            y1[j] = p1[0] * x[i + j];
            y2[j] = p2[0] * x[i + j];
            y3[j] = p3[0] * x[i + j];
        }
        for (int k = 1; k < interpolatorTaps; ++k)
        {
            for (int j = 0; j < lanes; ++j)
            {
                const float v = x[i + j + k];
                y1[j] += p1[k] * v;
                y2[j] += p2[k] * v;
                y3[j] += p3[k] * v;
            }
        }
        for (int j = 0; j < lanes; ++j)
        {
            float a = std::abs (x[i + j + 5]);
            a = std::abs (y1[j]) > a ? std::abs (y1[j]) : a;
            a = std::abs (y2[j]) > a ? std::abs (y2[j]) : a;
            a = std::abs (y3[j]) > a ? std::abs (y3[j]) : a;
            lanePeak[j] = a > lanePeak[j] ? a : lanePeak[j];
        }
    }

    float peak = *std::max_element (lanePeak, lanePeak + lanes);
    for (; i < numWindows; ++i)
    {
        for (const auto& phase : interpolator)
        {
            float y = 0.0f;
            for (int k = 0; k < interpolatorTaps; ++k)
                y += phase[k] * x[i + k];
            peak = std::max (peak, std::abs (y));
        }
    }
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

    const double msL = sumOfSquares (left, numSamples) / numSamples;
    const double msR = sumOfSquares (right, numSamples) / numSamples;
    const double rms = std::sqrt ((msL + msR) * 0.5);
    if (rms > silenceFloor)
        levels.rmsDb = amplitudeDb (rms);

    const float peak = std::max (truePeak, samplePeak);
    levels.peakPresent = peak > silenceFloorF;
    if (rms > silenceFloor && levels.peakPresent)
        levels.crestDb = amplitudeDb (peak / rms);

    return levels;
}

void kWeight (const float* in, float* out, int numSamples)
{
    KWeightingFilter filter;
    for (int i = 0; i < numSamples; ++i)
        out[i] = filter.process (in[i]);
}

void kWeight (const float* inL, const float* inR, float* outL, float* outR, int numSamples, const StopCheck& stop)
{
    // Two independent cascades in one loop: each sample's long dependency chain overlaps the
    // other channel's.
    KWeightingFilter left, right;
    for (int start = 0; start < numSamples; start += stopCheckSamples)
    {
        if (stopRequested (stop))
            return;

        const int end = std::min (numSamples, start + stopCheckSamples);
        for (int i = start; i < end; ++i)
        {
            outL[i] = left.process (inL[i]);
            outR[i] = right.process (inR[i]);
        }
    }
}

//==============================================================================
void WeightedPower::prepare (const float* kL, const float* kR, int n, double sampleRate)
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
    for (size_t i = 0; i < numSegments; ++i)
    {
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

double stereoWidth (const float* left, const float* right, int numSamples)
{
    if (numSamples <= 0)
        return 0.0;

    constexpr double scale = 0.7071067811865475;
    double midSum = 0.0, sideSum = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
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
        emaIntegrated = raw.integratedLufs;
        emaRms = raw.rmsDb;
        emaLra = raw.lra;
        emaCrest = raw.crestDb;
        emaWidth = raw.width;
        emaTruePeak = raw.truePeakDb;
        emaSamplePeak = raw.samplePeakDb;
        smoothingPrimed = true;
        return;
    }

    const auto follow = [] (double& ema, double value) { ema = 0.35 * value + 0.65 * ema; };
    const auto peakFollow = [] (double& ema, double value) { ema = value > ema ? value : 0.85 * ema + 0.15 * value; };

    follow (emaIntegrated, raw.integratedLufs);
    follow (emaRms, raw.rmsDb);
    follow (emaLra, raw.lra);
    follow (emaCrest, raw.crestDb);
    follow (emaWidth, raw.width);
    peakFollow (emaTruePeak, raw.truePeakDb);
    peakFollow (emaSamplePeak, raw.samplePeakDb);
}

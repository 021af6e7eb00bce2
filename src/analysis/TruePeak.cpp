#include "analysis/TruePeak.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace
{
// The true-peak interpolator: a Kaiser-windowed sinc cut off at half the input rate, so phase 0
// is the sample itself, the passband reaches 0.45 of the rate and the images of such tones
// (from 0.55 up) are held down. Each phase is scaled to unity gain at DC so that slow signals
// never over-read.
constexpr int interpolatorCentre = truePeakTaps / 2 - 1; // the tap phase 0 passes through
constexpr int interpolatedPhases = 3;                    // phases 1 … 3 of 4; phase 0 is free
constexpr double interpolatorKaiserBeta = 5.0;

// A parabola through a local maximum of |y| and its two neighbours reaches at most 1.25 × that
// maximum (its neighbours are no larger in magnitude).
constexpr float refinementReach = 1.25f;

struct Interpolator
{
    Interpolator()
    {
        const auto bessel0 = [] (double x) {
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 40; ++k)
            {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        };

        constexpr double pi = juce::MathConstants<double>::pi;
        constexpr double halfSpan = truePeakTaps / 2;

        for (int p = 0; p < interpolatedPhases; ++p)
        {
            double raw[truePeakTaps];
            double sum = 0.0;
            for (int k = 0; k < truePeakTaps; ++k)
            {
                // Distance from tap k to the point between the centre tap and the next one.
                const double d = interpolatorCentre + (p + 1) / 4.0 - k;
                const double r = d / halfSpan;
                const double window = bessel0 (interpolatorKaiserBeta * std::sqrt (std::max (0.0, 1.0 - r * r))) / bessel0 (interpolatorKaiserBeta);
                raw[k] = std::sin (pi * d) / (pi * d) * window;
                sum += raw[k];
            }

            double absoluteSum = 0.0;
            for (int k = 0; k < truePeakTaps; ++k)
            {
                coefficients[p][k] = (float) (raw[k] / sum);
                absoluteSum += std::abs (raw[k] / sum);
            }
            gainBound = std::max (gainBound, (float) absoluteSum * 1.0001f);
        }
    }

    float coefficients[interpolatedPhases][truePeakTaps] {};

    // No interpolated value exceeds this times the largest sample under its taps.
    float gainBound = 1.0f;
};

const Interpolator& interpolator()
{
    static const Interpolator table;
    return table;
}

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
} // namespace

//==============================================================================
float absolutePeak (const float* x, int numSamples)
{
    if (numSamples <= 0)
        return 0.0f;
    const auto range = juce::FloatVectorOperations::findMinAndMax (x, numSamples);
    return std::max ({ 0.0f, -range.getStart(), range.getEnd() });
}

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
    const int numWindows = numSamples - truePeakTaps + 1;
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
    static_assert (truePeakTaps <= lanes + 1, "a run's samples are covered by two lane-wide reads");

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
                laneNearby[j] = std::max (std::abs (x[i + j]), std::abs (x[i + j + truePeakTaps - 1]));
            nearby = largestOf (laneNearby);
        }
        else
        {
            nearby = absolutePeak (x + i, count + truePeakTaps - 1);
        }
        if (nearby * reach <= peak)
            continue;

        for (int j = 0; j < lanes; ++j)
            y1[j] = y2[j] = y3[j] = 0.0f;
        if (full)
        {
            for (int k = 0; k < truePeakTaps; ++k)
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
                for (int k = 0; k < truePeakTaps; ++k)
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
                for (int k = 0; k < truePeakTaps; ++k)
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

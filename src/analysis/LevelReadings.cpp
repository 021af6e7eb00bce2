/*
 * Computes the unweighted figures of a stereo window: sample peak, true peak over overlapping
 * runs, RMS over both channels, crest factor from the larger peak over the RMS, and a
 * side-over-mid width. A figure whose linear value is not above the silence floor keeps the
 * struct's default, so log10 never sees zero. The long loops consult the stop check between runs
 * of stopCheckSamples and return what they have so far when asked to stop.
 */
#include "analysis/LevelReadings.h"

#include "analysis/SquareSums.h"
#include "analysis/TruePeak.h"

#include <algorithm>
#include <cmath>

namespace
{
// The same floor in float for the peak comparisons and in double for the RMS and width ones.
constexpr float silenceFloorF = 1e-9f;
constexpr double silenceFloor = 1e-9;

double amplitudeDb (double linear)
{
    // Example: 0.5 gives about −6.02 dB. Callers pass only values above the floor.
    return 20.0 * std::log10 (linear);
}
} // namespace

//==============================================================================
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
    // With numSamples at or below truePeakTaps no run happens, so truePeak stays 0 and truePeakDb
    // keeps its default.
    for (int start = 0; start < numSamples - truePeakTaps; start += stopCheckSamples)
    {
        if (stopRequested (stop))
            return levels;

        // The last run is cut at numSamples; every other run reaches truePeakTaps samples into the
        // next one.
        const int length = std::min (numSamples - start, stopCheckSamples + truePeakTaps);
        truePeak = std::max ({ truePeak, truePeak4x (left + start, length), truePeak4x (right + start, length) });
    }
    if (truePeak > silenceFloorF)
        levels.truePeakDb = amplitudeDb (truePeak);

    // On a stop these sums answer 0, so the rest of the pass reads as silence, which nobody reads.
    const double msL = sumOfSquares (left, numSamples, stop) / numSamples;
    const double msR = sumOfSquares (right, numSamples, stop) / numSamples;
    // Example: left all 1.0 and right all 0 give mean squares 1 and 0, so rms is about 0.707, or
    // −3.01 dB.
    const double rms = std::sqrt ((msL + msR) * 0.5);
    if (rms > silenceFloor)
        levels.rmsDb = amplitudeDb (rms);

    // The larger peak is used because truePeak stays 0 when the window is too short for any run.
    const float peak = std::max (truePeak, samplePeak);
    levels.peakPresent = peak > silenceFloorF;
    // Example: peak 1.0 and rms 0.5 give a crest of about 6.02 dB.
    if (rms > silenceFloor && levels.peakPresent)
        levels.crestDb = amplitudeDb (peak / rms);

    return levels;
}

double stereoWidth (const float* left, const float* right, int numSamples, const StopCheck& stop)
{
    if (numSamples <= 0)
        return 0.0;

    // 1/√2, so that mid² + side² equals left² + right².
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
    // Identical channels give side 0 and width 0, and left alone gives mid equal to side and width
    // 1. Opposite channels put mid below the floor, which also answers 0.
    const double width = midRms > silenceFloor ? sideRms / midRms : 0.0;

    // Overflowing sums give inf / inf; NaN would pass the clamp untouched.
    return std::isfinite (width) ? std::clamp (width, 0.0, 1.0) : 0.0;
}

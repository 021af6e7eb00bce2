#pragma once

#include "analysis/AnalyzerMetrics.h"
#include "analysis/StopCheck.h"

#include <vector>

/** The level and loudness stages of an analysis pass, as pure functions over a stereo window
    (two channels of n samples, oldest first) and the small state they carry between passes.
    No threads, no locks: the analyzer calls them from its own thread, tests call them directly. */

/** Raw peak and level figures of one window. */
struct LevelReadings
{
    double samplePeakDb = -120.0;
    double truePeakDb = -120.0;
    double rmsDb = -120.0;
    double crestDb = 0.0;
    bool peakPresent = false;
};

/** Estimated peak of the continuous signal that a channel's samples describe: never below the
    largest sample, and between samples read through a 4x interpolator (12 taps per phase) whose
    local maxima are refined by a parabola, so that tones up to 0.45 of the rate read within a
    fraction of a dB whatever their phase. Interpolated values need 12 samples around them: a
    shorter channel gives its sample peak. */
float truePeak4x (const std::vector<float>& channel);
float truePeak4x (const float* channel, int numSamples);

/** Sample peak, true peak, RMS, crest factor and the peak flag of a stereo window. */
LevelReadings measureLevels (const float* left, const float* right, int numSamples, const StopCheck& stop = {});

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

/** Squared sums of a K-weighted stereo window, shared by the 400 ms blocks and the 3 s windows.
    Sums over short runs are taken once, so the overlapping windows add a few runs each instead
    of all their samples. Keeps its run sums between uses, so a reused object allocates nothing. */
class WeightedPower
{
public:
    /** Keeps the channels (not copied: they must outlive the queries) and sums their runs. A stop
        leaves the sums unfinished (the pass is being abandoned). */
    void prepare (const float* kLeft, const float* kRight, int numSamples, double sampleRate, const StopCheck& stop = {});

    /** sum of kL² / length + sum of kR² / length over [start, start + length). */
    double windowPower (int start, int length) const;

    int size() const noexcept { return numSamples; }

private:
    const float* kLeft = nullptr;
    const float* kRight = nullptr;
    int numSamples = 0;
    int segment = 1;
    std::vector<double> segmentsL, segmentsR;
};

/** The 400 ms blocks with a 100 ms hop above the −70 LUFS gate, in time order, into blocks. */
void gatedBlockLoudness (const WeightedPower& power, double sampleRate, std::vector<double>& blocks);

/** Accumulating mode: the newest (at most 15) blocks join the history while it has room. */
void appendMomentary (std::vector<double>& momentaryHistory, const std::vector<double>& blocks);

/** Integrated loudness with the −10 LU relative gate; −120 when nothing passes. */
double integratedLoudness (const std::vector<double>& values);

/** Loudness range of a list: −20 LU relative gate, then the 95th minus the 10th percentile. */
double loudnessRange (const std::vector<double>& values);

/** Snapshot mode: the range of the window's own 3 s values (needs 2 of them). */
double snapshotLoudnessRange (const WeightedPower& power, double sampleRate);

/** Accumulating mode: one short-term value from the newest momentary values joins the history,
    then the range of the history (needs 4 values). */
double accumulatedLoudnessRange (const std::vector<double>& momentaryHistory, std::vector<double>& shortTermHistory);

/** Frozen mode: the range of the kept history (needs 4 values), which does not grow. */
double frozenLoudnessRange (const std::vector<double>& shortTermHistory);

/** Side over mid RMS of the unweighted window, limited to 0 … 1. */
double stereoWidth (const float* left, const float* right, int numSamples, const StopCheck& stop = {});

/** Whether a loudness or a range was measured: what the report shows and the record flags. */
inline bool hasLoudness (double integratedLufs) noexcept { return integratedLufs > -100.0; }
// A range that the report would print as 0.0 is no range: 0.05 is the smallest double that
// prints as 0.1 with one decimal.
inline bool hasLoudnessRange (double lra) noexcept { return lra >= 0.05; }

/** The smoothed levels the record publishes. Peaks rise at once and fall slowly; the rest
    follow with a one-pole average. Unprimed, the next pass's values are taken as they are. */
struct LevelSmoothing
{
    void apply (const RawLevels& raw);

    bool smoothingPrimed = false;
    RawLevels smoothed;
};

#pragma once

#include "analysis/StopCheck.h"

#include <vector>

/** Loudness and loudness range of a K-weighted stereo window (two channels of n samples, oldest
    first): the gated blocks and windows, and the histories that the accumulating and frozen modes
    carry between passes. No threads, no locks: the analyzer calls them from its own thread, tests
    call them directly. */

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

/** Whether a loudness or a range was measured: what the report shows and the record flags. */
inline bool hasLoudness (double integratedLufs) noexcept { return integratedLufs > -100.0; }
// A range that the report would print as 0.0 is no range: 0.05 is the smallest double that
// prints as 0.1 with one decimal.
inline bool hasLoudnessRange (double lra) noexcept { return lra >= 0.05; }

#pragma once

#include "analysis/StopCheck.h"

/** The unweighted figures of a stereo window (two channels of n samples, oldest first): peaks,
    RMS, crest factor and width. Pure functions, called from the analysis thread and by tests. */

/** Raw peak and level figures of one window. */
struct LevelReadings
{
    double samplePeakDb = -120.0;
    double truePeakDb = -120.0;
    double rmsDb = -120.0;
    double crestDb = 0.0;
    bool peakPresent = false;
};

/** Sample peak, true peak, RMS, crest factor and the peak flag of a stereo window. */
LevelReadings measureLevels (const float* left, const float* right, int numSamples, const StopCheck& stop = {});

/** Side over mid RMS of the unweighted window, limited to 0 … 1. */
double stereoWidth (const float* left, const float* right, int numSamples, const StopCheck& stop = {});

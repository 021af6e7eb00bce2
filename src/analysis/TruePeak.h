#pragma once

#include <vector>

/** The samples under the true-peak interpolator: a channel needs this many for an interpolated
    point, and runs measured separately overlap by this many to miss none. */
inline constexpr int truePeakTaps = 12;

/** Estimated peak of the continuous signal that a channel's samples describe: never below the
    largest sample, and between samples read through a 4x interpolator (12 taps per phase) whose
    local maxima are refined by a parabola, so that tones up to 0.45 of the rate read within a
    fraction of a dB whatever their phase. Interpolated values need 12 samples around them: a
    shorter channel gives its sample peak. */
float truePeak4x (const std::vector<float>& channel);
float truePeak4x (const float* channel, int numSamples);

/** The largest magnitude among the samples (0 for none). */
float absolutePeak (const float* x, int numSamples);

/*
 * Folds each pass's raw levels into the published smoothed ones: the first pass is copied as it
 * is, then each level metric of the list follows its own rule.
 */
#include "analysis/LevelSmoothing.h"

void LevelSmoothing::apply (const RawLevels& raw)
{
    if (! smoothingPrimed)
    {
        smoothed = raw;
        smoothingPrimed = true;
        return;
    }

    const auto follow = [] (double& ema, double value, LevelFollow how) {
        // Example: a 10 dB step moves a non-peak value 3.5 dB after one pass; a peak below the
        // held value loses 15 % of the gap per pass.
        if (how == LevelFollow::peak)
            ema = value > ema ? value : 0.85 * ema + 0.15 * value;
        else
            ema = 0.35 * value + 0.65 * ema;
    };

#define TOVRIN_METRICS_LEVEL(name, rawName, absent, how) follow (smoothed.rawName, raw.rawName, how);
    TOVRIN_ANALYZER_METRICS (TOVRIN_METRICS_SKIP, TOVRIN_METRICS_LEVEL)
#undef TOVRIN_METRICS_LEVEL
}

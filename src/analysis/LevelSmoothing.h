#pragma once

#include "analysis/AnalyzerMetrics.h"

/** The smoothed levels the record publishes. Peaks rise at once and fall slowly; the rest
    follow with a one-pole average. Unprimed, the next pass's values are taken as they are. */
struct LevelSmoothing
{
    void apply (const RawLevels& raw);

    bool smoothingPrimed = false;
    RawLevels smoothed;
};

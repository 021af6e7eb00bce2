#include "analysis/TempoEstimator.h"

BpmEstimate computeBpmDIY (const float*, int, double)
{
    return {};
}

void subtractLocalMean (std::vector<float>&) {}

void TempoTracker::reset()
{
    bpmHistory.clear();
    bpmLocked = false;
    heldBpm = 0.0;
    heldBpmConf = 0.0;
}

juce::String TempoTracker::reportLine (const BpmEstimate&)
{
    return {};
}

TempoHoldResult TempoTracker::hold()
{
    return {};
}

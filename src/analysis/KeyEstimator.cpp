#include "analysis/KeyEstimator.h"

KeyEstimate computeKeyDIY (const float*, int, double)
{
    return {};
}

void KeyTracker::reset()
{
    keyLocked = false;
    heldRoot = 0;
    heldMajor = true;
    heldStrength = 0.0;
}

juce::String KeyTracker::reportLine (const KeyEstimate&) const
{
    return {};
}

KeyHoldResult KeyTracker::hold (const KeyEstimate&)
{
    return {};
}

#pragma once

#include <juce_core/juce_core.h>

/** One key estimate; strength 0 means no key (then rootPc 0 and isMajor true). */
struct KeyEstimate
{
    int rootPc = 0; // 0 = C ... 11 = B
    bool isMajor = true;
    double strength = 0.0;
};

/** Estimates the key of a mono signal. Pure: no state kept between calls. */
KeyEstimate computeKeyDIY (const float* mono, int numSamples, double sampleRate);

/** What the key stage publishes in the record after its hold. */
struct KeyHoldResult
{
    bool haveKey = false;
    int keyRootPc = 0;
    bool keyIsMajor = true;
    double keyStrength = 0.0;
};

/** The key stage's held key across passes. Analysis thread only. */
class KeyTracker
{
public:
    /** Transport started: release the hold. */
    void reset();

    /** The report's key line (with its newline) for this pass's estimate, or empty text. */
    juce::String reportLine (const KeyEstimate& estimate) const;

    /** Hold step of a pass: what the record carries. */
    KeyHoldResult hold (const KeyEstimate& estimate);

    bool keyLocked = false;
    int heldRoot = 0;
    bool heldMajor = true;
    double heldStrength = 0.0;
};

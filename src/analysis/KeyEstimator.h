#pragma once

#include "analysis/EstimateHold.h"
#include "analysis/StopCheck.h"

#include <juce_core/juce_core.h>

#include <array>

/** Pitch-class names by pitch class, sharps only. */
inline constexpr std::array<const char*, 12> kPCNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

/** Krumhansl-Kessler key profiles, indexed by semitones above the tonic. */
inline constexpr std::array<double, 12> kMajorProfile { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
inline constexpr std::array<double, 12> kMinorProfile { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

/** The fewest samples a key estimate needs, whatever the rate: a shorter signal gives no key. */
inline constexpr int minKeySamples = 8192;

/** One key estimate; strength 0 means no key (then rootPc 0 and isMajor true). */
struct KeyEstimate
{
    int rootPc = 0; // 0 = C ... 11 = B
    bool isMajor = true;
    double strength = 0.0;
};

/** Estimates the key of a mono signal. The result depends only on the arguments; each calling
    thread keeps its own FFT and tables, built on its first call. Allocates: not for the audio thread. */
KeyEstimate computeKeyDIY (const float* mono, int numSamples, double sampleRate, const StopCheck& stop = {});

/** The scoring half of computeKeyDIY: normalises a 12-value chroma (pitch class 0 = C first) and
    answers the best-correlated of the 24 keys; no energy gives no key. */
KeyEstimate keyFromChroma (const std::array<double, 12>& chroma);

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

    struct HeldKey
    {
        int rootPc = 0;
        bool isMajor = true;
    };

    EstimateHold<HeldKey> keyHold;
};

#pragma once

#include "analysis/EstimateHold.h"
#include "analysis/StopCheck.h"

#include <juce_core/juce_core.h>

#include <vector>

/** One tempo estimate; bpm 0 means no estimate (and then confidence is 0). */
struct BpmEstimate
{
    double bpm = 0.0;
    double confidence = 0.0;
};

/** Estimates the tempo of a mono signal. The result depends only on the arguments; each calling
    thread keeps its own FFT and buffers, built on its first call. Allocates: not for the audio thread. */
BpmEstimate computeBpmDIY (const float* mono, int numSamples, double sampleRate, const StopCheck& stop = {});

/** The second half of computeBpmDIY: the tempo of an onset envelope (one value per hop: 512 samples
    at 44.1 and 48 kHz, as many as last as long at other rates) by prior-weighted autocorrelation,
    octave correction and confidence. Same threading as above. */
BpmEstimate bpmFromOnsetEnvelope (const std::vector<float>& onsetEnvelope, double sampleRate);

/** Replaces a series in place by its positive excess over a 49-value running mean. */
void subtractLocalMean (std::vector<float>& values);

/** What the tempo stage publishes in the record after its hold. */
struct TempoHoldResult
{
    bool haveBpm = false;
    double bpm = 0.0;
    double bpmConfidence = 0.0;
};

/** The tempo stage's memory across passes: the last estimates and the held tempo.
    Analysis thread only. */
class TempoTracker
{
public:
    /** Transport started: forget the history and release the hold. */
    void reset();

    /** Report step of a pass: takes this pass's estimate into the history and answers the
        report's BPM line (with its newline), or empty text when there is no estimate. */
    juce::String reportLine (const BpmEstimate& estimate);

    /** Hold step of the same pass, after reportLine: applies that pass's median and confidence once
        and answers what the record carries. */
    TempoHoldResult hold();

    std::vector<double> bpmHistory;
    EstimateHold<double> bpmHold;

private:
    // This pass's clamped median (0 = no estimate) and combined confidence, from reportLine to hold.
    double passMedian = 0.0;
    double passConfidence = 0.0;
};

#pragma once

#include <juce_core/juce_core.h>

/** How the analyzer follows the DAW transport. */
enum class AnalysisMode : juce::int32
{
    snapshot = 0,     // every figure describes the current window
    accumulating = 1, // loudness and range collected over the play-through
    frozen = 2        // the play-through's loudness held for a minute after the stop
};

/** The structured result of one analysis pass, copied by value. Levels are smoothed; tempo and
    key are the held ones. Absence shows in the have-flags, never as a missing value. */
struct AnalyzerMetrics
{
    bool havePeak = false;
    bool haveLufs = false;
    bool haveLra = false;
    bool haveBpm = false;
    bool haveKey = false;
    bool bpmFromAudioFlux = false;
    AnalysisMode mode = AnalysisMode::snapshot;
    double elapsedSec = 0.0;
    double bpm = 0.0;
    double bpmConfidence = 0.0;
    juce::int32 keyRootPc = 0;
    bool keyIsMajor = true;
    double keyStrength = 0.0;
    double integratedLufs = -120.0;
    double lra = 0.0;
    double rmsDb = -120.0;
    double truePeakDbtp = -120.0;
    double samplePeakDb = -120.0;
    double crestDb = 0.0;
    double stereoWidth = 0.0;
    juce::int32 sampleRateHz = 48000;
};

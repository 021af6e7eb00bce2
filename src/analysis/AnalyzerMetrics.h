#pragma once

#include <juce_core/juce_core.h>

/** How the analyzer follows the DAW transport. */
enum class AnalysisMode : juce::int32
{
    snapshot = 0,     // every figure describes the current window
    accumulating = 1, // loudness and range collected over the play-through
    frozen = 2        // the play-through's loudness held for a minute after the stop
};

/** How a level's published value follows its raw readings from pass to pass. */
enum class LevelFollow
{
    average, // a one-pole average
    peak     // rises at once, falls slowly
};

/** Every figure of the published record, one line each, in the order the page's answer lists
    them. The record, the page's answer and, for the levels, the raw readings of a pass, their
    smoothing and their guard against non-finite values are all written from this list, so a new
    figure is one more line here.

      FIELD (type, name, initial value)        set by the pass as it is
      LEVEL (name, raw name, value when not measured, LevelFollow)
                                               measured each pass (RawLevels::raw name) and
                                               published smoothed */
#define TOVRIN_ANALYZER_METRICS(FIELD, LEVEL)                            \
    FIELD (AnalysisMode, mode, AnalysisMode::snapshot)                   \
    FIELD (double, elapsedSec, 0.0)                                      \
    FIELD (juce::int32, sampleRateHz, 48000)                             \
    FIELD (bool, haveBpm, false)                                         \
    FIELD (double, bpm, 0.0)                                             \
    FIELD (double, bpmConfidence, 0.0)                                   \
    FIELD (bool, bpmFromAudioFlux, false)                                \
    FIELD (bool, haveKey, false)                                         \
    FIELD (juce::int32, keyRootPc, 0)                                    \
    FIELD (bool, keyIsMajor, true)                                       \
    FIELD (double, keyStrength, 0.0)                                     \
    FIELD (bool, haveLufs, false)                                        \
    LEVEL (integratedLufs, integratedLufs, -120.0, LevelFollow::average) \
    FIELD (bool, haveLra, false)                                         \
    LEVEL (lra, lra, 0.0, LevelFollow::average)                          \
    LEVEL (rmsDb, rmsDb, -120.0, LevelFollow::average)                   \
    FIELD (bool, havePeak, false)                                        \
    LEVEL (truePeakDbtp, truePeakDb, -120.0, LevelFollow::peak)          \
    LEVEL (samplePeakDb, samplePeakDb, -120.0, LevelFollow::peak)        \
    LEVEL (crestDb, crestDb, 0.0, LevelFollow::average)                  \
    LEVEL (stereoWidth, width, 0.0, LevelFollow::average)

/** For a list use that skips one kind of line. */
#define TOVRIN_METRICS_SKIP(...)

/** The structured result of one analysis pass, copied by value. Levels are smoothed; tempo and
    key are the held ones. Absence shows in the have-flags, never as a missing value. */
struct AnalyzerMetrics
{
#define TOVRIN_METRICS_FIELD(type, name, initial) type name = initial;
#define TOVRIN_METRICS_LEVEL(name, raw, absent, follow) double name = absent;
    TOVRIN_ANALYZER_METRICS (TOVRIN_METRICS_FIELD, TOVRIN_METRICS_LEVEL)
#undef TOVRIN_METRICS_FIELD
#undef TOVRIN_METRICS_LEVEL
};

/** The raw figures of a pass that the published record carries in smoothed form; each starts as
    its value when not measured. */
struct RawLevels
{
#define TOVRIN_METRICS_LEVEL(name, raw, absent, follow) double raw = absent;
    TOVRIN_ANALYZER_METRICS (TOVRIN_METRICS_SKIP, TOVRIN_METRICS_LEVEL)
#undef TOVRIN_METRICS_LEVEL
};

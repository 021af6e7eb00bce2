#pragma once

#include "analysis/AnalyzerMetrics.h"
#include "analysis/Loudness.h"

#include <juce_core/juce_core.h>

/** What one pass's text report shows: its own raw values, not the smoothed ones. */
struct ReportValues
{
    AnalysisMode mode = AnalysisMode::snapshot;
    double accumulatedSec = 0.0;
    double sampleRate = 48000.0;
    juce::String tempoLine; // with its line end, or empty
    juce::String keyLine;   // with its line end, or empty
    RawLevels levels;
};

/** The human-readable report: a header by mode, then one line per figure, always ending in a
    line break. */
juce::String buildAnalysisReport (const ReportValues& values);

/** Fixed notation with one decimal, whatever the process's locale ("-0.0" for -0.04). */
juce::String formatOneDecimal (double value);

/** As a standard stream writes a double by default (6 significant digits, no trailing zeros). */
juce::String formatPlainNumber (double value);

/** A rate in Hz as the report and the record show it: rounded, halves away from zero. */
juce::int32 roundedSampleRate (double sampleRate);

#pragma once

#include "analysis/AnalyzerMetrics.h"

#include <juce_core/juce_core.h>

namespace tovrin::bridge
{
/** The mode as the page reads it: "accumulating", "frozen", and "snapshot" for anything else. */
const char* modeText (AnalysisMode mode) noexcept;

/** The structured metrics answer: "live", then the record's fields passed unchanged. */
juce::var structuredMetricsAnswer (const AnalyzerMetrics& record, bool live);
} // namespace tovrin::bridge

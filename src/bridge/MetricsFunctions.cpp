/*
 * Turns the analyzer's results into page answers, each with a live flag taken from the analyzer's
 * last-update stamp. One answer carries the text report. The other carries a structured object
 * built from the same field-list macro that defines the metrics record, so a field added to that
 * list reaches the page with no change here.
 */
#include "bridge/MetricsFunctions.h"

#include "bridge/Liveness.h"
#include "bridge/NativeFunctions.h"
#include "core/PluginProcessor.h"
#include "base/WallClock.h"

namespace tovrin::bridge
{
const char* modeText (AnalysisMode mode) noexcept
{
    switch (mode)
    {
        case AnalysisMode::accumulating:
            return "accumulating";
        case AnalysisMode::frozen:
            return "frozen";
        case AnalysisMode::snapshot:
            // snapshot only breaks out, so the return below also covers any value outside the
            // enumeration.
            break;
    }
    return "snapshot";
}

namespace
{
// This overload turns the mode field into its text; every other field type goes through the
// template and converts to a var unchanged.
juce::var answerValue (AnalysisMode mode)
{
    return modeText (mode);
}

template <typename Value>
juce::var answerValue (Value value)
{
    return value;
}
} // namespace

juce::var structuredMetricsAnswer (const AnalyzerMetrics& m, bool live)
{
    Answer answer;
    answer.with ("live", live);
// Each field is keyed by its member name as written; a level entry passes its value directly and
// ignores its other macro arguments.
#define TOVRIN_METRICS_FIELD(type, name, initial) answer.with (#name, answerValue (m.name));
#define TOVRIN_METRICS_LEVEL(name, raw, absent, follow) answer.with (#name, m.name);
    TOVRIN_ANALYZER_METRICS (TOVRIN_METRICS_FIELD, TOVRIN_METRICS_LEVEL)
#undef TOVRIN_METRICS_FIELD
#undef TOVRIN_METRICS_LEVEL
    return answer;
}

void addMetricsFunctions (FunctionTable& table, TovrinProcessor& processor)
{
    // The stamp is read after the copy and without the results lock, so an answer may pair one
    // publication's figures with a neighbouring publication's stamp; the next call agrees again.
    table.add ("tovrinAudioMetrics", [&processor] (const CallArgs&, Completion done) {
        const auto& analyzer = processor.getAnalyzer();
        // The report is copied first and the stamp read after it, matching the order described
        // above.
        const auto report = analyzer.getAudioMetrics();
        const auto live = isLive (analyzer.getLastUpdateMs(), tovrin::wallClockMs());
        done (Answer().with ("audioMetrics", report).with ("live", live));
    });

    table.add ("tovrinAudioMetricsStructured", [&processor] (const CallArgs&, Completion done) {
        const auto& analyzer = processor.getAnalyzer();
        const auto record = analyzer.getMetrics();
        const auto live = isLive (analyzer.getLastUpdateMs(), tovrin::wallClockMs());
        done (structuredMetricsAnswer (record, live));
    });
}
} // namespace tovrin::bridge

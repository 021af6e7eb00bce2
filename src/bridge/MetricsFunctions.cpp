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
            break;
    }
    return "snapshot";
}

juce::var structuredMetricsAnswer (const AnalyzerMetrics& m, bool live)
{
    return Answer()
        .with ("live", live)
        .with ("mode", modeText (m.mode))
        .with ("elapsedSec", m.elapsedSec)
        .with ("sampleRateHz", (int) m.sampleRateHz)
        .with ("haveBpm", m.haveBpm)
        .with ("bpm", m.bpm)
        .with ("bpmConfidence", m.bpmConfidence)
        .with ("bpmFromAudioFlux", m.bpmFromAudioFlux)
        .with ("haveKey", m.haveKey)
        .with ("keyRootPc", (int) m.keyRootPc)
        .with ("keyIsMajor", m.keyIsMajor)
        .with ("keyStrength", m.keyStrength)
        .with ("haveLufs", m.haveLufs)
        .with ("integratedLufs", m.integratedLufs)
        .with ("haveLra", m.haveLra)
        .with ("lra", m.lra)
        .with ("rmsDb", m.rmsDb)
        .with ("havePeak", m.havePeak)
        .with ("truePeakDbtp", m.truePeakDbtp)
        .with ("samplePeakDb", m.samplePeakDb)
        .with ("crestDb", m.crestDb)
        .with ("stereoWidth", m.stereoWidth);
}

void addMetricsFunctions (FunctionTable& table, TovrinProcessor& processor)
{
    // The stamp is read after the copy and without the results lock, so an answer may pair one
    // publication's figures with a neighbouring publication's stamp; the next call agrees again.
    table.add ("tovrinAudioMetrics", [&processor] (const CallArgs&, Completion done)
    {
        const auto& analyzer = processor.getAnalyzer();
        const auto report = analyzer.getAudioMetrics();
        const auto live = isLive (analyzer.getLastUpdateMs(), tovrin::wallClockMs());
        done (Answer().with ("audioMetrics", report).with ("live", live));
    });

    table.add ("tovrinAudioMetricsStructured", [&processor] (const CallArgs&, Completion done)
    {
        const auto& analyzer = processor.getAnalyzer();
        const auto record = analyzer.getMetrics();
        const auto live = isLive (analyzer.getLastUpdateMs(), tovrin::wallClockMs());
        done (structuredMetricsAnswer (record, live));
    });
}
} // namespace tovrin::bridge

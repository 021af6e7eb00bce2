// The analysis stages, trackers and report: whole analyzer passes over audio built from the input
// (a pattern tiled to a few seconds, at any gain, with transport moves between passes), and the
// report built from any raw figures. No undefined behaviour, and no value that is not a number or
// is infinite in the report or the record.
#include "FuzzSupport.h"

#include "analysis/AnalysisReport.h"
#include "analysis/AudioAnalyzer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
juce::int64 fakeNow = 1'000'000;

juce::int64 fakeClock()
{
    return fakeNow;
}

/** Finite figures throughout; a token such as "nan" or "inf" anywhere in the report is a fault. */
void requireFiniteText (const juce::String& report)
{
    juce::StringArray tokens;
    tokens.addTokens (report, " \n\t:,()=/", "");

    for (auto token : tokens)
    {
        token = token.trimCharactersAtStart ("+-").toLowerCase();

        if (token == "nan" || token == "inf" || token == "infinity")
        {
            std::fputs (report.toRawUTF8(), stderr);
            fuzz::require (false, "no non-finite value in the report");
        }
    }
}

void requireFiniteRecord (const AnalyzerMetrics& m)
{
    for (const auto value : { m.elapsedSec, m.bpm, m.bpmConfidence, m.keyStrength, m.integratedLufs, m.lra,
                              m.rmsDb, m.truePeakDbtp, m.samplePeakDb, m.crestDb, m.stereoWidth })
        fuzz::require (std::isfinite (value), "no non-finite value in the record");
}

void runAnalyzerPasses (FuzzedDataProvider& input)
{
    const double rates[] = { 8000.0, 11025.0, 16000.0 };
    const auto rate = rates[input.ConsumeIntegralInRange<size_t> (0, std::size (rates) - 1)];
    // Finite samples only: any gain that keeps gain × pattern within float range.
    const auto gain = input.ConsumeBool() ? input.ConsumeFloatingPointInRange (0.0f, 4.0f)
                                          : input.ConsumeFloatingPointInRange (-1.0e38f, 1.0e38f);
    const auto passes = input.ConsumeIntegralInRange (1, 4);
    auto pattern = input.ConsumeBytes<int8_t> (input.ConsumeIntegralInRange<size_t> (1, 4096));

    if (pattern.empty())
        pattern.push_back (0);

    AudioAnalyzer analyzer (fakeClock);
    analyzer.prepare (rate, 512);
    analyzer.stopThread (5000); // the passes below run on this thread, one after another

    std::vector<float> left (512), right (512);
    size_t phase = 0;

    for (int pass = 0; pass < passes; ++pass)
    {
        const auto frames = input.ConsumeIntegralInRange ((int) rate, (int) rate * 3);

        for (int done = 0; done < frames; done += 512)
        {
            for (size_t i = 0; i < left.size(); ++i, phase += 2)
            {
                left[i] = gain * ((float) pattern[phase % pattern.size()] / 128.0f);
                right[i] = gain * ((float) pattern[(phase + 1) % pattern.size()] / 128.0f);
            }

            analyzer.push (left.data(), right.data(), (int) left.size());
        }

        analyzer.setTransportState (input.ConsumeBool(), input.ConsumeFloatingPointInRange (-1.0, 1000.0));
        fakeNow += input.ConsumeIntegralInRange (0, 120'000);
        analyzer.recompute();

        requireFiniteText (analyzer.getAudioMetrics());
        requireFiniteRecord (analyzer.getMetrics());
    }
}

void buildReport (FuzzedDataProvider& input)
{
    ReportValues values;
    values.mode = (AnalysisMode) input.ConsumeIntegralInRange (0, 2);
    values.accumulatedSec = input.ConsumeFloatingPointInRange (0.0, 1.0e6);
    values.sampleRate = input.ConsumeFloatingPointInRange (1.0, 1.0e6);
    values.levels.integratedLufs = input.ConsumeFloatingPointInRange (-1.0e4, 1.0e4);
    values.levels.rmsDb = input.ConsumeFloatingPointInRange (-1.0e4, 1.0e4);
    values.levels.lra = input.ConsumeFloatingPointInRange (0.0, 1.0e4);
    values.levels.crestDb = input.ConsumeFloatingPointInRange (-1.0e4, 1.0e4);
    values.levels.width = input.ConsumeFloatingPointInRange (0.0, 1.0);
    values.levels.truePeakDb = input.ConsumeFloatingPointInRange (-1.0e4, 1.0e4);
    values.levels.samplePeakDb = input.ConsumeFloatingPointInRange (-1.0e4, 1.0e4);
    requireFiniteText (buildAnalysisReport (values));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider input (data, size);

    if (input.ConsumeBool())
        buildReport (input);
    else
        runAnalyzerPasses (input);

    return 0;
}

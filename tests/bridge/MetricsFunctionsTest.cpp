// Guards the two metrics functions: the answers before any publication, the record's 22 keys in
// order with values passed unchanged, the report text after a real pass, the live rule at its
// 3000 ms edge, the mode texts, and that no argument shape changes an answer.
#include "helpers/BridgeRig.h"

#include "analysis/AnalyzerTestSignals.h"
#include "bridge/Liveness.h"
#include "bridge/MetricsFunctions.h"

namespace
{
// The argument lists are none, one int, three mixed values, and an array followed by a void. Each
// is sent to both functions to show that the answers ignore their arguments.
const juce::Array<juce::var> argumentShapes[] = {
    {},
    { juce::var (1) },
    { juce::var ("x"), juce::var (2.5), juce::var (true) },
    { juce::var (juce::Array<juce::var> { juce::var (1) }), juce::var() },
};

TEST (MetricsFunctions, BeforeAnyPublicationAnswerTheDefaultsAndNotLive)
{
    BridgeRig rig;

    for (const auto& args : argumentShapes)
    {
        // With nothing published, the text is empty and live is false. The structured record then
        // carries its defaults: 48000 Hz, levels and peaks at -120.0, and key major.
        EXPECT_EQ (BridgeRig::json (rig.call ("tovrinAudioMetrics", args)), "{\"audioMetrics\": \"\", \"live\": false}");
        EXPECT_EQ (BridgeRig::json (rig.call ("tovrinAudioMetricsStructured", args)),
                   "{\"live\": false, \"mode\": \"snapshot\", \"elapsedSec\": 0.0, \"sampleRateHz\": 48000, "
                   "\"haveBpm\": false, \"bpm\": 0.0, \"bpmConfidence\": 0.0, \"bpmFromAudioFlux\": false, "
                   "\"haveKey\": false, \"keyRootPc\": 0, \"keyIsMajor\": true, \"keyStrength\": 0.0, "
                   "\"haveLufs\": false, \"integratedLufs\": -120.0, \"haveLra\": false, \"lra\": 0.0, "
                   "\"rmsDb\": -120.0, \"havePeak\": false, \"truePeakDbtp\": -120.0, \"samplePeakDb\": -120.0, "
                   "\"crestDb\": 0.0, \"stereoWidth\": 0.0}");
    }
}

TEST (MetricsFunctions, StructuredAnswerPassesEveryFieldUnchangedInOrder)
{
    // Distinct values in every field, exact in binary, so a swapped or rounded key shows.
    AnalyzerMetrics m;
    m.havePeak = true;
    // haveLufs is false while integratedLufs still holds a value, to show that a value is passed
    // even when its flag is off.
    m.haveLufs = false;
    m.haveLra = true;
    m.haveBpm = true;
    m.haveKey = true;
    m.bpmFromAudioFlux = false;
    m.mode = AnalysisMode::frozen;
    m.elapsedSec = 42.125;
    m.bpm = 127.875;
    m.bpmConfidence = 0.4375;
    m.keyRootPc = 9;
    m.keyIsMajor = false;
    m.keyStrength = 0.8125;
    m.integratedLufs = -14.03125;
    m.lra = 6.5;
    m.rmsDb = -17.25;
    m.truePeakDbtp = -0.5;
    m.samplePeakDb = -0.75;
    m.crestDb = 16.75;
    m.stereoWidth = 0.3125;
    m.sampleRateHz = 44100;

    // The answer builder is called directly with live set to true. Values such as 42.125 and
    // 0.4375 are sums of powers of two, so JSON prints them exactly.
    EXPECT_EQ (BridgeRig::json (tovrin::bridge::structuredMetricsAnswer (m, true)),
               "{\"live\": true, \"mode\": \"frozen\", \"elapsedSec\": 42.125, \"sampleRateHz\": 44100, "
               "\"haveBpm\": true, \"bpm\": 127.875, \"bpmConfidence\": 0.4375, \"bpmFromAudioFlux\": false, "
               "\"haveKey\": true, \"keyRootPc\": 9, \"keyIsMajor\": false, \"keyStrength\": 0.8125, "
               "\"haveLufs\": false, \"integratedLufs\": -14.03125, \"haveLra\": true, \"lra\": 6.5, "
               "\"rmsDb\": -17.25, \"havePeak\": true, \"truePeakDbtp\": -0.5, \"samplePeakDb\": -0.75, "
               "\"crestDb\": 16.75, \"stereoWidth\": 0.3125}");
}

TEST (MetricsFunctions, AfterAPassBothAnswerTheAnalyzersResultsLive)
{
    BridgeRig rig;
    auto& analyzer = rig.processor.getAnalyzer();
    analyzer.prepare (48000.0, 512);
    // stopThread waits up to 1000 ms for the analyzer's thread to finish, so only the explicit
    // recompute below produces results.
    analyzer.stopThread (1000); // the test runs the pass itself

    // A 1000 Hz sine at -6 dB lasts two seconds at 48000 Hz and is pushed in 512-sample blocks,
    // with the same buffer for both channels.
    const auto tone = analyzertest::sine (1000.0, analyzertest::dbToGain (-6.0), 48000.0, 2 * 48000);
    for (size_t at = 0; at < tone.size(); at += 512)
        analyzer.push (tone.data() + at, tone.data() + at, 512);
    analyzer.recompute();
    // A nonzero update stamp means recompute published a result, which the live flag depends on.
    ASSERT_NE (analyzer.getLastUpdateMs(), 0);

    for (const auto& args : argumentShapes)
    {
        const auto text = rig.call ("tovrinAudioMetrics", args);
        EXPECT_EQ (text["audioMetrics"].toString(), analyzer.getAudioMetrics());
        // A sine peaking at gain 0.501 (-6 dB) has RMS 0.501/√2 ≈ 0.354, which is -6 - 3.01 ≈ -9.0
        // dB.
        EXPECT_TRUE (text["audioMetrics"].toString().contains ("RMS (avg level): -9.0 dB"));
        EXPECT_TRUE ((bool) text["live"]);

        // The record is read on each pass, and the function's structured answer must match the
        // builder applied to that same record with live set to true.
        const auto record = analyzer.getMetrics();
        EXPECT_TRUE (record.havePeak);
        EXPECT_EQ (BridgeRig::json (rig.call ("tovrinAudioMetricsStructured", args)),
                   BridgeRig::json (tovrin::bridge::structuredMetricsAnswer (record, true)));
    }
}

TEST (MetricsFunctions, LiveMeansStampedAndUnderThreeSecondsOld)
{
    struct Case
    {
        juce::int64 stamp, now;
        bool live;
    };

    const juce::int64 now = 1'700'000'000'000;
    // A stamp of 0 is never live. Age 2999 is live and 3000 is not, so the bound is strictly under
    // 3000 ms. A stamp 5 ms ahead of now, a negative age, still counts as live.
    for (const auto& c : { Case { 0, now, false },
                           Case { now, now, true },
                           Case { now - 2999, now, true },
                           Case { now - 3000, now, false },
                           Case { now - 60000, now, false },
                           Case { now + 5, now, true } }) // a clock stepped back a little
    {
        EXPECT_EQ (tovrin::bridge::isLive (c.stamp, c.now), c.live) << "age " << (c.now - c.stamp);
    }
}

TEST (MetricsFunctions, ModeTexts)
{
    EXPECT_STREQ (tovrin::bridge::modeText (AnalysisMode::snapshot), "snapshot");
    EXPECT_STREQ (tovrin::bridge::modeText (AnalysisMode::accumulating), "accumulating");
    EXPECT_STREQ (tovrin::bridge::modeText (AnalysisMode::frozen), "frozen");
    // Values outside the named modes, here 7 and -1, fall back to "snapshot".
    EXPECT_STREQ (tovrin::bridge::modeText ((AnalysisMode) 7), "snapshot");
    EXPECT_STREQ (tovrin::bridge::modeText ((AnalysisMode) -1), "snapshot");
}
} // namespace

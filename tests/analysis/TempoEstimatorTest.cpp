// Guards the tempo estimator and the tempo stage of a pass: generated click and drum patterns land
// on the autocorrelation lag of their tempo (cases where the algorithm answers otherwise are
// recorded with the reason), the shortage rules, the running mean near the ends of a series, the
// lag search and octave correction on crafted onset envelopes, the same drum loops giving the same
// tempo at 44.1, 48 and 96 kHz, results that do not depend on earlier calls or on the calling
// thread, and the stage's history, report line and hold.
#include <gtest/gtest.h>

#include "analysis/TempoEstimator.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <limits>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
constexpr double hop = 512.0;

double lagOfBpm (double bpm, double sampleRate) { return 60.0 / (bpm * hop / sampleRate); }
double bpmOfLag (int lag, double sampleRate) { return 60.0 / (lag * (hop / sampleRate)); }

//==============================================================================
// Signals: a faint noise floor (about -60 dBFS) under clicks or a simple drum pattern.

std::vector<float> noiseFloor (double seconds, double sampleRate)
{
    juce::Random random (7);
    std::vector<float> out ((size_t) (seconds * sampleRate));

    for (auto& v : out)
        v = 0.001f * (2.0f * random.nextFloat() - 1.0f);

    return out;
}

void addNoiseBurst (std::vector<float>& out, double startSec, double sampleRate, double amplitude, double decaySec, double lengthSec, juce::Random& random, bool bright)
{
    const auto start = (int) std::lround (startSec * sampleRate);
    const auto length = (int) (lengthSec * sampleRate);
    float previous = 0.0f;

    for (int i = 0; i < length && start + i < (int) out.size(); ++i)
    {
        const float noise = 2.0f * random.nextFloat() - 1.0f;
        const float v = bright ? noise - previous : noise;
        previous = noise;
        out[(size_t) (start + i)] += (float) (amplitude * std::exp (-i / (decaySec * sampleRate)) * v);
    }
}

void addKick (std::vector<float>& out, double startSec, double sampleRate)
{
    const auto start = (int) std::lround (startSec * sampleRate);
    double phase = 0.0;

    for (int i = 0; i < (int) (0.3 * sampleRate) && start + i < (int) out.size(); ++i)
    {
        const double t = i / sampleRate;
        phase += juce::MathConstants<double>::twoPi * (45.0 + 100.0 * std::exp (-t / 0.03)) / sampleRate;
        out[(size_t) (start + i)] += (float) (0.8 * std::exp (-t / 0.12) * std::sin (phase));
    }
}

/** Clicks on every beat; every second one scaled by offBeatLevel. */
std::vector<float> clicks (double bpm, double sampleRate, double seconds = 8.0, double offBeatLevel = 1.0)
{
    auto out = noiseFloor (seconds, sampleRate);
    juce::Random random (11);

    for (int beat = 0; 0.05 + beat * 60.0 / bpm < seconds; ++beat)
        addNoiseBurst (out, 0.05 + beat * 60.0 / bpm, sampleRate, beat % 2 == 0 ? 0.8 : 0.8 * offBeatLevel, 0.002, 0.02, random, false);

    return out;
}

/** Kick on beats 1 and 3, snare on 2 and 4, closed hi-hat on every eighth. */
std::vector<float> drums (double bpm, double sampleRate, double seconds = 8.0)
{
    auto out = noiseFloor (seconds, sampleRate);
    juce::Random random (13);

    for (int eighth = 0; 0.05 + eighth * 30.0 / bpm < seconds; ++eighth)
    {
        const double t = 0.05 + eighth * 30.0 / bpm;
        addNoiseBurst (out, t, sampleRate, 0.15, 0.01, 0.05, random, true);

        if (eighth % 4 == 0)
            addKick (out, t, sampleRate);
        else if (eighth % 4 == 2)
            addNoiseBurst (out, t, sampleRate, 0.5, 0.05, 0.2, random, false);
    }

    return out;
}

BpmEstimate estimate (const std::vector<float>& signal, double sampleRate)
{
    return computeBpmDIY (signal.data(), (int) signal.size(), sampleRate);
}

//==============================================================================
enum class Pattern
{
    clicks,
    drums
};

struct AccuracyCase
{
    double bpm;
    Pattern pattern;
    double expectedBpm;
    const char* why;
};

// 174 BPM: the tempo prior weighs 174 at (200 - 174) / 40 = 0.65 and the lag of 87 BPM, where
// every beat also repeats, at 1; the octave correction acts only below 80 and above 160 BPM, so
// 87 stands.
constexpr const char* halfOf174 = "prior 0.65 at 174 against 1 at 87; no correction between 80 and 160";

const AccuracyCase accuracyCases[] = {
    { 90.0, Pattern::clicks, 90.0, "" },
    { 90.0, Pattern::drums, 90.0, "" },
    { 120.0, Pattern::clicks, 120.0, "" },
    { 120.0, Pattern::drums, 120.0, "" },
    { 128.0, Pattern::clicks, 128.0, "" },
    { 128.0, Pattern::drums, 128.0, "" },
    { 174.0, Pattern::clicks, 87.0, halfOf174 },
    { 174.0, Pattern::drums, 87.0, halfOf174 },
};

void PrintTo (const AccuracyCase& c, std::ostream* os)
{
    *os << c.bpm << " BPM";
}

class ComputeBpmOnPatterns : public testing::TestWithParam<std::tuple<AccuracyCase, double>>
{
};

TEST_P (ComputeBpmOnPatterns, LandsOnTheLagOfTheTempo)
{
    const auto& [c, sampleRate] = GetParam();
    SCOPED_TRACE (c.why);

    const auto signal = c.pattern == Pattern::clicks ? clicks (c.bpm, sampleRate) : drums (c.bpm, sampleRate);
    const auto result = estimate (signal, sampleRate);

    ASSERT_GT (result.bpm, 0.0);
    const double lag = lagOfBpm (result.bpm, sampleRate);
    const auto nearestLag = std::lround (lagOfBpm (c.expectedBpm, sampleRate));

    EXPECT_NEAR (lag, std::round (lag), 1e-9) << "the answer is the tempo of a whole lag";
    EXPECT_LE (std::abs (std::lround (lag) - nearestLag), 1) << "estimate " << result.bpm;
    EXPECT_GE (result.confidence, 0.0);
    EXPECT_LE (result.confidence, 1.0);
}

std::string caseName (const testing::TestParamInfo<std::tuple<AccuracyCase, double>>& testInfo)
{
    const auto& [c, sampleRate] = testInfo.param;
    return std::string (c.pattern == Pattern::clicks ? "clicks_" : "drums_") + std::to_string ((int) c.bpm) + "bpm_" + std::to_string ((int) sampleRate);
}

INSTANTIATE_TEST_SUITE_P (EightSecondWindows,
                          ComputeBpmOnPatterns,
                          testing::Combine (testing::ValuesIn (accuracyCases), testing::Values (44100.0, 48000.0)),
                          caseName);

TEST (ComputeBpm, NeedsTwoSecondsOfAudio)
{
    struct Case
    {
        double sampleRate;
        int numSamples;
        bool expectEstimate;
    };

    const Case cases[] = {
        { 48000.0, 96000, true },
        { 48000.0, 95999, false },
        { 44100.0, 88200, true },
        { 44100.0, 88199, false },
        { 48000.0, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.numSamples) + " samples at " + juce::String (c.sampleRate));
        const auto signal = clicks (120.0, c.sampleRate, 2.5);
        const auto result = computeBpmDIY (signal.data(), c.numSamples, c.sampleRate);

        EXPECT_EQ (result.bpm > 0.0, c.expectEstimate);

        if (! c.expectEstimate)
        {
            EXPECT_EQ (result.confidence, 0.0);
        }
    }
}

TEST (ComputeBpm, SilenceAndGarbageGiveNoTempoOrAFiniteOne)
{
    const std::vector<float> silence ((size_t) (8 * 48000), 0.0f);
    const auto quiet = estimate (silence, 48000.0);
    EXPECT_EQ (quiet.bpm, 0.0);
    EXPECT_EQ (quiet.confidence, 0.0);

    // A host can hand over anything; no NaN may come out of the estimator, and it must not crash.
    for (const float bad : { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 3.0e38f })
    {
        auto signal = clicks (120.0, 48000.0);

        for (size_t i = 100000; i < 100000 + 20000; i += 7)
            signal[i] = bad;

        const auto result = estimate (signal, 48000.0);
        EXPECT_TRUE (std::isfinite (result.bpm)) << bad;
        EXPECT_GE (result.confidence, 0.0);
        EXPECT_LE (result.confidence, 1.0);
    }
}

TEST (ComputeBpm, RatesNoInterfaceRunsGiveNoTempo)
{
    // Their sizes in samples would not fit an int; the estimator must refuse them, not cast them.
    const auto signal = clicks (120.0, 48000.0);
    for (const double rate : { 768001.0, 1.0e7, 1.0e300, std::numeric_limits<double>::infinity(), std::nan ("") })
    {
        EXPECT_EQ (estimate (signal, rate).bpm, 0.0) << rate;
        EXPECT_EQ (bpmFromOnsetEnvelope (std::vector<float> (4000, 1.0f), rate).bpm, 0.0) << rate;
    }
}

TEST (ComputeBpm, SlowBestLagIsHalvedOnlyWhenTheHalfLagIsStrongEnough)
{
    // Clicks at 140 BPM whose every second click is much weaker: the prior-weighted peak lies on the
    // 70 BPM lag, and the half lag is taken only when its value exceeds half of that peak.
    for (const double sampleRate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (sampleRate);
        const auto slowLag = std::lround (lagOfBpm (70.0, sampleRate));

        const auto faint = estimate (clicks (140.0, sampleRate, 8.0, 0.05), sampleRate);
        EXPECT_DOUBLE_EQ (faint.bpm, bpmOfLag ((int) slowLag, sampleRate));

        // Accepted: the tempo doubles. Its confidence is 0 because the second peak (measured away
        // from the uncorrected best lag) is that best value itself, larger than the corrected peak.
        const auto audible = estimate (clicks (140.0, sampleRate, 8.0, 0.2), sampleRate);
        EXPECT_DOUBLE_EQ (audible.bpm, bpmOfLag ((int) slowLag / 2, sampleRate));
        EXPECT_EQ (audible.confidence, 0.0);
    }
}

TEST (ComputeBpm, ResultDependsOnlyOnTheArguments)
{
    const auto at48 = drums (120.0, 48000.0);
    const auto atOtherRate = drums (90.0, 96000.0); // another frame size: the FFT is rebuilt, then back
    const auto first = estimate (at48, 48000.0);
    const auto other = estimate (atOtherRate, 96000.0);
    const auto again = estimate (at48, 48000.0);

    EXPECT_EQ (first.bpm, again.bpm);
    EXPECT_EQ (first.confidence, again.confidence);

    BpmEstimate fromOtherThread, otherFromOtherThread;
    const auto work = [&] {
        fromOtherThread = estimate (at48, 48000.0);
        otherFromOtherThread = estimate (atOtherRate, 96000.0);
    };

    std::thread worker (work);
    worker.join();

    EXPECT_EQ (first.bpm, fromOtherThread.bpm);
    EXPECT_EQ (first.confidence, fromOtherThread.confidence);
    EXPECT_EQ (other.bpm, otherFromOtherThread.bpm);
    EXPECT_EQ (other.confidence, otherFromOtherThread.confidence);
}

/** A drum loop that is the same sound at every rate: the noise of the snare and the hi-hat is
    filtered to fixed bands in hertz, with its level scaled so that its density per hertz does not
    depend on the rate either. */
std::vector<float> drumLoop (double bpm, double sampleRate, double seconds = 8.0)
{
    std::vector<float> out ((size_t) (seconds * sampleRate), 0.0f);
    juce::Random random (17);
    const auto densityScale = (float) std::sqrt (sampleRate / 48000.0);

    using Filter = juce::dsp::IIR::Filter<float>;
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const auto burst = [&] (double startSec, double amplitude, double decaySec, double lowHz, double highHz) {
        Filter highPass (Coefficients::makeHighPass (sampleRate, lowHz)), lowPass (Coefficients::makeLowPass (sampleRate, highHz));
        const auto start = (int) std::lround (startSec * sampleRate);
        for (int i = 0; i < (int) (5.0 * decaySec * sampleRate) && start + i < (int) out.size(); ++i)
        {
            const float noise = densityScale * (2.0f * random.nextFloat() - 1.0f);
            const float band = lowPass.processSample (highPass.processSample (noise));
            out[(size_t) (start + i)] += (float) (amplitude * std::exp (-i / (decaySec * sampleRate))) * band;
        }
    };

    for (int eighth = 0; 0.05 + eighth * 30.0 / bpm < seconds; ++eighth)
    {
        const double t = 0.05 + eighth * 30.0 / bpm;
        burst (t, 0.3, 0.01, 6000.0, 16000.0);

        if (eighth % 4 == 0)
            addKick (out, t, sampleRate);
        else if (eighth % 4 == 2)
            burst (t, 0.8, 0.05, 200.0, 8000.0);
    }

    return out;
}

TEST (ComputeBpm, SameTempoAtEveryRate)
{
    // The same drum loops rendered at 44.1, 48 and 96 kHz: frames and hops last as long at every
    // rate. 96 kHz takes 2048 and 1024 samples and sees the same bands and lags as 48 kHz; 44.1 kHz keeps 1024 and
    // 512 (the nearest powers of two: 11.6 ms hops against 10.7), which holds every loop but one
    // within 2 %: at 145 BPM the loop's half-tempo lag comes out ahead there.
    for (const double bpm : { 90.0, 100.0, 120.0, 128.0, 140.0, 145.0 })
    {
        const auto at48 = estimate (drumLoop (bpm, 48000.0), 48000.0);
        const auto at96 = estimate (drumLoop (bpm, 96000.0), 96000.0);
        const auto at44 = estimate (drumLoop (bpm, 44100.0), 44100.0);
        const double expectedAt44 = bpm == 145.0 ? bpm / 2.0 : bpm;

        EXPECT_NEAR (at48.bpm, bpm, 0.02 * bpm) << bpm << " BPM at 48 kHz";
        EXPECT_NEAR (at96.bpm, bpm, 0.02 * bpm) << bpm << " BPM at 96 kHz";
        EXPECT_NEAR (at44.bpm, expectedAt44, 0.02 * expectedAt44) << bpm << " BPM at 44.1 kHz";
    }
}

//==============================================================================
TEST (SubtractLocalMean, RunningMeanShrinksAtBothEnds)
{
    // On a ramp the full 49-value mean equals the centre value; near the start the shrunken window
    // leans right (mean above the value, result 0), near the end it leans left (positive excess).
    std::vector<float> ramp (100);

    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i;

    subtractLocalMean (ramp);

    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (ramp[(size_t) i], i > 75 ? (float) (i - 75) / 2.0f : 0.0f) << "index " << i;
}

TEST (SubtractLocalMean, SpikesAndShortSeries)
{
    std::vector<float> spike (60, 0.0f);
    spike[0] = 50.0f;
    spike[30] = 49.0f;
    subtractLocalMean (spike);

    EXPECT_EQ (spike[0], 50.0f - (float) (50.0 / 25.0)); // indices 0 ... 24
    EXPECT_EQ (spike[30], 49.0f - 1.0f);                 // indices 6 ... 54, the first spike outside
    EXPECT_EQ (spike[1], 0.0f);

    std::vector<float> three { 1.0f, 2.0f, 3.0f };
    subtractLocalMean (three);
    EXPECT_EQ (three, (std::vector<float> { 0.0f, 0.0f, 1.0f }));

    std::vector<float> empty;
    subtractLocalMean (empty);
    EXPECT_TRUE (empty.empty());
}

//==============================================================================
// Crafted onset envelopes: 748 values, as an 8 s window at 48 kHz gives.

std::vector<float> impulses (std::initializer_list<int> pattern, int period, int length = 748)
{
    std::vector<float> out ((size_t) length, 0.0f);

    for (int start = 0; start < length; start += period)
        for (int offset : pattern)
            if (start + offset < length)
                out[(size_t) (start + offset)] = 1.0f;

    return out;
}

TEST (BpmFromOnsetEnvelope, PriorWeightsAndConfidence)
{
    // Impulses every 47 hops (119.68 BPM at 48 kHz): most lags are 0, so the median is 0 and
    const auto result = bpmFromOnsetEnvelope (impulses ({ 0 }, 47), 48000.0);

    EXPECT_DOUBLE_EQ (result.bpm, bpmOfLag (47, 48000.0));
    // c1 is 1; the second peak is the larger of the 94- and 141-hop lags (prior 0.05 below 60 BPM).
    const double peak = 15.0 / (748 - 47);
    const double second = 0.05 * std::max (14.0 / (748 - 94), 13.0 / (748 - 141));
    EXPECT_NEAR (result.confidence, (peak - second) / peak, 1e-12);
}

TEST (BpmFromOnsetEnvelope, EqualValuesKeepTheShorterLag)
{
    // A constant envelope correlates to exactly 1 at every lag, so the weighted values equal the
    // prior: the first lag weighted 1 (the fastest tempo not above 160 BPM) wins, and the many equal
    // values elsewhere leave no confidence.
    for (const auto& [sampleRate, lag] : { std::pair { 48000.0, 36 }, std::pair { 44100.0, 33 } })
    {
        const auto result = bpmFromOnsetEnvelope (std::vector<float> (748, 1.0f), sampleRate);
        EXPECT_DOUBLE_EQ (result.bpm, bpmOfLag (lag, sampleRate)) << sampleRate;
        EXPECT_EQ (result.confidence, 0.0);
    }
}

TEST (BpmFromOnsetEnvelope, FastBestLagIsDoubledOnlyWhenTheDoubleLagIsStrongEnough)
{
    // 34 hops is 165.4 BPM (prior 0.86). Runs of three impulses 34 apart give the 68-hop lag about
    // half the pairs: above half the weighted peak, so the tempo halves. Pairs give it none.
    const auto runs = bpmFromOnsetEnvelope (impulses ({ 0, 34, 68 }, 204), 48000.0);
    EXPECT_DOUBLE_EQ (runs.bpm, bpmOfLag (68, 48000.0));
    EXPECT_EQ (runs.confidence, 0.0);

    const auto pairs = bpmFromOnsetEnvelope (impulses ({ 0, 34 }, 170), 48000.0);
    EXPECT_DOUBLE_EQ (pairs.bpm, bpmOfLag (34, 48000.0));
    EXPECT_GT (pairs.confidence, 0.0);
}

TEST (BpmFromOnsetEnvelope, ShortOrEmptyEnvelopesGiveNoEstimate)
{
    // At 48 kHz the shortest lag is 23 hops: 46 values leave no lag range, 48 leave one.
    EXPECT_EQ (bpmFromOnsetEnvelope (std::vector<float> (46, 1.0f), 48000.0).bpm, 0.0);
    EXPECT_GT (bpmFromOnsetEnvelope (std::vector<float> (48, 1.0f), 48000.0).bpm, 0.0);
    EXPECT_EQ (bpmFromOnsetEnvelope (std::vector<float> (748, 0.0f), 48000.0).bpm, 0.0);
    EXPECT_EQ (bpmFromOnsetEnvelope ({}, 48000.0).bpm, 0.0);
}

//==============================================================================
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

TEST (TempoTracker, ReportLineOfASinglePass)
{
    struct Case
    {
        BpmEstimate estimate;
        const char* line;
    };

    const Case cases[] = {
        { { 120.0, 0.5 }, "  BPM: 120 (high confidence, 0.50)\n" },
        { { 100.0, 0.1 }, "  BPM: 100 (low confidence \xe2\x80\x94 beat may be sparse / irregular, 0.10)\n" },
        { { 100.0, 0.199 }, "  BPM: 100 (low confidence \xe2\x80\x94 beat may be sparse / irregular, 0.20)\n" },
        { { 90.0, 0.2 }, "  BPM: 90 (fair confidence, 0.20)\n" },
        { { 90.0, 0.34 }, "  BPM: 90 (fair confidence, 0.34)\n" },
        { { 119.68, 0.876 }, "  BPM: 120 (high confidence, 0.88)\n" },
        { { 120.5, 0.6 }, "  BPM: 120 (high confidence, 0.60)\n" }, // halves go to the even integer
        { { 121.5, 0.6 }, "  BPM: 122 (high confidence, 0.60)\n" },
        { { 245.0, 0.9 }, "  BPM: 240 (high confidence, 0.90)\n" }, // clamped to 40 ... 240
        { { 30.0, 1.0 }, "  BPM: 40 (high confidence, 1.00)\n" },
        { { 0.0, 0.0 }, "" },
    };

    for (const auto& c : cases)
    {
        TempoTracker tracker;
        EXPECT_EQ (tracker.reportLine (c.estimate), utf8 (c.line)) << c.estimate.bpm;
    }
}

TEST (TempoTracker, HistoryMedianAndConfidence)
{
    TempoTracker tracker;

    // Two values: the upper middle value, and no history confidence yet.
    tracker.reportLine ({ 100.0, 0.3 });
    EXPECT_EQ (tracker.reportLine ({ 110.0, 0.2 }), "  BPM: 110 (fair confidence, 0.20)\n");

    // 117, 120, 123 (after a pass without estimate emptied the history): population sd sqrt(6).
    EXPECT_EQ (tracker.reportLine ({}), "");
    EXPECT_TRUE (tracker.bpmHistory.empty());
    tracker.reportLine ({ 117.0, 0.1 });
    tracker.reportLine ({ 123.0, 0.1 });
    EXPECT_EQ (tracker.reportLine ({ 120.0, 0.1 }), "  BPM: 120 (fair confidence, 0.44)\n");
    // 117, 123, 120, 120: the upper middle value; sd sqrt(4.5).
    EXPECT_EQ (tracker.reportLine ({ 120.0, 0.1 }), "  BPM: 120 (fair confidence, 0.49)\n");

    // Only the last five stay, raw values included.
    for (double bpm : { 245.0, 245.0, 245.0, 245.0 })
        tracker.reportLine ({ bpm, 0.0 });

    EXPECT_EQ (tracker.bpmHistory, (std::vector<double> { 120.0, 245.0, 245.0, 245.0, 245.0 }));
    tracker.reportLine ({ 245.0, 0.0 });
    EXPECT_EQ (tracker.bpmHistory, std::vector<double> (5, 245.0));
    EXPECT_EQ (tracker.reportLine ({ 245.0, 0.0 }), "  BPM: 240 (high confidence, 1.00)\n");
}

TEST (TempoTracker, HoldLocksFollowsAndSwitches)
{
    struct Step
    {
        BpmEstimate estimate; // this pass's median and combined confidence (history of one)
        bool haveBpm;
        double bpm, confidence;
    };

    const Step steps[] = {
        { { 120.0, 0.34 }, false, 0.0, 0.0 }, // reported, but too weak to publish
        { { 120.0, 0.5 }, true, 120.0, 0.5 },
        { { 122.0, 0.3 }, true, 122.0, 0.5 }, // within 3 BPM: followed, the better confidence kept
        { { 90.0, 0.55 }, true, 122.0, 0.5 }, // far and not 0.1 more confident
        { { 0.0, 0.0 }, true, 122.0, 0.5 },   // no estimate: the hold stays
        { { 90.0, 0.61 }, true, 90.0, 0.61 }, // clearly more confident: switched
        { { 93.0, 0.65 }, true, 90.0, 0.61 }, // exactly 3 BPM away is outside the follow window
        { { 92.9, 0.2 }, true, 92.9, 0.61 },
    };

    TempoTracker tracker;

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.estimate.bpm) + " @ " + juce::String (step.estimate.confidence));
        tracker.bpmHistory.clear();
        tracker.reportLine (step.estimate);
        const auto held = tracker.hold();

        EXPECT_EQ (held.haveBpm, step.haveBpm);
        EXPECT_DOUBLE_EQ (held.bpm, step.bpm);
        EXPECT_DOUBLE_EQ (held.bpmConfidence, step.confidence);
    }

    tracker.reset();
    EXPECT_FALSE (tracker.hold().haveBpm);
    EXPECT_TRUE (tracker.bpmHistory.empty());
    EXPECT_EQ (tracker.bpmHold.held, 0.0);
    EXPECT_EQ (tracker.bpmHold.heldConfidence, 0.0);
}

TEST (TempoTracker, HoldUsesTheClampedMedianAndTheHistoryConfidence)
{
    TempoTracker tracker;

    // Three equal raw estimates above 240 with no confidence of their own: the history makes them
    // certain, and the hold takes the clamped median.
    for (int pass = 0; pass < 3; ++pass)
        tracker.reportLine ({ 245.0, 0.0 });

    const auto held = tracker.hold();
    EXPECT_TRUE (held.haveBpm);
    EXPECT_EQ (held.bpm, 240.0);
    EXPECT_EQ (held.bpmConfidence, 1.0);
}
} // namespace

// Guards the level and loudness stages on generated signals: the full-scale sine's known figures,
// silence and the stereo-width corner cases, the interpolator's window edges, block and window
// sizes at 44.1 and 48 kHz, the gates, the percentile indices of the range, the history caps and
// the smoothing rules. The fast paths (interpolator, overlapping sums) are checked against a
// sample-by-sample reference on noise.
#include <gtest/gtest.h>

#include "analysis/Loudness.h"
#include "analysis/AnalyzerTestSignals.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace analyzertest;

namespace
{
// The interpolator written out tap by tap, one window at a time.
float referenceTruePeak (const std::vector<float>& x)
{
    static const float table[4][12] = {
        { 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0 },
        { 0.0017f, -0.0103f, 0.0292f, -0.0698f, 0.2222f, 0.9303f, -0.1235f, 0.0511f, -0.0218f, 0.0085f, -0.003f, 0.0009f },
        { -0.0027f, 0.0142f, -0.0405f, 0.0974f, -0.2433f, 0.6748f, 0.6748f, -0.2433f, 0.0974f, -0.0405f, 0.0142f, -0.0027f },
        { 0.0009f, -0.003f, 0.0085f, -0.0218f, 0.0511f, -0.1235f, 0.9303f, 0.2222f, -0.0698f, 0.0292f, -0.0103f, 0.0017f },
    };
    float peak = 0.0f;
    for (size_t i = 0; i + 13 <= x.size(); ++i)
        for (const auto& phase : table)
        {
            float y = 0.0f;
            for (size_t k = 0; k < 12; ++k)
                y += phase[k] * x[i + k];
            peak = std::max (peak, std::abs (y));
        }
    return peak;
}

// Each window's squares summed from its own samples.
double referenceWindowPower (const std::vector<float>& kL, const std::vector<float>& kR, int start, int length)
{
    double sumL = 0.0, sumR = 0.0;
    for (int i = start; i < start + length; ++i)
    {
        sumL += (double) kL[(size_t) i] * kL[(size_t) i];
        sumR += (double) kR[(size_t) i] * kR[(size_t) i];
    }
    return sumL / length + sumR / length;
}

struct Weighted
{
    Weighted (const std::vector<float>& left, const std::vector<float>& right, double rate)
        : kL (left.size()), kR (right.size())
    {
        kWeight (left.data(), kL.data(), (int) left.size());
        kWeight (right.data(), kR.data(), (int) right.size());
        power.prepare (kL.data(), kR.data(), (int) kL.size(), rate);
    }

    std::vector<float> kL, kR;
    WeightedPower power;
};

std::vector<double> blocksOf (const std::vector<float>& left, const std::vector<float>& right, double rate)
{
    Weighted w (left, right, rate);
    std::vector<double> blocks;
    gatedBlockLoudness (w.power, rate, blocks);
    return blocks;
}

//==============================================================================
TEST (Levels, FullScaleSineHasItsKnownFigures)
{
    constexpr double rate = 48000.0;
    const auto x = sine (1000.0, 1.0, rate, 8 * 48000);

    const auto levels = measureLevels (x.data(), x.data(), (int) x.size());
    EXPECT_NEAR (levels.samplePeakDb, 0.0, 1e-6);
    EXPECT_NEAR (levels.truePeakDb, 0.13, 0.005);
    EXPECT_NEAR (levels.rmsDb, -3.01, 0.005);
    EXPECT_NEAR (levels.crestDb, 3.14, 0.005);
    EXPECT_TRUE (levels.peakPresent);
    EXPECT_EQ (stereoWidth (x.data(), x.data(), (int) x.size()), 0.0);

    const auto blocks = blocksOf (x, x, rate);
    EXPECT_EQ (blocks.size(), 77u);
    EXPECT_NEAR (integratedLoudness (blocks), 0.0, 0.05);
}

TEST (Levels, DigitalSilenceMeasuresNothing)
{
    constexpr double rate = 48000.0;
    const std::vector<float> x (2 * 48000, 0.0f);

    const auto levels = measureLevels (x.data(), x.data(), (int) x.size());
    EXPECT_EQ (levels.samplePeakDb, -120.0);
    EXPECT_EQ (levels.truePeakDb, -120.0);
    EXPECT_EQ (levels.rmsDb, -120.0);
    EXPECT_EQ (levels.crestDb, 0.0);
    EXPECT_FALSE (levels.peakPresent);

    Weighted w (x, x, rate);
    std::vector<double> blocks;
    gatedBlockLoudness (w.power, rate, blocks);
    EXPECT_TRUE (blocks.empty());
    EXPECT_EQ (integratedLoudness (blocks), -120.0);
    EXPECT_EQ (snapshotLoudnessRange (w.power, rate), 0.0);
    EXPECT_EQ (stereoWidth (x.data(), x.data(), (int) x.size()), 0.0);
}

TEST (Levels, CrestUsesTheLargerPeakAndSilenceFloor)
{
    // Near the floor: a 1e-10 signal is silence for every figure.
    const std::vector<float> tiny (1000, 1e-10f);
    const auto levels = measureLevels (tiny.data(), tiny.data(), (int) tiny.size());
    EXPECT_EQ (levels.samplePeakDb, -120.0);
    EXPECT_EQ (levels.rmsDb, -120.0);
    EXPECT_EQ (levels.crestDb, 0.0);
    EXPECT_FALSE (levels.peakPresent);

    // A lone click after silence: the sample peak sees it, the crest factor uses the larger peak.
    std::vector<float> click (1000, 0.0f);
    click[999] = 0.5f;
    const auto clicked = measureLevels (click.data(), click.data(), (int) click.size());
    EXPECT_NEAR (clicked.samplePeakDb, 20.0 * std::log10 (0.5), 1e-9);
    EXPECT_EQ (clicked.truePeakDb, -120.0); // the last sample never enters a window
    EXPECT_NEAR (clicked.crestDb, 20.0 * std::log10 (0.5 / std::sqrt (0.25 / 1000.0)), 1e-9);
}

struct WidthCase
{
    const char* name;
    double leftGain, rightGain;
    double expected;
};

TEST (Levels, StereoWidthCases)
{
    const WidthCase cases[] = {
        { "identical", 1.0, 1.0, 0.0 },
        { "side only", 1.0, -1.0, 0.0 }, // mid below the floor: 0, not infinite
        { "left only", 1.0, 0.0, 1.0 },
        { "right at half", 1.0, 0.5, 1.0 / 3.0 },
        { "side above mid", 1.0, -0.5, 1.0 }, // limited to 1
    };
    const auto x = sine (440.0, 0.5, 48000.0, 48000);
    for (const auto& c : cases)
    {
        std::vector<float> left (x.size()), right (x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            left[i] = (float) (x[i] * c.leftGain);
            right[i] = (float) (x[i] * c.rightGain);
        }
        EXPECT_NEAR (stereoWidth (left.data(), right.data(), (int) x.size()), c.expected, 1e-6) << c.name;
    }
}

//==============================================================================
struct ImpulseCase
{
    int length;
    int impulseAt;
    float expected;
};

TEST (TruePeak, WindowEdges)
{
    const ImpulseCase cases[] = {
        { 0, -1, 0.0f },
        { 12, 5, 0.0f },     // 12 samples or fewer: no window at all
        { 13, 5, 1.0f },     // phase 0 passes tap 5
        { 13, 12, 0.0f },    // the last sample is never seen
        { 13, 11, 0.0027f }, // tap 11 only: the largest of its coefficients
        { 13, 0, 0.0027f },
        { 14, 12, 0.0027f }, // one more sample brings index 12 into the second window's tap 11
    };
    for (const auto& c : cases)
    {
        std::vector<float> x ((size_t) c.length, 0.0f);
        if (c.impulseAt >= 0)
            x[(size_t) c.impulseAt] = 1.0f;
        EXPECT_FLOAT_EQ (truePeak4x (x), c.expected) << c.length << " samples, impulse at " << c.impulseAt;
    }
}

TEST (TruePeak, MatchesTheTapByTapInterpolator)
{
    for (int length : { 13, 100, 1031, 48000 })
    {
        const auto x = noise (0.9, length, (unsigned) length);
        EXPECT_FLOAT_EQ (truePeak4x (x), referenceTruePeak (x)) << length;
    }

    const auto s = sine (11000.0, 0.8, 48000.0, 5000, 0.3);
    EXPECT_FLOAT_EQ (truePeak4x (s), referenceTruePeak (s));
    EXPECT_GT (truePeak4x (s), 0.8f * 0.99f);
}

//==============================================================================
TEST (KWeighting, RemovesDcWhateverTheCall)
{
    const std::vector<float> dc (48000, 0.5f);
    std::vector<float> out (dc.size());
    kWeight (dc.data(), out.data(), (int) dc.size());
    EXPECT_NEAR (out.back(), 0.0f, 1e-6f);

    auto inPlace = dc;
    kWeight (inPlace.data(), inPlace.data(), (int) inPlace.size());
    EXPECT_EQ (inPlace, out);

    // Both channels at once give what each channel gives alone.
    const auto left = noise (0.7, 10000, 5), right = noise (0.3, 10000, 6);
    std::vector<float> monoL (left.size()), monoR (right.size()), stereoL (left.size()), stereoR (right.size());
    kWeight (left.data(), monoL.data(), (int) left.size());
    kWeight (right.data(), monoR.data(), (int) right.size());
    kWeight (left.data(), right.data(), stereoL.data(), stereoR.data(), (int) left.size());
    EXPECT_EQ (stereoL, monoL);
    EXPECT_EQ (stereoR, monoR);
}

struct BlockCountCase
{
    double rate;
    int numSamples;
    size_t expectedBlocks;
};

TEST (LoudnessBlocks, SizesAndHopFollowTheRate)
{
    // 44.1 kHz: block 17640, hop 4410; 48 kHz: block 19200, hop 4800.
    const BlockCountCase cases[] = {
        { 44100.0, 17639, 0 },
        { 44100.0, 17640, 1 },
        { 44100.0, 17640 + 4409, 1 },
        { 44100.0, 17640 + 4410, 2 },
        { 44100.0, 8 * 44100, 77 },
        { 48000.0, 19199, 0 },
        { 48000.0, 19200, 1 },
        { 48000.0, 19200 + 4800, 2 },
        { 48000.0, 48000, 7 },
    };
    for (const auto& c : cases)
    {
        const auto x = sine (1000.0, 0.1, c.rate, c.numSamples);
        EXPECT_EQ (blocksOf (x, x, c.rate).size(), c.expectedBlocks) << c.rate << " Hz, " << c.numSamples;
    }
}

TEST (LoudnessBlocks, AbsoluteGateLeavesOutQuietBlocks)
{
    constexpr double rate = 48000.0;
    // 2 s at about -80 LUFS, then 2 s at about -20: only blocks that reach into the loud part
    // pass the -70 gate.
    auto x = sine (1000.0, dbToGain (-20.0), rate, 4 * 48000);
    for (size_t i = 0; i < 2 * 48000; ++i)
        x[i] *= (float) dbToGain (-60.0);

    const auto blocks = blocksOf (x, x, rate);
    // Block starts 0 … 172800 step 4800; those ending after 96000 hold loud samples.
    EXPECT_EQ (blocks.size(), 20u);
    for (auto l : blocks)
        EXPECT_GT (l, -70.0);
}

TEST (LoudnessBlocks, OverlappingSumsMatchSampleBySampleSums)
{
    for (double rate : { 44100.0, 48000.0, 11025.0 })
    {
        const int n = (int) (4.3 * rate);
        auto left = noise (0.5, n, 1);
        auto right = noise (0.2, n, 2);
        for (int i = 0; i < n / 3; ++i) // a quiet stretch after a loud one tests the conditioning
        {
            left[(size_t) (n - 1 - i)] *= 1e-4f;
            right[(size_t) (n - 1 - i)] *= 1e-4f;
        }

        Weighted w (left, right, rate);
        const int blockLength = (int) (0.4 * rate), hop = (int) (0.1 * rate), shortTerm = (int) (3.0 * rate);
        for (int length : { blockLength, shortTerm })
            for (int start = 0; start + length <= n; start += hop)
            {
                const double expected = referenceWindowPower (w.kL, w.kR, start, length);
                EXPECT_NEAR (w.power.windowPower (start, length), expected, expected * 1e-12) << rate << " " << start << " " << length;
            }
    }
}

TEST (LoudnessBlocks, RatesBelowTenHertzMakeNoBlocks)
{
    // A hop of 0 samples would never advance.
    const std::vector<float> x (100, 0.5f);
    Weighted w (x, x, 9.0);
    std::vector<double> blocks { 1.0 };
    gatedBlockLoudness (w.power, 9.0, blocks);
    EXPECT_TRUE (blocks.empty());
    EXPECT_EQ (snapshotLoudnessRange (w.power, 9.0), 0.0);
}

//==============================================================================
TEST (IntegratedLoudness, RelativeGate)
{
    EXPECT_EQ (integratedLoudness ({}), -120.0);
    EXPECT_NEAR (integratedLoudness ({ -23.0, -23.0, -23.0 }), -23.0, 1e-12);

    std::vector<double> values (10, -20.0);
    values.push_back (-40.0); // more than 10 LU below the mean: left out
    EXPECT_NEAR (integratedLoudness (values), -20.0, 1e-12);

    // Equal power means both count: 10·log10((p(-20) + p(-25)) / 2).
    const double both = 10.0 * std::log10 ((std::pow (10.0, -2.0) + std::pow (10.0, -2.5)) / 2.0);
    EXPECT_NEAR (integratedLoudness ({ -20.0, -25.0 }), both, 1e-9);
}

struct PercentileCase
{
    size_t count;
    size_t lo, hi;
};

TEST (LoudnessRange, PercentileIndices)
{
    const PercentileCase cases[] = {
        { 2, 0, 0 },
        { 11, 1, 9 },
        { 21, 2, 19 },
        { 101, 10, 95 },
    };
    for (const auto& c : cases)
    {
        // Distinct values within a few LU, so none falls under the gate; handed over unsorted.
        std::vector<double> sorted;
        for (size_t i = 0; i < c.count; ++i)
            sorted.push_back (-30.0 + 0.05 * (double) i);
        auto shuffled = sorted;
        std::reverse (shuffled.begin(), shuffled.end());
        std::rotate (shuffled.begin(), shuffled.begin() + (std::ptrdiff_t) (c.count / 3), shuffled.end());

        EXPECT_DOUBLE_EQ (loudnessRange (shuffled), sorted[c.hi] - sorted[c.lo]) << c.count << " values";
    }
}

TEST (LoudnessRange, GateAndMinimumCounts)
{
    // -50 lies more than 20 LU under the mean power: three values remain, lo v[0], hi v[1].
    EXPECT_DOUBLE_EQ (loudnessRange ({ -24.0, -50.0, -23.0, -25.0 }), 1.0);
    EXPECT_EQ (loudnessRange ({ -20.0 }), 0.0);
    EXPECT_EQ (loudnessRange ({ -20.0, -60.0 }), 0.0); // one value survives the gate

    // Accumulated: one short-term value per call, a range from the fourth on.
    std::vector<double> momentary (30, -20.0);
    std::vector<double> shortTerm { -26.0, -22.0 };
    EXPECT_EQ (accumulatedLoudnessRange (momentary, shortTerm), 0.0);
    ASSERT_EQ (shortTerm.size(), 3u);
    EXPECT_NEAR (shortTerm.back(), -20.0, 1e-12);
    EXPECT_GT (accumulatedLoudnessRange (momentary, shortTerm), 0.0);
    EXPECT_EQ (shortTerm.size(), 4u);

    // Frozen reads without growing.
    const auto frozen = frozenLoudnessRange (shortTerm);
    EXPECT_EQ (shortTerm.size(), 4u);
    EXPECT_GT (frozen, 0.0);
    EXPECT_EQ (frozenLoudnessRange ({ -20.0, -22.0, -24.0 }), 0.0);
}

TEST (LoudnessRange, ShortTermUsesTheNewestThirtyBlocks)
{
    std::vector<double> momentary (10, -40.0);
    momentary.insert (momentary.end(), 30, -20.0);
    std::vector<double> shortTerm;
    accumulatedLoudnessRange (momentary, shortTerm);
    ASSERT_EQ (shortTerm.size(), 1u);
    EXPECT_NEAR (shortTerm[0], -20.0, 1e-12);

    std::vector<double> full (12000, -20.0);
    accumulatedLoudnessRange (momentary, full);
    EXPECT_EQ (full.size(), 12000u);
}

TEST (LoudnessRange, SnapshotWindowsAt44100)
{
    // S = 132300, H = 4410: 2 windows give no range, the third gives one.
    constexpr double rate = 44100.0;
    for (int n : { 132300 + 4410, 132300 + 2 * 4410 - 1, 132300 + 2 * 4410 })
    {
        const auto x = risingSine (1000.0, 0.05, 0.5, rate, n);
        Weighted w (x, x, rate);
        const auto lra = snapshotLoudnessRange (w.power, rate);
        EXPECT_EQ (lra > 0.0, n == 132300 + 2 * 4410) << n;
    }
}

//==============================================================================
struct MomentaryCase
{
    size_t historyBefore;
    size_t blocks;
    size_t historyAfter;
};

TEST (MomentaryHistory, NewestFifteenWhileThereIsRoom)
{
    const MomentaryCase cases[] = {
        { 0, 77, 15 },
        { 0, 4, 4 },
        { 0, 0, 0 },
        { 11990, 77, 12000 },
        { 12000, 77, 12000 },
    };
    for (const auto& c : cases)
    {
        std::vector<double> history (c.historyBefore, -50.0);
        std::vector<double> blocks;
        for (size_t i = 0; i < c.blocks; ++i)
            blocks.push_back (-30.0 + (double) i);

        appendMomentary (history, blocks);
        ASSERT_EQ (history.size(), c.historyAfter) << c.historyBefore << " + " << c.blocks;
        if (c.historyAfter > c.historyBefore)
        {
            // Oldest first, starting with the 15th newest block.
            const auto firstAppended = blocks[c.blocks - std::min<size_t> (15, c.blocks)];
            EXPECT_EQ (history[c.historyBefore], firstAppended);
            if (c.historyAfter - c.historyBefore == std::min<size_t> (15, c.blocks))
            {
                EXPECT_EQ (history.back(), blocks.back());
            }
        }
    }
}

//==============================================================================
TEST (Smoothing, FirstPassTakesRawValues)
{
    LevelSmoothing s;
    s.apply ({ -14.0, -18.0, 6.0, 12.0, 0.4, -1.0, -2.0 });
    EXPECT_TRUE (s.smoothingPrimed);
    EXPECT_EQ (s.emaIntegrated, -14.0);
    EXPECT_EQ (s.emaRms, -18.0);
    EXPECT_EQ (s.emaLra, 6.0);
    EXPECT_EQ (s.emaCrest, 12.0);
    EXPECT_EQ (s.emaWidth, 0.4);
    EXPECT_EQ (s.emaTruePeak, -1.0);
    EXPECT_EQ (s.emaSamplePeak, -2.0);
}

struct SmoothingCase
{
    const char* name;
    double before, raw, expected;
    double LevelSmoothing::*value;
    double RawLevels::*input;
};

TEST (Smoothing, Examples)
{
    const SmoothingCase cases[] = {
        { "true peak rises at once", -6.0, -1.0, -1.0, &LevelSmoothing::emaTruePeak, &RawLevels::truePeakDb },
        { "true peak falls slowly", -6.0, -12.0, -6.9, &LevelSmoothing::emaTruePeak, &RawLevels::truePeakDb },
        { "sample peak falls slowly", -6.0, -12.0, -6.9, &LevelSmoothing::emaSamplePeak, &RawLevels::samplePeakDb },
        { "rms follows", -10.0, -20.0, -13.5, &LevelSmoothing::emaRms, &RawLevels::rmsDb },
        { "rms rises smoothly too", -20.0, -10.0, -16.5, &LevelSmoothing::emaRms, &RawLevels::rmsDb },
        { "no loudness pulls down", -20.0, -120.0, -55.0, &LevelSmoothing::emaIntegrated, &RawLevels::integratedLufs },
        { "no range pulls down", 4.0, 0.0, 2.6, &LevelSmoothing::emaLra, &RawLevels::lra },
    };
    for (const auto& c : cases)
    {
        LevelSmoothing s;
        s.smoothingPrimed = true;
        s.*(c.value) = c.before;
        RawLevels raw { s.emaIntegrated, s.emaRms, s.emaLra, s.emaCrest, s.emaWidth, s.emaTruePeak, s.emaSamplePeak };
        raw.*(c.input) = c.raw;
        s.apply (raw);
        EXPECT_NEAR (s.*(c.value), c.expected, 1e-12) << c.name;
    }
}
} // namespace

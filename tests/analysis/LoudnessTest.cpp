// Guards the loudness stages on generated signals: the full-scale sine's known figures and
// silence through the whole chain, block and window sizes at 44.1 and 48 kHz, the gates, the
// percentile indices of the range and the history caps. The overlapping sums are checked against
// a sample-by-sample reference on noise. LoudnessReferenceTest holds the comparisons with an
// independent meter and the ideal peak.
#include <gtest/gtest.h>

#include "analysis/KWeighting.h"
#include "analysis/LevelReadings.h"
#include "analysis/Loudness.h"
#include "analysis/AnalyzerTestSignals.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace analyzertest;

namespace
{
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
        : kL (left.size()),
          kR (right.size())
    {
        const KWeighting filter (rate);
        filter.process (left.data(), kL.data(), (int) left.size());
        filter.process (right.data(), kR.data(), (int) right.size());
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
    EXPECT_NEAR (levels.truePeakDb, 0.0, 0.02); // not +0.13: no interpolated phase gains above 1
    EXPECT_NEAR (levels.rmsDb, -3.01, 0.005);
    EXPECT_NEAR (levels.crestDb, 3.01, 0.02);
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
} // namespace

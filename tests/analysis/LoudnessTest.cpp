// Guards the level and loudness stages on generated signals: the full-scale sine's known figures,
// silence and the stereo-width corner cases, the true peak at the channel's ends and its skipping
// of quiet stretches, the K-weighting's design per rate, block and window sizes at 44.1 and
// 48 kHz, the gates, the percentile indices of the range, the history caps and the smoothing
// rules. The overlapping sums are checked against a sample-by-sample reference on noise.
// LoudnessReferenceTest holds the comparisons with an independent meter and the ideal peak.
#include <gtest/gtest.h>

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
        : kL (left.size()), kR (right.size())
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
    EXPECT_NEAR (clicked.truePeakDb, clicked.samplePeakDb, 1e-6); // at the very end, still seen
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
};

TEST (TruePeak, NeverBelowTheLargestSample)
{
    // A lone click reconstructs to a sinc whose peak is the click itself, wherever it sits: at
    // either end, where no interpolation window is centred, or in a channel too short for one.
    const ImpulseCase cases[] = {
        { 1, 0 }, { 12, 5 }, { 15, 14 }, { 16, 0 }, { 16, 15 }, { 17, 16 }, { 100, 0 }, { 100, 50 }, { 100, 99 },
    };
    for (const auto& c : cases)
    {
        std::vector<float> x ((size_t) c.length, 0.0f);
        x[(size_t) c.impulseAt] = -0.5f;
        EXPECT_FLOAT_EQ (truePeak4x (x), 0.5f) << c.length << " samples, impulse at " << c.impulseAt;
    }
    EXPECT_EQ (truePeak4x (std::vector<float>()), 0.0f);
}

TEST (TruePeak, FindsAnInterSamplePeakAfterALargerSample)
{
    // A click of 0.75 first, then a quarter-rate tone of amplitude 0.8 sampled at 45°: its samples
    // stay at ±0.566, well below the click, while the waveform between them reaches 0.8. The
    // click must not make the search skip the tone.
    std::vector<float> x (4000, 0.0f);
    const auto tone = sine (12000.0, 0.8, 48000.0, 2000, twoPi / 8.0);
    std::copy (tone.begin(), tone.end(), x.begin() + 1500);
    const auto toneAlone = truePeak4x (x);
    EXPECT_GT (toneAlone, 0.78f);

    x[10] = 0.75f;
    EXPECT_EQ (truePeak4x (x), toneAlone);
}

//==============================================================================
TEST (KWeighting, RemovesDcWhateverTheCall)
{
    const KWeighting filter (48000.0);
    const std::vector<float> dc (48000, 0.5f);
    std::vector<float> out (dc.size());
    filter.process (dc.data(), out.data(), (int) dc.size());
    EXPECT_NEAR (out.back(), 0.0f, 1e-6f);

    auto inPlace = dc;
    filter.process (inPlace.data(), inPlace.data(), (int) inPlace.size());
    EXPECT_EQ (inPlace, out);

    // Both channels at once give what each channel gives alone.
    const auto left = noise (0.7, 10000, 5), right = noise (0.3, 10000, 6);
    std::vector<float> monoL (left.size()), monoR (right.size()), stereoL (left.size()), stereoR (right.size());
    filter.process (left.data(), monoL.data(), (int) left.size());
    filter.process (right.data(), monoR.data(), (int) right.size());
    filter.process (left.data(), right.data(), stereoL.data(), stereoR.data(), (int) left.size());
    EXPECT_EQ (stereoL, monoL);
    EXPECT_EQ (stereoR, monoR);
}

TEST (KWeighting, DesignAtFortyEightKilohertzIsThePublishedSet)
{
    const KWeighting published (48000.0);
    const auto& s = published.getShelf();
    const auto& h = published.getHighPass();
    EXPECT_EQ (s.b0, 1.53512485958697);
    EXPECT_EQ (s.b1, -2.69169618940638);
    EXPECT_EQ (s.b2, 1.19839281085285);
    EXPECT_EQ (s.a1, -1.69065929318241);
    EXPECT_EQ (s.a2, 0.73248077421585);
    EXPECT_EQ (h.b0, 1.0);
    EXPECT_EQ (h.b1, -2.0);
    EXPECT_EQ (h.b2, 1.0);
    EXPECT_EQ (h.a1, -1.99004745483398);
    EXPECT_EQ (h.a2, 0.99007225036621);

    // The design itself lands on the same set: a rate a hair away from 48 kHz is designed.
    const KWeighting designed (48000.0 * (1.0 + 1e-12));
    EXPECT_NEAR (designed.getShelf().b0, s.b0, 1e-9);
    EXPECT_NEAR (designed.getShelf().b1, s.b1, 1e-9);
    EXPECT_NEAR (designed.getShelf().b2, s.b2, 1e-9);
    EXPECT_NEAR (designed.getShelf().a1, s.a1, 1e-9);
    EXPECT_NEAR (designed.getShelf().a2, s.a2, 1e-9);
    EXPECT_EQ (designed.getHighPass().b1, -2.0);
    EXPECT_NEAR (designed.getHighPass().a1, h.a1, 1e-9);
    EXPECT_NEAR (designed.getHighPass().a2, h.a2, 1e-9);
}

// Steady-state gain in dB of the filter at one frequency, measured on a 2 s tone.
double weightingGainDb (double frequency, double rate)
{
    const int n = (int) (2.0 * rate);
    const auto x = sine (frequency, 0.5, rate, n);
    std::vector<float> y (x.size());
    KWeighting (rate).process (x.data(), y.data(), n);
    const int settled = n / 2;
    double inSum = 0.0, outSum = 0.0;
    for (int i = settled; i < n; ++i)
    {
        inSum += (double) x[(size_t) i] * x[(size_t) i];
        outSum += (double) y[(size_t) i] * y[(size_t) i];
    }
    return 10.0 * std::log10 (outSum / inSum);
}

TEST (KWeighting, WeighsAToneAlikeAtEveryRate)
{
    // The same tone gets the same weight at 44.1 and 96 kHz as at 48 kHz (at 96 kHz the
    // 48 kHz set would take 2.8 dB off 100 Hz and 7.7 dB off 40 Hz). What remains is the
    // high-pass's pass-band gain, which the published form leaves a few hundredths above 0 dB
    // by an amount that depends on the rate.
    for (double frequency : { 25.0, 40.0, 100.0, 1000.0, 1500.0, 4000.0, 10000.0, 18000.0 })
    {
        const double reference = weightingGainDb (frequency, 48000.0);
        for (double rate : { 44100.0, 88200.0, 96000.0, 192000.0 })
            EXPECT_NEAR (weightingGainDb (frequency, rate), reference, frequency > 10000.0 ? 0.1 : 0.05) << frequency << " Hz at " << rate;
    }
}

TEST (KWeighting, StaysStableAtRatesTooLowForTheShelf)
{
    // Below twice the shelf's 1.7 kHz the design is held under the Nyquist frequency; at a few
    // hertz (no host runs there) even the high-pass is, and its gain is then large but finite.
    for (double rate : { 9.0, 1000.0, 3000.0, 8000.0 })
    {
        const auto x = noise (0.5, 20000, 3);
        std::vector<float> y (x.size());
        KWeighting (rate).process (x.data(), y.data(), (int) x.size());
        const auto biggest = std::max_element (y.begin(), y.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_TRUE (std::isfinite (*biggest)) << rate;
        if (rate >= 1000.0)
        {
            EXPECT_LT (std::abs (*biggest), 10.0f) << rate;
        }
    }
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
    RawLevels raw;
    raw.integratedLufs = -14.0;
    raw.rmsDb = -18.0;
    raw.lra = 6.0;
    raw.crestDb = 12.0;
    raw.width = 0.4;
    raw.truePeakDb = -1.0;
    raw.samplePeakDb = -2.0;
    s.apply (raw);
    EXPECT_TRUE (s.smoothingPrimed);
    EXPECT_EQ (s.smoothed.integratedLufs, -14.0);
    EXPECT_EQ (s.smoothed.rmsDb, -18.0);
    EXPECT_EQ (s.smoothed.lra, 6.0);
    EXPECT_EQ (s.smoothed.crestDb, 12.0);
    EXPECT_EQ (s.smoothed.width, 0.4);
    EXPECT_EQ (s.smoothed.truePeakDb, -1.0);
    EXPECT_EQ (s.smoothed.samplePeakDb, -2.0);
}

struct SmoothingCase
{
    const char* name;
    double before, raw, expected;
    double RawLevels::*value;
};

TEST (Smoothing, Examples)
{
    const SmoothingCase cases[] = {
        { "true peak rises at once", -6.0, -1.0, -1.0, &RawLevels::truePeakDb },
        { "true peak falls slowly", -6.0, -12.0, -6.9, &RawLevels::truePeakDb },
        { "sample peak falls slowly", -6.0, -12.0, -6.9, &RawLevels::samplePeakDb },
        { "rms follows", -10.0, -20.0, -13.5, &RawLevels::rmsDb },
        { "rms rises smoothly too", -20.0, -10.0, -16.5, &RawLevels::rmsDb },
        { "no loudness pulls down", -20.0, -120.0, -55.0, &RawLevels::integratedLufs },
        { "no range pulls down", 4.0, 0.0, 2.6, &RawLevels::lra },
    };
    for (const auto& c : cases)
    {
        LevelSmoothing s;
        s.smoothingPrimed = true;
        s.smoothed.*(c.value) = c.before;
        RawLevels raw = s.smoothed;
        raw.*(c.value) = c.raw;
        s.apply (raw);
        EXPECT_NEAR (s.smoothed.*(c.value), c.expected, 1e-12) << c.name;
    }
}
} // namespace

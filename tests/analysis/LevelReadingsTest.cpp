// Guards the unweighted level readings on generated signals: the silence floor and the crest
// factor's larger peak, and the stereo-width corner cases.
#include <gtest/gtest.h>

#include "analysis/LevelReadings.h"
#include "analysis/AnalyzerTestSignals.h"

#include <cmath>
#include <vector>

using namespace analyzertest;

namespace
{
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
} // namespace

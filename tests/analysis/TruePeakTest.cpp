// Guards the true peak at the channel's ends, in channels too short to interpolate, and its
// skipping of quiet stretches. LoudnessReferenceTest compares it with the ideal peak.
#include <gtest/gtest.h>

#include "analysis/TruePeak.h"
#include "analysis/AnalyzerTestSignals.h"

#include <algorithm>
#include <vector>

using namespace analyzertest;

namespace
{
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
        { 1, 0 },
        { 12, 5 },
        { 15, 14 },
        { 16, 0 },
        { 16, 15 },
        { 17, 16 },
        { 100, 0 },
        { 100, 50 },
        { 100, 99 },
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
} // namespace

// Guards the one rule for host rates and the one conversion of seconds into samples: rates up to
// the fastest interfaces are usable and anything else falls back, and no rate (NaN, infinite,
// absurd) can make the conversion's cast to int undefined.
#include <gtest/gtest.h>

#include "base/SampleRate.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr int intMax = std::numeric_limits<int>::max();
constexpr int intMin = std::numeric_limits<int>::min();

TEST (SampleRate, UsableUpToTheFastestInterfaces)
{
    const std::pair<double, bool> cases[] = {
        { 44100.0, true },
        { 1.0, true },
        { 768000.0, true },
        { 768000.5, false },
        { 1.0e7, false },
        { 0.0, false },
        { -48000.0, false },
        { nan, false },
        { inf, false },
        { -inf, false },
    };

    for (const auto& [rate, usable] : cases)
    {
        EXPECT_EQ (tovrin::isUsableSampleRate (rate), usable) << rate;
        EXPECT_EQ (tovrin::usableSampleRateOr (rate, 44100.0), usable ? rate : 44100.0) << rate;
    }
}

TEST (SampleRate, SamplesOfNeverOverflows)
{
    struct Case
    {
        double seconds, rate;
        int expected;
    };
    const Case cases[] = {
        { 0.4, 48000.0, 19200 },
        { 0.1, 44100.0, 4410 },
        { 8.0, 768000.0, 6144000 },
        { 2.0, 22050.7, 44101 },
        { 1.0, -10.5, -10 },
        { 3.0, 1.0e7, 30000000 },
        { 2.0, 1.0e300, intMax },
        { 2.0, -1.0e300, intMin },
        { 1.0, inf, intMax },
        { 1.0, -inf, intMin },
        { 1.0, nan, 0 },
        { 0.0, inf, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tovrin::samplesOf (c.seconds, c.rate), c.expected) << c.seconds << " s at " << c.rate;
}
} // namespace

// Guards the smoothing rules of the published levels: the first pass taken as it is, peaks that
// rise at once and fall slowly, and the one-pole average of the rest.
#include <gtest/gtest.h>

#include "analysis/LevelSmoothing.h"

namespace
{
// Before priming, apply copies every raw field into smoothed unchanged and sets the primed flag.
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
    // Pointer to the one RawLevels field a case sets and checks, so one loop covers each rule.
    double RawLevels::*value;
};

TEST (Smoothing, Examples)
{
    // A falling peak moves 0.15 of the gap (-6 + 0.15 × -6 = -6.9); rms, loudness and range move
    // 0.35 either way (-10 + 0.35 × -10 = -13.5).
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
        // Priming first makes apply smooth instead of taking the raw value as a first pass does.
        s.smoothingPrimed = true;
        s.smoothed.*(c.value) = c.before;
        // Copying smoothed into raw leaves the chosen field as the only one that differs.
        RawLevels raw = s.smoothed;
        raw.*(c.value) = c.raw;
        s.apply (raw);
        EXPECT_NEAR (s.smoothed.*(c.value), c.expected, 1e-12) << c.name;
    }
}
} // namespace

// Guards the hold that the tempo and key stages share, at its edges: an estimate locks at exactly
// the threshold and not just below it, a rival must beat the held confidence by more than the
// margin (exactly the margin is not enough), a continuing estimate is followed while the larger
// confidence stays, and a reset releases the hold.
#include <gtest/gtest.h>

#include "analysis/EstimateHold.h"

#include <cmath>

namespace
{
using Hold = EstimateHold<int>;

bool sameValue (int held, int value)
{
    return held == value;
}

TEST (EstimateHold, LocksFollowsAndSwitchesAtItsEdges)
{
    const double belowLock = std::nextafter (Hold::lockThreshold, 0.0);
    const double rivalEdge = Hold::lockThreshold + Hold::switchMargin;

    struct Step
    {
        const char* what;
        int value;
        double confidence;
        bool locked;
        int held;
        double heldConfidence;
    };

    const Step steps[] = {
        { "just below the threshold does not lock", 1, belowLock, false, 0, 0.0 },
        { "exactly the threshold locks", 1, Hold::lockThreshold, true, 1, Hold::lockThreshold },
        { "a rival exactly the margin ahead does not switch", 2, rivalEdge, true, 1, Hold::lockThreshold },
        { "the same value keeps the larger confidence", 1, 0.1, true, 1, Hold::lockThreshold },
        { "the same value raises the confidence", 1, 0.5, true, 1, 0.5 },
        { "a rival clearly ahead switches, even to a lower value", 0, 0.7, true, 0, 0.7 },
    };

    Hold hold;
    for (const auto& step : steps)
    {
        hold.offer (step.value, step.confidence, sameValue);
        EXPECT_EQ (hold.locked, step.locked) << step.what;
        EXPECT_EQ (hold.held, step.held) << step.what;
        EXPECT_EQ (hold.heldConfidence, step.heldConfidence) << step.what;
    }

    const double justAhead = std::nextafter (hold.heldConfidence + Hold::switchMargin, 1.0);
    hold.offer (3, justAhead, sameValue);
    EXPECT_EQ (hold.held, 3);

    hold.reset();
    EXPECT_FALSE (hold.locked);
    EXPECT_EQ (hold.held, 0);
    EXPECT_EQ (hold.heldConfidence, 0.0);
}

TEST (EstimateHold, TheContinuationTestDecidesWhatIsFollowed)
{
    // A follow window of 3 either side, as the tempo stage uses: a near value is followed even
    // with little confidence, a far one needs the margin.
    const auto near = [] (double held, double value) { return std::abs (value - held) < 3.0; };
    EstimateHold<double> hold;
    hold.offer (120.0, 0.5, near);
    hold.offer (122.5, 0.05, near);
    EXPECT_EQ (hold.held, 122.5);
    EXPECT_EQ (hold.heldConfidence, 0.5);

    hold.offer (125.5, 0.55, near);
    EXPECT_EQ (hold.held, 122.5);
}
} // namespace

#pragma once

#include <algorithm>

/** The hold that the tempo and key stages put on their estimates across passes, so that the
    published value does not flicker with each window: nothing is published until an estimate is
    confident enough to lock; once locked, an estimate that continues the held value is followed
    (keeping the larger confidence), and another value takes over only when it is clearly more
    confident than the held one. Analysis thread only. */
template <typename Value>
struct EstimateHold
{
    static constexpr double lockThreshold = 0.35;
    static constexpr double switchMargin = 0.1;

    /** One pass's estimate; `continues (held, value)` tells whether it goes on with the held value. */
    template <typename Continues>
    void offer (const Value& value, double confidence, Continues continues)
    {
        if (locked)
        {
            if (continues (held, value))
            {
                held = value;
                heldConfidence = std::max (confidence, heldConfidence);
            }
            else if (confidence > heldConfidence + switchMargin)
            {
                held = value;
                heldConfidence = confidence;
            }
        }
        else if (confidence >= lockThreshold)
        {
            locked = true;
            held = value;
            heldConfidence = confidence;
        }
    }

    /** Releases the hold. */
    void reset() { *this = {}; }

    bool locked = false;
    Value held {};
    double heldConfidence = 0.0;
};

// Guards the window's first size (from the primary display's user area, halves rounded to even) and
// the browser's share of the window (never smaller than 1 × 1, which X would refuse).
#include <gtest/gtest.h>

#include "editor/EditorGeometry.h"

namespace
{
using tovrin::editorGeometry::browserBounds;
using tovrin::editorGeometry::initialSize;

TEST (EditorGeometry, InitialSizeFromTheUserArea)
{
    struct Case
    {
        int w, h, expectedW, expectedH;
    };
    const Case cases[] = {
        { 1440, 875, 1152, 726 },
        { 1920, 1055, 1285, 813 },
        { 1600, 1000, 1280, 830 },
        { 1600, 1001, 1280, 801 },
        { 1440, 950, 1152, 788 }, // 0.83 × 950 = 788.5 → 788
        { 800, 500, 733, 463 },
        { 3840, 2160, 1285, 813 },
        { 1280, 1326, 1024, 813 },
        { 2240, 1250, 1285, 813 },
        { 1250, 470, 1000, 463 },
    };
    for (const auto& c : cases)
    {
        const auto size = initialSize (juce::Rectangle<int> (10, 20, c.w, c.h));
        EXPECT_EQ (size, juce::Point<int> (c.expectedW, c.expectedH)) << c.w << " x " << c.h;
    }
    EXPECT_EQ (initialSize (std::nullopt), juce::Point<int> (1285, 813));
}

TEST (EditorGeometry, BrowserLeavesTheGripStripButNeverVanishes)
{
    struct Case
    {
        int w, h, expectedW, expectedH;
    };
    const Case cases[] = {
        { 1152, 726, 1152, 708 },
        { 800, 20, 800, 2 },
        { 800, 19, 800, 1 },
        { 800, 18, 800, 1 },
        { 800, 10, 800, 1 },
        { 800, 1, 800, 1 },
        { 800, 0, 800, 1 },
        { 1, 1, 1, 1 }, // a host attaching the view at 1 × 1
        { 0, 0, 1, 1 },
        { -5, -5, 1, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (browserBounds (c.w, c.h), juce::Rectangle<int> (0, 0, c.expectedW, c.expectedH)) << c.w << " x " << c.h;
}
} // namespace

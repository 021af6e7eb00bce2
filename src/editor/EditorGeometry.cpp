#include "editor/EditorGeometry.h"

#include <cmath>

namespace tovrin::editorGeometry
{
namespace
{
// Round to nearest, a half to the even neighbour (the default floating-point rounding mode).
int roundHalfEven (double value)
{
    return (int) std::nearbyint (value);
}
} // namespace

juce::Point<int> initialSize (std::optional<juce::Rectangle<int>> primaryUserArea)
{
    if (! primaryUserArea.has_value())
        return { 1285, 813 };

    const auto w = primaryUserArea->getWidth();
    const auto h = primaryUserArea->getHeight();

    const auto width = juce::jmax (minWidth, juce::jmin (1285, roundHalfEven (0.8 * w)));

    const bool shortDisplay = h < 1001;
    const auto factor = shortDisplay ? 0.83 : 0.8;
    const auto cap = shortDisplay ? 1100 : 813;
    const auto height = juce::jmax (minHeight, juce::jmin (cap, roundHalfEven (factor * h)));

    return { width, height };
}

juce::Rectangle<int> browserBounds (int editorWidth, int editorHeight)
{
    // The browser's embedded X window takes these sizes as they stand, and X refuses a zero width or
    // height with an error that ends a host whose error handler is strict (hosts attach small first).
    return { 0, 0, juce::jmax (1, editorWidth), juce::jmax (1, editorHeight - gripStrip) };
}
} // namespace tovrin::editorGeometry

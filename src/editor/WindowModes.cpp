/*
 * Switches the editor window between its normal size and the maximized, compact and update-gate
 * sizes. Each mode records the size it replaced in the caller's state through references and gives
 * it back on leaving. Only the Window interface is used, so position changes go through the native
 * peer and are skipped while there is none.
 */
#include "editor/WindowModes.h"

#include "editor/EditorGeometry.h"

namespace tovrin::windowModes
{
namespace
{
// Guards each restore: a remembered size with a zero or negative side is not applied.
bool bothPositive (juce::Point<int> size)
{
    return size.x > 0 && size.y > 0;
}

// Leaving the compact window or the gate: the normal minimum, but the modes' smaller maximum.
void setLimitsForLeaving (Window& window)
{
    window.setResizeLimits (editorGeometry::minWidth, editorGeometry::minHeight, modeMaxWidth, modeMaxHeight);
}
} // namespace

std::optional<size_t> displayHoldingMost (const std::vector<DisplayAreas>& displays, juce::Rectangle<int> rect)
{
    std::optional<size_t> best;
    // Because the best area starts below zero, a display with no overlap can still win, so a
    // window lying off every display is sized to the last one. The 64-bit product keeps a large
    // width times height from overflowing int.
    juce::int64 bestArea = -1;

    for (size_t i = 0; i < displays.size(); ++i)
    {
        const auto overlap = displays[i].totalArea.getIntersection (rect);
        const auto area = (juce::int64) overlap.getWidth() * overlap.getHeight();

        // Example: a window 800 wide and of equal height on both sides, with 300 on one display
        // and 500 on the next, goes to the second display. With >= an equal overlap also goes to
        // the later display.
        if (area >= bestArea)
        {
            bestArea = area;
            best = i;
        }
    }
    return best;
}

juce::Rectangle<int> gateBoundsCentredOn (juce::Rectangle<int> userArea)
{
    // Example: for a user area at (0, 25) of size 1440x875, the centre is (720, 462), which puts
    // the 480x500 gate at (480, 212).
    const auto cx = userArea.getX() + userArea.getWidth() / 2;
    const auto cy = userArea.getY() + userArea.getHeight() / 2;
    return { cx - gateWidth / 2, cy - gateHeight / 2, gateWidth, gateHeight };
}

juce::Rectangle<int> boundsAtAnchor (juce::Point<int> rightTop, juce::Point<int> size)
{
    // Example: anchor (1500, 100) with size 400x460 gives x 1100, so the right edge stays at 1500.
    return { rightTop.x - size.x, rightTop.y, size.x, size.y };
}

void toggleMaximize (Window& window, MaximizeState state)
{
    if (state.isMaximized)
    {
        if (bothPositive (state.sizeBeforeMaximize))
            window.setSize (state.sizeBeforeMaximize);
        state.isMaximized = false;
        return;
    }

    state.sizeBeforeMaximize = window.getSize();

    const auto displays = window.getDisplays();
    // Only width and height change; the position and the resize limits stay as they are.
    if (const auto index = displayHoldingMost (displays, window.getScreenBounds()))
        window.setSize ({ displays[*index].userArea.getWidth(), displays[*index].userArea.getHeight() });

    state.isMaximized = true;
}

bool setDropsCompact (Window& window, CompactState state, bool compact)
{
    if (compact == state.isDropsCompact)
        return false;

    state.isDropsCompact = compact;

    if (compact)
    {
        state.sizeBeforeCompact = window.getSize();
        state.compactAnchorValid = false;

        if (const auto peer = window.getPeerBounds())
        {
            // The anchor is the peer's top-right corner. The compact window, and later the
            // restored one, are placed so that this corner stays where it was.
            state.compactAnchor = { peer->getRight(), peer->getY() };
            state.compactAnchorValid = true;
        }

        window.setResizeLimits (compactWidth, compactHeight, modeMaxWidth, modeMaxHeight);
        window.setSize ({ compactWidth, compactHeight });

        if (state.compactAnchorValid && window.getPeerBounds().has_value())
            window.setPeerBounds (boundsAtAnchor (state.compactAnchor, { compactWidth, compactHeight }));
    }
    else
    {
        // The normal minimum must be back before the old size is applied.
        setLimitsForLeaving (window);

        if (bothPositive (state.sizeBeforeCompact))
        {
            window.setSize (state.sizeBeforeCompact);

            if (state.compactAnchorValid && window.getPeerBounds().has_value())
                window.setPeerBounds (boundsAtAnchor (state.compactAnchor, state.sizeBeforeCompact));
        }

        state.compactAnchorValid = false;
    }

    return true;
}

void setUpdateGate (Window& window, GateState state, bool gated)
{
    if (gated == state.isUpdateGated)
        return;

    state.isUpdateGated = gated;

    if (gated)
    {
        state.sizeBeforeUpdateGate = window.getSize();
        window.setResizeLimits (gateWidth, gateHeight, modeMaxWidth, modeMaxHeight);
        window.setSize ({ gateWidth, gateHeight });

        // The gate is centred on the primary display's user area, not on the display the window
        // was on.
        if (window.getPeerBounds().has_value())
            if (const auto userArea = window.getPrimaryUserArea())
                window.setPeerBounds (gateBoundsCentredOn (*userArea));
    }
    else
    {
        setLimitsForLeaving (window);

        if (bothPositive (state.sizeBeforeUpdateGate))
            window.setSize (state.sizeBeforeUpdateGate);
    }
}
} // namespace tovrin::windowModes

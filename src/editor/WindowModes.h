#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

/** The page's three window sizes (maximize, compact drops panel, update gate): each remembers the
    editor's size on entry and gives it back on leaving. The switching is written against the small
    Window interface, so the editor supplies the real window and tests a recording one.
    Message thread only, like the editor it serves. */
namespace tovrin::windowModes
{
inline constexpr int compactWidth = 400, compactHeight = 460;
inline constexpr int gateWidth = 480, gateHeight = 500;
inline constexpr int modeMaxWidth = 1920, modeMaxHeight = 1200;

struct DisplayAreas
{
    juce::Rectangle<int> totalArea, userArea;
};

/** What the modes read and change of the editor's window. Sizes are logical pixels; the peer is the
    native window holding the editor (absent while the editor is not on screen). */
struct Window
{
    virtual ~Window() = default;
    virtual juce::Point<int> getSize() const = 0;
    /** New width and height at the current position, not passed through the resize limits. */
    virtual void setSize (juce::Point<int>) = 0;
    /** Also brings the current size within the new limits. */
    virtual void setResizeLimits (int minW, int minH, int maxW, int maxH) = 0;
    virtual juce::Rectangle<int> getScreenBounds() const = 0;
    virtual std::optional<juce::Rectangle<int>> getPeerBounds() const = 0;
    virtual void setPeerBounds (juce::Rectangle<int>) = 0;
    virtual std::vector<DisplayAreas> getDisplays() const = 0;
    virtual std::optional<juce::Rectangle<int>> getPrimaryUserArea() const = 0;
};

/** The display holding most of the rectangle: the largest intersection, a later display winning a
    tie; none only when there are no displays. */
std::optional<size_t> displayHoldingMost (const std::vector<DisplayAreas>& displays, juce::Rectangle<int> rect);

/** The gate's window: centred on the user area, halves rounded toward zero. */
juce::Rectangle<int> gateBoundsCentredOn (juce::Rectangle<int> userArea);

/** A peer of this size whose right edge and top sit at the anchor (right, top). */
juce::Rectangle<int> boundsAtAnchor (juce::Point<int> rightTop, juce::Point<int> size);

/** The editor's mode state, one reference per member it keeps. */
struct MaximizeState
{
    bool& isMaximized;
    juce::Point<int>& sizeBeforeMaximize;
};

struct CompactState
{
    bool& isDropsCompact;
    juce::Point<int>& sizeBeforeCompact;
    juce::Point<int>& compactAnchor;
    bool& compactAnchorValid;
};

struct GateState
{
    bool& isUpdateGated;
    juce::Point<int>& sizeBeforeUpdateGate;
};

void toggleMaximize (Window&, MaximizeState);

/** True when the request changed the mode (the page is told only then). */
bool setDropsCompact (Window&, CompactState, bool compact);

void setUpdateGate (Window&, GateState, bool gated);
} // namespace tovrin::windowModes

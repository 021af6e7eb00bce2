#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace tovrin::editorGeometry
{
inline constexpr int minWidth = 733, minHeight = 463, maxWidth = 3840, maxHeight = 2160;
inline constexpr int gripStrip = 18;

/** The window's first size for a primary display with this user area (none: 1285 × 813). */
juce::Point<int> initialSize (std::optional<juce::Rectangle<int>> primaryUserArea);

/** The browser's bounds inside an editor of this size: all but the bottom strip, never less than 1 × 1. */
juce::Rectangle<int> browserBounds (int editorWidth, int editorHeight);
} // namespace tovrin::editorGeometry

#pragma once

#include <cstdint>

namespace tovrin
{
/** The window's dark background, 0xRRGGBB: the editor's fill, the web view's own background and
    what it shows beyond the page's edges, so no other shade shows between them while the page
    loads or the window resizes. The offline page (resources/OfflinePage.html) sets its own
    background in its style sheet. */
inline constexpr std::uint32_t backgroundRgb = 0x191919;
} // namespace tovrin

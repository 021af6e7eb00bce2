#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX
#include <X11/Xlib.h>

namespace tovrin::platform::x11
{
/** The process's own connection to the X server, opened on first use and kept; null when there
    is no X display (a Wayland session, say). Message thread only. */
Display* connection();
} // namespace tovrin::platform::x11
#endif

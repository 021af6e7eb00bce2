/*
 * Opens the process's X connection on first call, keeps it, and closes it at static destruction
 * unless opening failed.
 */
#include "platform/X11Connection.h"

#if JUCE_LINUX
#include <memory>

namespace tovrin::platform::x11
{
Display* connection()
{
    struct Closer
    {
        void operator() (Display* d) const { XCloseDisplay (d); }
    };
    static std::unique_ptr<Display, Closer> display (XOpenDisplay (nullptr));
    return display.get();
}
} // namespace tovrin::platform::x11
#endif

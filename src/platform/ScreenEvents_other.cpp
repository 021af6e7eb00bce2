#include "platform/ScreenEvents.h"

#include <juce_core/juce_core.h>

#if ! JUCE_LINUX
namespace tovrin::platform::screenEvents
{
// No synthetic input on this platform: as on a display that accepts none, nothing is ever posted.
bool postMouseMove (double, double)
{
    return false;
}

bool postLeftClick (double, double)
{
    return false;
}

bool postKey (int)
{
    return false;
}

unsigned long platformKeyForMacKeyCode (int)
{
    return 0;
}
} // namespace tovrin::platform::screenEvents
#endif

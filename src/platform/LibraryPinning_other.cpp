#include "platform/LibraryPinning.h"

#include <juce_core/juce_core.h>

#if ! JUCE_LINUX
namespace tovrin::platform::libraryPinning
{
// Elsewhere the web view runs in a process of the system's own: nothing of it lives in the host
// to be unloaded.
void keepWebViewLibrariesLoaded()
{
}
} // namespace tovrin::platform::libraryPinning
#endif

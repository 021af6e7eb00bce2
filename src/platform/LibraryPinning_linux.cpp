#include "platform/LibraryPinning.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
#include <dlfcn.h>

namespace tovrin::platform::libraryPinning
{
void keepWebViewLibrariesLoaded()
{
    static bool pinned = false;
    if (pinned)
        return;
    pinned = true;

    // RTLD_NOLOAD only marks what is already loaded: a library JUCE did not open stays unloaded.
    // Each handle is kept on purpose; with RTLD_NODELETE a later dlclose would not unload anyway.
    const auto pin = [] (const char* name) { dlopen (name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE); };

    for (const auto* name : { "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libsoup-3.0.so",
                              "libwebkit2gtk-4.0.so", "libjavascriptcoregtk-4.0.so", "libsoup-2.4.so",
                              "libgtk-3.so", "libglib-2.0.so" })
        pin (name);
}
} // namespace tovrin::platform::libraryPinning
#endif

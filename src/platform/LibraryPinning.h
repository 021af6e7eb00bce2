#pragma once

namespace tovrin::platform::libraryPinning
{
/** Keeps the libraries the web view brings into the host (WebKit, GTK and GLib) loaded until the process ends.

    A host unloads a plug-in's module when its last instance goes, and JUCE then closes the web
    view's libraries with it. Threads those libraries started go on running in unmapped code and
    crash the host on its next insertion of the plug-in. Pinned libraries stay; a reinserted
    plug-in finds them as they were. Call once the web view exists (message thread); later calls
    do nothing. A no-op where the web view runs out of process. */
void keepWebViewLibrariesLoaded();
} // namespace tovrin::platform::libraryPinning

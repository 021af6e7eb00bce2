#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

/** The keyboard bridge: while the keyboard focus is inside the plug-in's view, the editing and
    navigation keys and the Command shortcuts go to the web view and never to the host.

    - macOS: a process-wide key monitor sees the application's key-downs before normal dispatch;
      keyRouting::route decides and keyMonitor::perform hands the key or the action to the view.
    - Linux: it only keeps state. The web view is a window of WebKit's own helper process embedded
      in ours; a click into the page gives that window the X input focus (the helper takes it), so
      the X server gives the page's keys straight to that process, where the focused field handles
      editing keys and shortcuts, and the host never sees them (the end-to-end "keys" scenario
      types into the page through the X server, under a window manager, to show it). install and uninstall keep
      the target and a stand-in monitor as on macOS, so the editor's life cycle is the same, but
      no key passes through this process and the key handler is never called.

    Process-wide: one monitor for all windows, aimed at the newest editor's browser. Message thread
    only. */
namespace tovrin::platform::webviewKeyboard
{
/** Aims the bridge at this browser; adds the monitor only when none is installed. */
void install (juce::WebBrowserComponent& browser);

/** Removes the monitor and clears the target, whichever editor calls it. */
void uninstall();
} // namespace tovrin::platform::webviewKeyboard

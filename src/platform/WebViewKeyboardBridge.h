#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

/** Routes editing and navigation keys and the Command shortcuts to the web view while the keyboard
    focus is inside the plug-in's view. Process-wide: one monitor for all windows, aimed at the
    newest editor's browser. Message thread only. */
namespace tovrin::webviewKeyboard
{
void install (juce::WebBrowserComponent& browser);
void uninstall();
} // namespace tovrin::webviewKeyboard

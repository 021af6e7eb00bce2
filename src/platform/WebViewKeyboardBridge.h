#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

/** Routes editing and navigation keys and the Command shortcuts to the web view while the keyboard
    focus is inside the plug-in's view. Process-wide: one monitor for all windows, aimed at the
    newest editor's browser. Message thread only. */
namespace tovrin::webviewKeyboard
{
/** Aims the bridge at this browser; adds the monitor only when none is installed. */
void install (juce::WebBrowserComponent& browser);

/** Removes the monitor and clears the target, whichever editor calls it. */
void uninstall();

/** The browser keys are routed to (null: the bridge is off), and whether the monitor is in. */
juce::WebBrowserComponent* currentTarget() noexcept;
bool isMonitorInstalled() noexcept;
} // namespace tovrin::webviewKeyboard

#pragma once

#include "platform/KeyRouting.h"

#include <juce_gui_extra/juce_gui_extra.h>

/** The windowing system's side of the keyboard bridge: a process-wide hook that sees the
    application's key-down events before normal dispatch, the focus as it stands, and the hand-over
    of a routed key or shortcut. Message thread only. */
namespace tovrin::platform::keyMonitor
{
/** Answers true to consume the event. */
using Handler = std::function<bool (const keyRouting::KeyEvent&)>;

/** The installed hook, or null when the system gave none. */
void* add (Handler);
void remove (void* monitor);

/** The focus around the browser's native view (no view when it has no window peer). */
keyRouting::Focus focusAround (juce::WebBrowserComponent&);

void perform (keyRouting::Action, const keyRouting::KeyEvent&, const keyRouting::Focus&);
} // namespace tovrin::platform::keyMonitor

#pragma once

/** Synthetic pointer and key input posted to the whole desktop, wherever the pointer and the focus
    are. Coordinates are global logical pixels; keys are macOS virtual key codes, which the page
    speaks. Each call answers whether it posted anything: nothing is posted without a display that
    accepts synthetic input (nor on a platform with no implementation), or for a key code with no
    counterpart here. Message thread only. */
namespace tovrin::platform::screenEvents
{
bool postMouseMove (double x, double y);

/** Left button down then up at the point, back to back. */
bool postLeftClick (double x, double y);

/** Key down then up, with no modifiers of its own. */
bool postKey (int macKeyCode);

/** The platform key for a macOS virtual key code (letters, digits, ANSI punctuation, return, tab,
    space, the delete keys, escape, arrows, home/end/page keys, F1-F20, keypad enter); 0 for none. */
unsigned long platformKeyForMacKeyCode (int macKeyCode);
} // namespace tovrin::platform::screenEvents

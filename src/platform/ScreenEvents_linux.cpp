#include "platform/ScreenEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
#include "platform/X11Connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cmath>
#include <map>

namespace tovrin::platform::screenEvents
{
namespace
{
// Under Wayland (no X display) or without the test extension nothing is ever posted.
Display* testDisplay()
{
    static Display* const display = [] {
        auto* d = x11::connection();
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        return d != nullptr && XTestQueryExtension (d, &eventBase, &errorBase, &major, &minor) ? d : nullptr;
    }();
    return display;
}

// The X server's coordinates are 16-bit; the page's numbers may be anything. Clamping before any
// conversion to int keeps huge values and NaN from overflowing one.
double withinServerRange (double v)
{
    return std::isfinite (v) ? juce::jlimit (-32768.0, 32767.0, v) : 0.0;
}

// The page's logical coordinates to the server's pixels.
juce::Point<int> toScreenPixels (double x, double y)
{
    const auto logical = juce::Point<float> ((float) withinServerRange (x), (float) withinServerRange (y));
    const auto physical = juce::Desktop::getInstance().getDisplays().logicalToPhysical (logical);
    return { (int) std::lround (withinServerRange (physical.x)), (int) std::lround (withinServerRange (physical.y)) };
}

bool movePointer (Display* display, double x, double y)
{
    const auto p = toScreenPixels (x, y);
    return XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime) != 0;
}

// A round trip rather than a flush: when a post returns, the server has applied it, so whatever the
// page asks next (or anyone reads back) sees the pointer where it was sent.
bool applied (Display* display, bool posted)
{
    XSync (display, False);
    return posted;
}
} // namespace

unsigned long platformKeyForMacKeyCode (int macKeyCode)
{
    static const std::map<int, unsigned long> keys {
        { 0x00, XK_a },
        { 0x0B, XK_b },
        { 0x08, XK_c },
        { 0x02, XK_d },
        { 0x0E, XK_e },
        { 0x03, XK_f },
        { 0x05, XK_g },
        { 0x04, XK_h },
        { 0x22, XK_i },
        { 0x26, XK_j },
        { 0x28, XK_k },
        { 0x25, XK_l },
        { 0x2E, XK_m },
        { 0x2D, XK_n },
        { 0x1F, XK_o },
        { 0x23, XK_p },
        { 0x0C, XK_q },
        { 0x0F, XK_r },
        { 0x01, XK_s },
        { 0x11, XK_t },
        { 0x20, XK_u },
        { 0x09, XK_v },
        { 0x0D, XK_w },
        { 0x07, XK_x },
        { 0x10, XK_y },
        { 0x06, XK_z },
        { 0x1D, XK_0 },
        { 0x12, XK_1 },
        { 0x13, XK_2 },
        { 0x14, XK_3 },
        { 0x15, XK_4 },
        { 0x17, XK_5 },
        { 0x16, XK_6 },
        { 0x1A, XK_7 },
        { 0x1C, XK_8 },
        { 0x19, XK_9 },
        { 0x18, XK_equal },
        { 0x1B, XK_minus },
        { 0x1E, XK_bracketright },
        { 0x21, XK_bracketleft },
        { 0x27, XK_apostrophe },
        { 0x29, XK_semicolon },
        { 0x2A, XK_backslash },
        { 0x2B, XK_comma },
        { 0x2C, XK_slash },
        { 0x2F, XK_period },
        { 0x32, XK_grave },
        { 0x24, XK_Return },
        { 0x30, XK_Tab },
        { 0x31, XK_space },
        { 0x33, XK_BackSpace },
        { 0x75, XK_Delete },
        { 0x35, XK_Escape },
        { 0x4C, XK_KP_Enter },
        { 0x7B, XK_Left },
        { 0x7C, XK_Right },
        { 0x7D, XK_Down },
        { 0x7E, XK_Up },
        { 0x73, XK_Home },
        { 0x77, XK_End },
        { 0x74, XK_Prior },
        { 0x79, XK_Next },
        { 0x7A, XK_F1 },
        { 0x78, XK_F2 },
        { 0x63, XK_F3 },
        { 0x76, XK_F4 },
        { 0x60, XK_F5 },
        { 0x61, XK_F6 },
        { 0x62, XK_F7 },
        { 0x64, XK_F8 },
        { 0x65, XK_F9 },
        { 0x6D, XK_F10 },
        { 0x67, XK_F11 },
        { 0x6F, XK_F12 },
        { 0x69, XK_F13 },
        { 0x6B, XK_F14 },
        { 0x71, XK_F15 },
        { 0x6A, XK_F16 },
        { 0x40, XK_F17 },
        { 0x4F, XK_F18 },
        { 0x50, XK_F19 },
        { 0x5A, XK_F20 },
    };

    const auto found = keys.find (macKeyCode);
    return found != keys.end() ? found->second : 0;
}

bool postMouseMove (double x, double y)
{
    auto* display = testDisplay();
    if (display == nullptr)
        return false;

    return applied (display, movePointer (display, x, y));
}

bool postLeftClick (double x, double y)
{
    auto* display = testDisplay();
    if (display == nullptr)
        return false;

    // X clicks where the pointer is, so the pointer goes to the point first.
    return applied (display, movePointer (display, x, y)
                                 && XTestFakeButtonEvent (display, 1, True, CurrentTime) != 0
                                 && XTestFakeButtonEvent (display, 1, False, CurrentTime) != 0);
}

bool postKey (int macKeyCode)
{
    auto* display = testDisplay();
    if (display == nullptr)
        return false;

    const auto keysym = platformKeyForMacKeyCode (macKeyCode);
    const auto keycode = keysym != 0 ? XKeysymToKeycode (display, (KeySym) keysym) : 0;
    if (keycode == 0)
        return false;

    return applied (display, XTestFakeKeyEvent (display, keycode, True, CurrentTime) != 0
                                 && XTestFakeKeyEvent (display, keycode, False, CurrentTime) != 0);
}
} // namespace tovrin::platform::screenEvents
#endif

// Guards the posting of synthetic input on X: the pointer really goes where asked, a click and a key
// reach the window under the pointer / with the focus, and the page's macOS key codes become the
// matching keys (a code with no counterpart posts nothing).
#include <gtest/gtest.h>

#include "helpers/X11Probe.h"
#include "platform/ScreenEvents.h"

#include <X11/keysym.h>

namespace
{
namespace se = tovrin::platform::screenEvents;

class ScreenEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (probe.display == nullptr)
            GTEST_SKIP() << "no X display";
    }

    X11Probe probe;
};

TEST (ScreenEventKeys, MacKeyCodesToKeys)
{
    struct Case
    {
        int mac;
        unsigned long key;
    };
    const Case cases[] = {
        { 0, XK_a }, { 6, XK_z }, { 8, XK_c }, { 29, XK_0 }, { 18, XK_1 }, { 25, XK_9 }, { 36, XK_Return }, { 48, XK_Tab }, { 49, XK_space }, { 51, XK_BackSpace }, { 117, XK_Delete }, { 53, XK_Escape }, { 123, XK_Left }, { 126, XK_Up }, { 115, XK_Home }, { 119, XK_End }, { 116, XK_Prior }, { 121, XK_Next }, { 122, XK_F1 }, { 96, XK_F5 }, { 111, XK_F12 }, { 90, XK_F20 }, { 24, XK_equal }, { 50, XK_grave }, { 42, XK_backslash }, { 76, XK_KP_Enter }, { 10, 0 }, { 54, 0 }, { 55, 0 }, { 127, 0 }, { 0xffff, 0 }, { -1, 0 }, // section key, modifiers, beyond the table
    };
    for (const auto& c : cases)
        EXPECT_EQ (se::platformKeyForMacKeyCode (c.mac), c.key) << c.mac;
}

TEST_F (ScreenEvents, ThePointerReallyMoves)
{
    const juce::Point<double> targets[] = { { 123.0, 456.0 }, { 0.0, 0.0 }, { 700.4, 10.6 } };
    for (const auto& t : targets)
    {
        ASSERT_TRUE (se::postMouseMove (t.x, t.y));
        EXPECT_EQ (probe.pointer(), t.roundToInt());
    }

    // Far outside the screen, or no number at all: posted, and the server keeps the pointer on it.
    EXPECT_TRUE (se::postMouseMove (1.0e12, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ (probe.pointer().y, 0);
}

TEST_F (ScreenEvents, AClickAndAKeyArriveAtATestWindow)
{
    const auto window = probe.openWindow (200, 150, 120, 80);

    ASSERT_TRUE (se::postLeftClick (230.0, 170.0));
    const auto clicks = probe.collect (window, { ButtonPress, ButtonRelease }, 2, 3000);
    ASSERT_EQ (clicks.size(), 2u);
    EXPECT_EQ (clicks[0].type, ButtonPress);
    EXPECT_EQ (clicks[1].type, ButtonRelease);
    EXPECT_EQ (clicks[0].xbutton.button, 1u);
    EXPECT_EQ (clicks[0].xbutton.x, 30);
    EXPECT_EQ (clicks[0].xbutton.y, 20);

    ASSERT_TRUE (se::postKey (0x0B)); // b
    const auto keys = probe.collect (window, { KeyPress, KeyRelease }, 2, 3000);
    ASSERT_EQ (keys.size(), 2u);
    EXPECT_EQ (keys[0].type, KeyPress);
    EXPECT_EQ (keys[1].type, KeyRelease);
    EXPECT_EQ (XLookupKeysym (const_cast<XKeyEvent*> (&keys[0].xkey), 0), (KeySym) XK_b);
    EXPECT_EQ (keys[0].xkey.state & (ShiftMask | ControlMask | Mod1Mask), 0u);

    EXPECT_FALSE (se::postKey (10)); // no counterpart here: nothing posted
    EXPECT_TRUE (probe.collect (window, { KeyPress, KeyRelease }, 1, 200).empty());

    XDestroyWindow (probe.display, window);
}
} // namespace

// Guards the page's reach beyond the window: external links open only for web, mail and telephone
// addresses, through the desktop's opener (a recording stand-in here, first on PATH) and with nothing
// in the address the opener's shell could act on; screen control asks the user and posts real pointer
// and key events only once the user has allowed it, answering alike either way.
#include "helpers/BridgeRig.h"
#include "helpers/RecordingOpener.h"
#include "helpers/TrustDialog.h"
#include "helpers/X11Probe.h"

#include "platform/AccessibilityTrust.h"
#include "platform/ScreenEvents.h"

#include <X11/keysym.h>

#include <set>

namespace
{
TEST (ScreenFunctions, OpenExternalRefusesWhatIsNotAnAddressText)
{
    RecordingOpener opener;
    BridgeRig rig;

    const juce::Array<juce::var> notText[] = {
        {},
        { juce::var (42) },
        { juce::var() },
        { juce::var (true) },
        { juce::var (juce::Array<juce::var> { "https://x.org" }) },
        { juce::var (new juce::DynamicObject()) },
    };
    for (const auto& args : notText)
        EXPECT_EQ (BridgeRig::json (rig.call ("tovrinOpenExternal", args)), "{\"ok\": false, \"error\": \"expected (url)\"}")
            << juce::JSON::toString (args, true);

    const char* unsafe[] = { "javascript:alert(1)", "file:///etc/passwd", "data:text/html,hi", "", " https://example.com",
                             "ftp://example.com", "httpx://example.com", "example", "https\xc2\xa0://example.com" };
    for (const auto* address : unsafe)
        EXPECT_EQ (BridgeRig::json (rig.call ("tovrinOpenExternal", { juce::String::fromUTF8 (address) })),
                   "{\"ok\": false, \"error\": \"unsafe scheme rejected\"}")
            << address;

    // Nothing refused reaches the opener: the one address launched afterwards is all it sees.
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinOpenExternal", { "https://example.com/done" })), "{\"ok\": true}");
    EXPECT_EQ (opener.opened (1), (std::multiset<juce::String> { "https://example.com/done" }));
}

TEST (ScreenFunctions, OpenExternalLaunchesWebMailAndTelephoneAddresses)
{
    RecordingOpener opener;
    BridgeRig rig;

    struct Case
    {
        const char* address;
        const char* opened;
    };
    const Case cases[] = {
        { "https://example.com/a?b=c", "https://example.com/a?b=c" },
        { "HTTPS://Example.com/Path", "HTTPS://Example.com/Path" },
        { "http://example.com", "http://example.com" },
        { "Mailto:someone@example.com", "Mailto:someone@example.com" },
        { "TEL:+15551234567", "TEL:+15551234567" },
        { "http", "http" },
        { "MAILTO", "MAILTO" },
        { "https://example.com/a b", "https://example.com/a%20b" },
    };

    std::multiset<juce::String> expected;
    for (const auto& c : cases)
    {
        EXPECT_EQ (BridgeRig::json (rig.call ("tovrinOpenExternal", { juce::var (c.address), juce::var ("ignored") })), "{\"ok\": true}") << c.address;
        expected.insert (c.opened);
    }
    EXPECT_EQ (opener.opened (expected.size()), expected);
}

TEST (ScreenFunctions, OpenExternalGivesTheShellNothingToRun)
{
    RecordingOpener opener;
    BridgeRig rig;
    const auto marker = opener.folder.getChildFile ("ran");
    const auto m = marker.getFullPathName();

    const juce::String attacks[] = {
        "https://example.com/$(touch " + m + ")",
        "https://example.com/`touch " + m + "`",
        "https://example.com/\"; touch " + m + "; echo \"",
        "https://example.com/\\\"$(touch " + m + ")",
    };
    for (const auto& address : attacks)
        EXPECT_EQ (BridgeRig::json (rig.call ("tovrinOpenExternal", { address })), "{\"ok\": true}");

    const auto opened = opener.opened (std::size (attacks));
    EXPECT_EQ (opened.size(), std::size (attacks));
    for (const auto& address : opened)
    {
        EXPECT_TRUE (address.startsWith ("https://example.com/")) << address;
        EXPECT_FALSE (address.containsAnyOf ("$`\"\\ ")) << address;
    }
    EXPECT_EQ (opened.count ("https://example.com/%24(touch%20" + m + ")"), 1u);
    EXPECT_FALSE (marker.exists());
}

class ScreenControl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (probe.display == nullptr)
            GTEST_SKIP() << "no X display";
    }

    ScopedTestHome home;
    X11Probe probe;
    BridgeRig rig;
};

TEST_F (ScreenControl, PostsNothingUntilTheUserAllowsIt)
{
    tovrin::platform::screenEvents::postMouseMove (50.0, 60.0);
    ASSERT_EQ (probe.pointer(), juce::Point<int> (50, 60));
    const auto window = probe.openWindow (300, 300, 100, 100);

    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinScreenControlMove", { 400.0, 500.0 })), "{\"ok\": true}");
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinScreenControlClick", { 310.0, 310.0 })), "{\"ok\": true}");
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinScreenControlKey", { 11 })), "{\"ok\": true}");
    EXPECT_EQ (probe.pointer(), juce::Point<int> (50, 60));
    EXPECT_TRUE (probe.collect (window, { ButtonPress, KeyPress }, 1, 300).empty());

    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinScreenControlCheck")), "{\"trusted\": false}");
    ASSERT_TRUE (TrustDialog::answer ("Allow"));
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinScreenControlCheck")), "{\"trusted\": true}");

    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinScreenControlClick", { 310.0, 320.0 })), "{\"ok\": true}");
    const auto clicks = probe.collect (window, { ButtonPress, ButtonRelease }, 2, 3000);
    ASSERT_EQ (clicks.size(), 2u);
    EXPECT_EQ (clicks[0].type, ButtonPress);
    EXPECT_EQ (clicks[1].type, ButtonRelease);
    EXPECT_EQ (juce::Point<int> (clicks[0].xbutton.x, clicks[0].xbutton.y), juce::Point<int> (10, 20));

    XDestroyWindow (probe.display, window);
}

TEST_F (ScreenControl, ArgumentsByPositionWithDefaults)
{
    tovrin::platform::accessibilityTrust::grant();

    rig.call ("tovrinScreenControlMove", { 321.0 });
    EXPECT_EQ (probe.pointer(), juce::Point<int> (321, 0));
    rig.call ("tovrinScreenControlMove", { juce::var ("77"), 88 });
    EXPECT_EQ (probe.pointer(), juce::Point<int> (77, 88));
    rig.call ("tovrinScreenControlMove");
    EXPECT_EQ (probe.pointer(), juce::Point<int> (0, 0));

    rig.call ("tovrinScreenControlMove", { 500.0, 500.0 });
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinScreenControlClick")), "{\"ok\": true}");
    EXPECT_EQ (probe.pointer(), juce::Point<int> (0, 0)) << "a click with no arguments lands at the top-left corner";
}

TEST_F (ScreenControl, KeyTakesTheLowSixteenBits)
{
    tovrin::platform::accessibilityTrust::grant();
    const auto window = probe.openWindow (300, 300, 100, 100);

    struct Case
    {
        juce::var code;
        KeySym expected;
    };
    const Case cases[] = {
        { 65536 + 11, XK_b },     // the bits above 16 are dropped
        { "not a number", XK_a }, // converts to key code 0
        { juce::var(), XK_a },
        { 36, XK_Return },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (BridgeRig::json (rig.call ("tovrinScreenControlKey", { c.code })), "{\"ok\": true}");
        const auto keys = probe.collect (window, { KeyPress, KeyRelease }, 2, 3000);
        ASSERT_EQ (keys.size(), 2u) << juce::JSON::toString (c.code);
        EXPECT_EQ (XLookupKeysym (const_cast<XKeyEvent*> (&keys[0].xkey), 0), c.expected);
    }

    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinScreenControlKey", { 10 })), "{\"ok\": true}") << "no counterpart: posts nothing";
    EXPECT_TRUE (probe.collect (window, { KeyPress }, 1, 200).empty());

    XDestroyWindow (probe.display, window);
}
} // namespace

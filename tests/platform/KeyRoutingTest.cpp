// Guards the keyboard bridge's decision: the 13 editing and navigation keys and the Command
// shortcuts are routed only when the focus is the plug-in's view or inside it, in the plug-in's
// window; everything else (other shortcuts, plain letters, a host's focus, another window) passes on.
#include <gtest/gtest.h>

#include "platform/KeyRouting.h"

#include <map>

namespace
{
namespace kr = tovrin::platform::keyRouting;
using A = kr::Action;

// A window holding a host view with two children: the plug-in's view (with the web view's text
// field inside it) and a host view of its own.
int window, otherWindow, hostRoot, pluginView, textField, hostView, notAView;

kr::Focus focusOn (const void* responder, bool isView = true)
{
    static const std::map<const void*, const void*> parents { { &textField, &pluginView }, { &pluginView, &hostRoot }, { &hostView, &hostRoot } };
    kr::Focus f;
    f.view = &pluginView;
    f.viewWindow = &window;
    f.firstResponder = responder;
    f.firstResponderIsView = isView;
    f.superview = [] (const void* v) -> const void* {
        const auto found = parents.find (v);
        return found != parents.end() ? found->second : nullptr;
    };
    return f;
}

kr::KeyEvent key (int code, juce::uint32 flags = 0, const char* chars = "", const void* inWindow = &window)
{
    return { code, flags, juce::String::fromUTF8 (chars), inWindow };
}

constexpr auto cmd = kr::commandFlag;
constexpr auto shift = kr::shiftFlag;
constexpr auto option = kr::optionFlag;

TEST (KeyRouting, KeysAndShortcutsWithTheFocusInsideThePluginView)
{
    struct Case
    {
        kr::KeyEvent event;
        A expected;
        const char* what;
    };
    const Case cases[] = {
        { key (36), A::keyDown, "Return" },
        { key (48, shift), A::keyDown, "Shift+Tab" },
        { key (123, cmd, "\xef\x9c\x82"), A::keyDown, "Command+Left" },
        { key (51), A::keyDown, "Delete" },
        { key (76), A::keyDown, "keypad Enter" },
        { key (117, option), A::keyDown, "Option+Forward Delete" },
        { key (0, cmd, "a"), A::keyDown, "Command+A" },
        { key (8, cmd, "c"), A::copy, "Command+C" },
        { key (8, cmd | option, "c"), A::copy, "Command+Option+C" },
        { key (8, cmd | shift, "C"), A::copy, "Command+Shift+C" },
        { key (9, cmd, "v"), A::paste, "Command+V" },
        { key (7, cmd, "x"), A::cut, "Command+X" },
        { key (6, cmd, "z"), A::undo, "Command+Z" },
        { key (6, cmd | shift, "Z"), A::redo, "Command+Shift+Z" },
        { key (16, cmd, "y"), A::redo, "Command+Y" },
        { key (12, cmd, "q"), A::passOn, "Command+Q" },
        { key (13, cmd, "w"), A::passOn, "Command+W" },
        { key (1, cmd, "s"), A::passOn, "Command+S" },
        { key (8, 0, "c"), A::passOn, "a plain letter" },
        { key (8, shift, "C"), A::passOn, "Shift+C" },
        { key (8, cmd, ""), A::passOn, "Command with no characters" },
        { key (8, cmd, "\xc3\xa7"), A::passOn, "Command with a non-ASCII character" },
        { key (122), A::passOn, "F1" },
    };

    for (const auto* responder : { (const void*) &textField, (const void*) &pluginView })
        for (const auto& c : cases)
            EXPECT_EQ (kr::route (c.event, focusOn (responder)), c.expected) << c.what;
}

TEST (KeyRouting, FocusOutsideThePluginViewOrAnotherWindowPassesOn)
{
    const kr::KeyEvent routable[] = { key (36), key (8, cmd, "c") };
    for (const auto& event : routable)
    {
        EXPECT_EQ (kr::route (event, focusOn (&hostView)), A::passOn) << "a host view has the focus";
        EXPECT_EQ (kr::route (event, focusOn (&hostRoot)), A::passOn) << "the host's root has the focus";
        EXPECT_EQ (kr::route (event, focusOn (nullptr)), A::passOn) << "no first responder";
        EXPECT_EQ (kr::route (event, focusOn (&notAView, false)), A::passOn) << "a responder that is no view";

        auto elsewhere = event;
        elsewhere.window = &otherWindow;
        EXPECT_EQ (kr::route (elsewhere, focusOn (&textField)), A::passOn) << "another window's key";
        elsewhere.window = nullptr;
        EXPECT_EQ (kr::route (elsewhere, focusOn (&textField)), A::passOn) << "a key with no window";

        auto noPeer = focusOn (&textField);
        noPeer.view = nullptr;
        EXPECT_EQ (kr::route (event, noPeer), A::passOn) << "no window peer";
    }
}

TEST (KeyRouting, ExactlyThirteenRoutedKeyCodes)
{
    std::vector<int> routed;
    for (int code = 0; code < 0x10000; ++code)
        if (kr::isRoutedKeyCode (code))
            routed.push_back (code);
    EXPECT_EQ (routed, (std::vector<int> { 36, 48, 51, 76, 115, 116, 117, 119, 121, 123, 124, 125, 126 }));
}
} // namespace

namespace
{
struct Registry
{
    int* target = nullptr;
    void* monitor = nullptr;
    int adds = 0, removes = 0;
    int token = 0;
    bool systemGivesNone = false;

    void install (int& editorsBrowser)
    {
        kr::aim (target, monitor, editorsBrowser, [this]() -> void* { ++adds; return systemGivesNone ? nullptr : &token; });
    }
    void uninstall()
    {
        kr::turnOff (target, monitor, [this] (void* m) { EXPECT_EQ (m, &token); ++removes; });
    }
};

TEST (KeyRouting, TheNewestWindowGetsTheKeysAndClosingEitherTurnsTheBridgeOff)
{
    Registry r;
    int firstBrowser = 0, secondBrowser = 0;
    r.install (firstBrowser);
    r.install (secondBrowser);
    EXPECT_EQ (r.target, &secondBrowser);
    EXPECT_EQ (r.adds, 1) << "one monitor for the whole process";

    // Every editor's destructor runs the same uninstall, whichever window closes first.
    r.uninstall();
    EXPECT_EQ (r.target, nullptr);
    EXPECT_EQ (r.monitor, nullptr);
    EXPECT_EQ (r.removes, 1);

    r.uninstall();
    EXPECT_EQ (r.removes, 1);

    int thirdBrowser = 0;
    r.install (thirdBrowser);
    EXPECT_EQ (r.target, &thirdBrowser);
    EXPECT_EQ (r.adds, 2);
}

TEST (KeyRouting, AMonitorTheSystemRefusedIsTriedAgainOnTheNextInstall)
{
    Registry r;
    int browser = 0;
    r.systemGivesNone = true;
    r.install (browser);
    EXPECT_EQ (r.monitor, nullptr);
    EXPECT_EQ (r.target, &browser);

    r.systemGivesNone = false;
    r.install (browser);
    EXPECT_EQ (r.monitor, &r.token);
    EXPECT_EQ (r.adds, 2);
}
} // namespace

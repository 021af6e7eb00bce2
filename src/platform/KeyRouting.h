#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The keyboard bridge's decision for one key-down event, free of any windowing system: the event
    and the views are opaque handles, and the focus chain is walked through a parent function. */
namespace tovrin::platform::keyRouting
{
inline constexpr juce::uint32 shiftFlag = 1u << 17;
inline constexpr juce::uint32 optionFlag = 1u << 19;
inline constexpr juce::uint32 commandFlag = 1u << 20;

enum class Action
{
    passOn,  // normal dispatch (and the host) sees the event
    keyDown, // the focused view gets the event as it is
    copy,
    paste,
    cut,
    undo,
    redo
};

struct KeyEvent
{
    int keyCode = 0; // macOS virtual key code
    juce::uint32 modifierFlags = 0;
    juce::String charactersIgnoringModifiers;
    const void* window = nullptr;
};

/** The bridge's target as the windowing system shows it at the moment of the event. */
struct Focus
{
    const void* view = nullptr;       // the plug-in's native view; null without a window peer
    const void* viewWindow = nullptr; // the window holding it
    const void* firstResponder = nullptr;
    bool firstResponderIsView = false; // a view, not some other kind of responder
    std::function<const void*(const void*)> superview;
};

/** True for the 13 editing and navigation keys that go to the focused view whatever the modifiers. */
bool isRoutedKeyCode (int keyCode);

/** What to do with a key-down event: routed only when the focus is the plug-in's view or inside it. */
Action route (const KeyEvent&, const Focus&);

/** The bridge's process-wide pair, one target and at most one monitor. Aiming points it at the
    newest target and adds a monitor only when none is in (addMonitor may give none: the next aim
    tries again); turning off removes the monitor and clears the target, whoever asks. */
template <typename Target, typename AddMonitor>
void aim (Target*& target, void*& monitor, Target& newTarget, AddMonitor&& addMonitor)
{
    target = &newTarget;
    if (monitor == nullptr)
        monitor = addMonitor();
}

template <typename Target, typename RemoveMonitor>
void turnOff (Target*& target, void*& monitor, RemoveMonitor&& removeMonitor)
{
    if (monitor != nullptr)
    {
        removeMonitor (monitor);
        monitor = nullptr;
    }
    target = nullptr;
}
} // namespace tovrin::platform::keyRouting

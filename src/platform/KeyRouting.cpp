#include "platform/KeyRouting.h"

namespace tovrin::platform::keyRouting
{
namespace
{
bool focusIsInsideView (const Focus& focus)
{
    if (focus.firstResponder == nullptr || ! focus.firstResponderIsView)
        return false;

    for (auto* v = focus.firstResponder; v != nullptr; v = focus.superview != nullptr ? focus.superview (v) : nullptr)
        if (v == focus.view)
            return true;
    return false;
}
} // namespace

bool isRoutedKeyCode (int keyCode)
{
    switch (keyCode)
    {
        case 36:  // Return
        case 48:  // Tab
        case 51:  // Delete (backspace)
        case 76:  // keypad Enter
        case 115: // Home
        case 116: // Page Up
        case 117: // Forward Delete
        case 119: // End
        case 121: // Page Down
        case 123: // Left
        case 124: // Right
        case 125: // Down
        case 126: // Up
            return true;
        default:
            return false;
    }
}

Action route (const KeyEvent& event, const Focus& focus)
{
    if (focus.view == nullptr || event.window == nullptr || event.window != focus.viewWindow)
        return Action::passOn;

    if (! focusIsInsideView (focus))
        return Action::passOn;

    if (isRoutedKeyCode (event.keyCode))
        return Action::keyDown;

    if ((event.modifierFlags & commandFlag) == 0 || event.charactersIgnoringModifiers.isEmpty())
        return Action::passOn;

    auto c = event.charactersIgnoringModifiers[0];
    if (c >= 'A' && c <= 'Z')
        c = c - 'A' + 'a';

    switch (c)
    {
        case 'a': return Action::keyDown;
        case 'c': return Action::copy;
        case 'v': return Action::paste;
        case 'x': return Action::cut;
        case 'z': return (event.modifierFlags & shiftFlag) != 0 ? Action::redo : Action::undo;
        case 'y': return Action::redo;
        default: return Action::passOn;
    }
}
} // namespace tovrin::platform::keyRouting

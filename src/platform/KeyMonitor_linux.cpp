#include "platform/KeyMonitor.h"

#if JUCE_LINUX
namespace tovrin::platform::keyMonitor
{
// No key of the page passes through this process (see WebViewKeyboardBridge.h): the monitor is only
// a token that marks the bridge as on, and the handler, never called, is not kept.
void* add (Handler)
{
    static char token;
    return &token;
}

void remove (void*)
{
}

keyRouting::Focus focusAround (juce::WebBrowserComponent& browser)
{
    keyRouting::Focus focus;
    if (auto* peer = browser.getPeer())
    {
        focus.view = peer->getNativeHandle();
        focus.viewWindow = focus.view;
    }
    // Our own process never holds the page's focus: nothing below the view is a first responder.
    return focus;
}

void perform (keyRouting::Action, const keyRouting::KeyEvent&, const keyRouting::Focus&)
{
}
} // namespace tovrin::platform::keyMonitor
#endif

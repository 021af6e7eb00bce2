#include "platform/KeyMonitor.h"

#if JUCE_LINUX
namespace tovrin::keyMonitor
{
// Here the web view is a window of WebKit's own process, embedded in ours: the X server hands the
// page's keys straight to that process, where the focused element already gets editing keys and
// shortcuts, and the host never sees them. So the hook is held (install once, retarget, remove
// behave as everywhere) but no event of this process is ever routed through it.
namespace
{
struct Hook
{
    Handler handler;
};
} // namespace

void* add (Handler handler)
{
    return new Hook { std::move (handler) };
}

void remove (void* monitor)
{
    delete static_cast<Hook*> (monitor);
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
} // namespace tovrin::keyMonitor
#endif

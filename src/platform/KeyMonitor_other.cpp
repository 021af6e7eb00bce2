#include "platform/KeyMonitor.h"

#if ! JUCE_LINUX
namespace tovrin::platform::keyMonitor
{
// No key monitor on this platform: the system gives no hook, so the bridge stays off and every key
// takes the host's normal way.
void* add (Handler)
{
    return nullptr;
}

void remove (void*)
{
}

keyRouting::Focus focusAround (juce::WebBrowserComponent&)
{
    return {};
}

void perform (keyRouting::Action, const keyRouting::KeyEvent&, const keyRouting::Focus&)
{
}
} // namespace tovrin::platform::keyMonitor
#endif

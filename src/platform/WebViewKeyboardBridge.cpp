#include "platform/WebViewKeyboardBridge.h"

#include "platform/KeyMonitor.h"

namespace tovrin::platform::webviewKeyboard
{
namespace
{
// One pair for the whole process, shared by every editor of every plug-in instance in it; touched
// only on the message thread.
juce::WebBrowserComponent* juceWebView_ = nullptr;
void* monitor_ = nullptr;

bool handleKeyDown (const keyRouting::KeyEvent& event)
{
    if (juceWebView_ == nullptr)
        return false;

    const auto focus = keyMonitor::focusAround (*juceWebView_);
    const auto action = keyRouting::route (event, focus);
    if (action == keyRouting::Action::passOn)
        return false;

    keyMonitor::perform (action, event, focus);
    return true;
}
} // namespace

void install (juce::WebBrowserComponent& browser)
{
    keyRouting::aim (juceWebView_, monitor_, browser, [] { return keyMonitor::add (handleKeyDown); });
}

void uninstall()
{
    keyRouting::turnOff (juceWebView_, monitor_, keyMonitor::remove);
}
} // namespace tovrin::platform::webviewKeyboard

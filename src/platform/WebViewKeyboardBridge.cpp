#include "platform/WebViewKeyboardBridge.h"

namespace tovrin::webviewKeyboard
{
// This platform's web view receives its keys through its own embedded window; nothing to route yet.
void install (juce::WebBrowserComponent&)
{
}

void uninstall()
{
}
} // namespace tovrin::webviewKeyboard

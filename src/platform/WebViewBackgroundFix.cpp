#include "platform/WebViewBackgroundFix.h"

namespace tovrin::webviewBackground
{
bool install (juce::WebBrowserComponent& browser)
{
    return browser.getPeer() != nullptr;
}
} // namespace tovrin::webviewBackground

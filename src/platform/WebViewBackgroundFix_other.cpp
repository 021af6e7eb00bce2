#include "platform/WebViewBackgroundFix.h"

#if ! JUCE_LINUX
namespace tovrin::platform::webviewBackground
{
// No fix on this platform: the web view is never found, so the editor's attempts end unanswered and the
// web view keeps its own background.
bool install (juce::WebBrowserComponent&)
{
    return false;
}

bool installUnder (juce::ComponentPeer*)
{
    return false;
}
} // namespace tovrin::platform::webviewBackground
#endif

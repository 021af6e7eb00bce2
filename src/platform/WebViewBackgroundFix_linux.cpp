#include "platform/WebViewBackgroundFix.h"

#include "base/BackgroundColour.h"
#if JUCE_LINUX
#include "platform/ViewSearch.h"
#include "platform/X11Connection.h"

#include <X11/Xatom.h>

#include <vector>

namespace tovrin::platform::webviewBackground
{
namespace
{
// The editor's fill, in a 24-bit TrueColor pixel.
constexpr unsigned long underPagePixel = tovrin::backgroundRgb;

std::vector<Window> childrenOf (Display* display, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        // In the server's order (bottom to top of the stack).
        result.assign (children, children + count);
        XFree (children);
    }
    return result;
}

// The web view is WebKit's window, embedded under our window peer: a window below the peer that
// announces itself as an embedded client. The peer announces the same of itself (for hosts that
// embed it), so the search starts at its children.
bool isEmbeddedWebView (Display* display, Window window)
{
    const auto xembedInfo = XInternAtom (display, "_XEMBED_INFO", True);
    if (xembedInfo == None)
        return false;

    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    const auto status = XGetWindowProperty (display, window, xembedInfo, 0, 2, False, AnyPropertyType,
                                            &type, &format, &items, &remaining, &data);
    if (data != nullptr)
        XFree (data);
    return status == Success && type != None;
}

Window findWebView (Display* display, Window peer)
{
    for (const auto child : childrenOf (display, peer))
        if (const auto found = viewSearch::findFirst<Window> (
                child,
                [display] (Window w) { return isEmbeddedWebView (display, w); },
                [display] (Window w) { return childrenOf (display, w); });
            found != 0)
            return found;
    return 0;
}
} // namespace

bool install (juce::WebBrowserComponent& browser)
{
    return installUnder (browser.getPeer());
}

bool installUnder (juce::ComponentPeer* peer)
{
    auto* display = x11::connection();
    if (peer == nullptr || display == nullptr)
        return false;

    const auto webView = findWebView (display, (Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()));
    if (webView == 0)
        return false;

    // What the server shows of the web view before and beyond the page's own drawing. A round
    // trip, so the server has applied it when this returns.
    XSetWindowBackground (display, webView, underPagePixel);
    XSync (display, False);
    return true;
}
} // namespace tovrin::platform::webviewBackground
#endif

// Guards the web view's background fix on X: the search goes depth-first in pre-order, it finds the
// embedded web view window under the plug-in's window peer (nothing without a peer or before the web
// view is there), and the web view then shows the editor's dark colour where the page draws nothing.
#include <gtest/gtest.h>
#include "helpers/MessagePump.h"

#include "platform/ViewSearch.h"
#include "platform/WebViewBackgroundFix.h"

#include "helpers/X11Probe.h"

#include <X11/Xatom.h>

#include <map>
#include <set>

namespace
{
TEST (ViewSearch, DepthFirstPreOrder)
{
    // 1 ─┬─ 2 ─── 4*
    //    └─ 3*
    const std::map<int, std::vector<int>> tree { { 1, { 2, 3 } }, { 2, { 4 } }, { 3, {} }, { 4, {} } };
    // Unknown nodes get an empty child list, so leaves and absent nodes both end the descent.
    const auto children = [&] (int n) { return tree.count (n) != 0 ? tree.at (n) : std::vector<int>(); };
    const auto search = [&] (int root, std::set<int> wanted) {
        return tovrin::platform::viewSearch::findFirst<int> (
            root, [&] (int n) { return wanted.count (n) != 0; }, children);
    };

    // The search visits 1, 2, 4 before 3, so 4 is returned even though 3 sits higher in the tree.
    EXPECT_EQ (search (1, { 3, 4 }), 4) << "a deeper view of an earlier branch wins";
    EXPECT_EQ (search (1, { 2, 4 }), 2) << "a parent before its children";
    // The root is tested before any child.
    EXPECT_EQ (search (1, { 1, 4 }), 1);
    // A miss returns 0, the same value used for "no node".
    EXPECT_EQ (search (1, {}), 0);
    // A root of 0 gives 0 even though 0 is wanted, so it cannot be told apart from a miss.
    EXPECT_EQ (search (0, { 0 }), 0) << "no root, nothing found";
}

class WebViewBackgroundFix : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (probe.display == nullptr)
            GTEST_SKIP() << "no X display";

        window.setBounds (100, 100, 300, 200);
        window.addToDesktop (0);
        window.setVisible (true);
        // Pumping lets the desktop peer and its native window come into being before the handle is
        // read.
        testpump::pumpFor (50);
        ASSERT_NE (window.getPeer(), nullptr);
        // The peer's native handle is the X window id; it goes through a pointer-sized integer to
        // become a Window.
        peerWindow = (Window) reinterpret_cast<juce::pointer_sized_uint> (window.getPeer()->getNativeHandle());
    }

    void TearDown() override
    {
        window.removeFromDesktop();
    }

    // Makes a mapped 100x80 white child at x; only embedded children carry the _XEMBED_INFO
    // property, which is what sets the web view apart from the decoy.
    Window child (Window parent, bool embedded, int x = 0)
    {
        const auto w = XCreateSimpleWindow (probe.display, parent, x, 0, 100, 80, 0, 0, WhitePixel (probe.display, DefaultScreen (probe.display)));
        if (embedded)
        {
            const long info[2] = { 0, 1 };
            const auto atom = XInternAtom (probe.display, "_XEMBED_INFO", False);
            XChangeProperty (probe.display, w, atom, atom, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (info), 2);
        }
        XMapWindow (probe.display, w);
        // Syncing makes the window and its property exist on the server before the search queries
        // them.
        XSync (probe.display, False);
        return w;
    }

    unsigned long pixelAt (Window w)
    {
        // Clearing repaints the window with its background, so the pixel read at (5,5) is that
        // colour.
        XClearWindow (probe.display, w);
        XSync (probe.display, False);
        auto* image = XGetImage (probe.display, w, 5, 5, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0xdeadbeef;
        const auto pixel = XGetPixel (image, 0, 0) & 0xffffff;
        XDestroyImage (image);
        return pixel;
    }

    X11Probe probe;
    juce::Component window;
    Window peerWindow = 0;
};

TEST_F (WebViewBackgroundFix, FindsTheEmbeddedWebViewUnderThePeer)
{
    EXPECT_FALSE (tovrin::platform::webviewBackground::installUnder (nullptr));
    EXPECT_FALSE (tovrin::platform::webviewBackground::installUnder (window.getPeer())) << "no web view yet";

    const auto host = child (peerWindow, false);
    // The host is widened so the decoy at x=150 fits inside it.
    XResizeWindow (probe.display, host, 300, 100);
    const auto decoy = child (host, false, 150);
    const auto webView = child (host, true);
    ASSERT_EQ (pixelAt (webView), 0xffffffu);

    EXPECT_TRUE (tovrin::platform::webviewBackground::installUnder (window.getPeer()));
    EXPECT_EQ (pixelAt (webView), 0x191919u);
    // The decoy lacks the embed property, so it keeps its white background.
    EXPECT_EQ (pixelAt (decoy), 0xffffffu);

    EXPECT_TRUE (tovrin::platform::webviewBackground::installUnder (window.getPeer())) << "again: the same values";
    EXPECT_EQ (pixelAt (webView), 0x191919u);
}
} // namespace

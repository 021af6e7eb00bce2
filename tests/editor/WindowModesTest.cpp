// Guards the page's window sizes: what each mode sets on entry and gives back on leaving, the peer's
// anchor and centring, the display maximize picks, and the limits that stay at 1920 × 1200 once the
// compact window or the gate has been used. A recording window stands in for the editor's.
#include <gtest/gtest.h>

#include "editor/WindowModes.h"

namespace
{
namespace wm = tovrin::windowModes;
using Rect = juce::Rectangle<int>;
using Size = juce::Point<int>;

struct Limits
{
    int minW, minH, maxW, maxH;
    bool operator== (const Limits& o) const { return minW == o.minW && minH == o.minH && maxW == o.maxW && maxH == o.maxH; }
};

// Behaves like an editor in a window: the peer follows the editor's size, limits clamp the size.
struct RecordingWindow final : wm::Window
{
    Size size { 1285, 813 };
    std::optional<Rect> peer = Rect (300, 100, 1285, 813);
    Limits limits { 733, 463, 3840, 2160 };
    std::vector<wm::DisplayAreas> displays { { Rect (0, 0, 1920, 1080), Rect (0, 25, 1920, 1055) } };
    std::optional<Rect> primaryUserArea = Rect (0, 25, 1920, 1055);
    int peerMoves = 0;

    Size getSize() const override { return size; }

    void setSize (Size s) override
    {
        size = s;
        if (peer)
            peer = peer->withSize (s.x, s.y);
    }

    void setResizeLimits (int minW, int minH, int maxW, int maxH) override
    {
        limits = { minW, minH, maxW, maxH };
        setSize ({ juce::jlimit (minW, maxW, size.x), juce::jlimit (minH, maxH, size.y) });
    }

    Rect getScreenBounds() const override { return peer ? *peer : Rect (0, 0, size.x, size.y); }
    std::optional<Rect> getPeerBounds() const override { return peer; }

    void setPeerBounds (Rect r) override
    {
        ++peerMoves;
        peer = r;
        size = { r.getWidth(), r.getHeight() };
    }

    std::vector<wm::DisplayAreas> getDisplays() const override { return displays; }
    std::optional<Rect> getPrimaryUserArea() const override { return primaryUserArea; }
};

struct Modes
{
    bool isMaximized = false;
    Size sizeBeforeMaximize;
    bool isDropsCompact = false;
    Size sizeBeforeCompact;
    Size compactAnchor;
    bool compactAnchorValid = false;
    bool isUpdateGated = false;
    Size sizeBeforeUpdateGate;

    void maximize (wm::Window& w) { wm::toggleMaximize (w, { isMaximized, sizeBeforeMaximize }); }
    bool compact (wm::Window& w, bool on) { return wm::setDropsCompact (w, { isDropsCompact, sizeBeforeCompact, compactAnchor, compactAnchorValid }, on); }
    void gate (wm::Window& w, bool on) { wm::setUpdateGate (w, { isUpdateGated, sizeBeforeUpdateGate }, on); }
};

TEST (WindowModes, DisplayHoldingMostOfTheWindow)
{
    const std::vector<wm::DisplayAreas> two { { Rect (0, 0, 1000, 800), {} }, { Rect (1000, 0, 1000, 800), {} } };
    struct Case
    {
        Rect window;
        std::optional<size_t> expected;
    };
    const Case cases[] = {
        { Rect (100, 100, 400, 300), 0 },
        { Rect (1100, 100, 400, 300), 1 },
        { Rect (700, 100, 400, 300), 0 }, // 300 wide on the first, 100 on the second
        { Rect (800, 100, 400, 300), 1 }, // an equal share: the later display wins
        { Rect (5000, 5000, 10, 10), 1 }, // on none: every figure is 0, the last one wins
    };
    for (const auto& c : cases)
        EXPECT_EQ (wm::displayHoldingMost (two, c.window), c.expected) << c.window.toString();

    EXPECT_EQ (wm::displayHoldingMost ({}, Rect (0, 0, 10, 10)), std::nullopt);
}

TEST (WindowModes, PeerGeometry)
{
    EXPECT_EQ (wm::gateBoundsCentredOn (Rect (0, 25, 1440, 875)), Rect (480, 212, 480, 500));
    EXPECT_EQ (wm::gateBoundsCentredOn (Rect (-1921, 0, 1921, 1081)), Rect (-1201, 290, 480, 500)); // halves toward zero
    EXPECT_EQ (wm::boundsAtAnchor ({ 1585, 100 }, { 400, 460 }), Rect (1185, 100, 400, 460));
}

TEST (WindowModes, MaximizeTakesTheUserAreaAndGivesTheSizeBack)
{
    RecordingWindow w;
    w.displays = { { Rect (0, 0, 1920, 1080), Rect (0, 25, 1920, 1055) },
                   { Rect (1920, 0, 2560, 1440), Rect (1920, 0, 2560, 1400) } };
    w.peer = Rect (1620, 100, 600, 500); // 300 on each display: the later one wins
    w.size = { 600, 500 };
    Modes m;

    m.maximize (w);
    EXPECT_TRUE (m.isMaximized);
    EXPECT_EQ (w.size, Size (2560, 1400));
    EXPECT_EQ (w.peer->getPosition(), juce::Point<int> (1620, 100));
    EXPECT_EQ (w.limits, (Limits { 733, 463, 3840, 2160 }));

    m.maximize (w);
    EXPECT_FALSE (m.isMaximized);
    EXPECT_EQ (w.size, Size (600, 500));
    EXPECT_EQ (w.limits, (Limits { 733, 463, 3840, 2160 }));
}

TEST (WindowModes, MaximizeWithNoDisplayKeepsTheSize)
{
    RecordingWindow w;
    w.displays.clear();
    Modes m;

    m.maximize (w);
    EXPECT_TRUE (m.isMaximized);
    EXPECT_EQ (w.size, Size (1285, 813));
    m.maximize (w);
    EXPECT_FALSE (m.isMaximized);
    EXPECT_EQ (w.size, Size (1285, 813));
}

TEST (WindowModes, CompactKeepsTheRightEdgeAndTopRecordedOnEntry)
{
    RecordingWindow w;
    Modes m;

    EXPECT_TRUE (m.compact (w, true));
    EXPECT_EQ (*w.peer, Rect (1185, 100, 400, 460));
    EXPECT_EQ (w.limits, (Limits { 400, 460, 1920, 1200 }));
    EXPECT_EQ (m.sizeBeforeCompact, Size (1285, 813));

    EXPECT_FALSE (m.compact (w, true)); // no change: nothing moves, the page is not told
    EXPECT_EQ (w.peerMoves, 1);

    w.peer = Rect (50, 60, 400, 460); // the user moves the window
    EXPECT_TRUE (m.compact (w, false));
    EXPECT_EQ (*w.peer, Rect (300, 100, 1285, 813));
    EXPECT_EQ (w.limits, (Limits { 733, 463, 1920, 1200 }));
    EXPECT_FALSE (m.compactAnchorValid);
    EXPECT_FALSE (m.isDropsCompact);
}

TEST (WindowModes, CompactWithoutAPeerResizesAndMovesNothing)
{
    RecordingWindow w;
    w.peer.reset();
    Modes m;

    m.compact (w, true);
    EXPECT_EQ (w.size, Size (400, 460));
    EXPECT_FALSE (m.compactAnchorValid);

    w.peer = Rect (10, 10, 400, 460); // shown meanwhile: still no anchor to go back to
    m.compact (w, false);
    EXPECT_EQ (w.size, Size (1285, 813));
    EXPECT_EQ (w.peerMoves, 0);
}

TEST (WindowModes, GateCentresOnThePrimaryUserAreaAndDoesNotMoveOnLeaving)
{
    RecordingWindow w;
    w.primaryUserArea = Rect (0, 25, 1440, 875);
    Modes m;

    m.gate (w, true);
    EXPECT_EQ (*w.peer, Rect (480, 212, 480, 500));
    EXPECT_EQ (w.limits, (Limits { 480, 500, 1920, 1200 }));

    m.gate (w, true);
    EXPECT_EQ (w.peerMoves, 1);

    m.gate (w, false);
    EXPECT_EQ (*w.peer, Rect (480, 212, 1285, 813));
    EXPECT_EQ (w.limits, (Limits { 733, 463, 1920, 1200 }));
    EXPECT_EQ (w.peerMoves, 1);
}

TEST (WindowModes, GateWithoutAPeerOrAPrimaryDisplayIsNotCentred)
{
    for (const bool withPeer : { false, true })
    {
        RecordingWindow w;
        if (! withPeer)
            w.peer.reset();
        else
            w.primaryUserArea.reset();
        Modes m;

        m.gate (w, true);
        EXPECT_EQ (w.size, Size (480, 500));
        EXPECT_EQ (w.peerMoves, 0);
    }
}

TEST (WindowModes, RestoresARememberedSizeBeyondTheNewMaximum)
{
    for (const bool viaGate : { false, true })
    {
        RecordingWindow w;
        w.size = { 2400, 1500 };
        w.peer.reset();
        Modes m;

        viaGate ? m.gate (w, true) : (void) m.compact (w, true);
        viaGate ? m.gate (w, false) : (void) m.compact (w, false);
        EXPECT_EQ (w.size, Size (2400, 1500)) << viaGate;
        EXPECT_EQ (w.limits, (Limits { 733, 463, 1920, 1200 }));
    }
}

TEST (WindowModes, ANonPositiveRememberedSizeIsNotRestored)
{
    RecordingWindow w;
    Modes m;
    m.isDropsCompact = true; // on, but never entered through the switch
    m.isUpdateGated = true;
    m.sizeBeforeUpdateGate = { 900, 0 };
    w.size = { 500, 500 };

    EXPECT_TRUE (m.compact (w, false));
    m.gate (w, false);
    EXPECT_FALSE (m.isDropsCompact);
    EXPECT_FALSE (m.isUpdateGated);
    EXPECT_EQ (w.size, Size (733, 500)); // only the new minimum applied
}

TEST (WindowModes, LeavingInReverseOrderWalksBackThroughTheSizes)
{
    RecordingWindow w;
    w.displays = { { Rect (0, 0, 1920, 1080), Rect (0, 25, 1920, 1055) } };
    Modes m;

    m.maximize (w);
    ASSERT_EQ (w.size, Size (1920, 1055));
    m.compact (w, true);
    m.gate (w, true);
    EXPECT_EQ (w.size, Size (480, 500));

    m.gate (w, false);
    EXPECT_EQ (w.size, Size (400, 460));
    m.compact (w, false);
    EXPECT_EQ (w.size, Size (1920, 1055));
    EXPECT_TRUE (m.isMaximized);
    m.maximize (w);
    EXPECT_EQ (w.size, Size (1285, 813));
}
} // namespace

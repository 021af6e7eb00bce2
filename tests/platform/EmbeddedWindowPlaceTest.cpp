// Guards where the X window that holds the web view's window sits in the plug-in's window: it follows
// every move that changes the embedding's place in its window (its own, a parent's, a grandparent's,
// a move to another parent), and a layout that changes nothing there moves nothing. A parent's move
// that was missed left the page over the Standalone app's notification bar until a click.
#include <gtest/gtest.h>
#include "helpers/MessagePump.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include "helpers/X11Probe.h"

#include <functional>

namespace
{
class EmbeddedWindowPlace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (probe.display == nullptr)
            GTEST_SKIP() << "no X display";

        window.setBounds (100, 100, 400, 300);
        panel.setBounds (0, 0, 400, 300);
        inner.setBounds (0, 0, 300, 200);
        otherParent.setBounds (50, 60, 300, 200);
        embed.setBounds (10, 20, 200, 100);
        inner.addAndMakeVisible (embed);
        panel.addAndMakeVisible (inner);
        panel.addAndMakeVisible (otherParent);
        window.addAndMakeVisible (panel);
        window.addToDesktop (0);
        window.setVisible (true);
        testpump::pumpFor (50);
        ASSERT_NE (window.getPeer(), nullptr);
        host = (Window) embed.getHostWindowID();
    }

    void TearDown() override
    {
        window.removeFromDesktop();
    }

    juce::Rectangle<int> hostPlace()
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (probe.display, host, &attributes);
        return { attributes.x, attributes.y, attributes.width, attributes.height };
    }

    bool hostReaches (juce::Rectangle<int> place)
    {
        return testpump::pumpUntil ([&] { return hostPlace() == place; }, 2000);
    }

    X11Probe probe;
    juce::Component window, panel, inner, otherParent;
    juce::XEmbedComponent embed { false, false };
    Window host = 0;
};

TEST_F (EmbeddedWindowPlace, FollowsEveryMoveOfTheEmbeddingInItsWindow)
{
    ASSERT_TRUE (hostReaches ({ 10, 20, 200, 100 })) << hostPlace().toString().toStdString();

    struct Case
    {
        std::function<void()> change;
        juce::Rectangle<int> expected;
        const char* what;
    };
    const Case cases[] = {
        { [&] { inner.setTopLeftPosition (4, 30); }, { 14, 50, 200, 100 }, "its parent moves (a bar shown above the editor)" },
        { [&] { panel.setTopLeftPosition (0, 10); }, { 14, 60, 200, 100 }, "its grandparent moves" },
        { [&] { embed.setBounds (0, 0, 150, 90); }, { 4, 40, 150, 90 }, "it moves and shrinks in its parent" },
        { [&] { otherParent.addAndMakeVisible (embed); }, { 50, 70, 150, 90 }, "it moves to another parent" },
        { [&] { otherParent.setTopLeftPosition (60, 60); }, { 60, 70, 150, 90 }, "its new parent moves" },
        { [&] { inner.setTopLeftPosition (90, 90); }, { 60, 70, 150, 90 }, "its old parent moves: nothing changes" },
        { [&] { window.setTopLeftPosition (150, 120); }, { 60, 70, 150, 90 }, "the whole window moves: nothing changes" },
    };

    for (const auto& c : cases)
    {
        c.change();
        testpump::pumpFor (50);
        EXPECT_TRUE (hostReaches (c.expected)) << c.what << ": " << hostPlace().toString().toStdString();
    }
}
} // namespace

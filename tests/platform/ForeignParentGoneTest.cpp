// Guards a plug-in window whose host destroys the windows above it while an event about another
// window still waits to be read. Reading such an event makes JUCE ask X for the parents of its
// windows, and a GTK host aborts on the BadWindow that asking about a gone window used to raise
// (inside a plug-in, X's error handler is the host's).
#include <gtest/gtest.h>
#include "helpers/MessagePump.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include "helpers/X11Probe.h"

#include <X11/Xproto.h>

#include <string>

namespace
{
// Every X error of the process while it lives, as a host's handler would see them.
struct HostErrorHandler
{
    HostErrorHandler()
        : previous (XSetErrorHandler (record))
    {
        seen().clear();
    }
    ~HostErrorHandler()
    {
        XSetErrorHandler (previous);
    }

    static std::string& seen()
    {
        static std::string requests;
        return requests;
    }

    static int record (Display*, XErrorEvent* event)
    {
        seen() += "error " + std::to_string ((int) event->error_code) + " of request " + std::to_string ((int) event->request_code) + "; ";
        return 0;
    }

    XErrorHandler previous;
};

TEST (ForeignParentGone, AnEventReadAfterTheHostDestroyedItsWindowRaisesNoXError)
{
    X11Probe probe;
    if (probe.display == nullptr)
        GTEST_SKIP() << "no X display";

    // The host's window, made by another client, as a DAW's plug-in window is.
    const auto hostWindow = probe.openWindow (50, 50, 400, 300);

    juce::Component editor;
    juce::XEmbedComponent embed { false, false };
    editor.setBounds (0, 0, 400, 300);
    embed.setBounds (10, 10, 200, 100);
    editor.addAndMakeVisible (embed);
    editor.addToDesktop (0, (void*) hostWindow);
    editor.setVisible (true);
    testpump::pumpFor (100);
    ASSERT_NE (editor.getPeer(), nullptr);

    {
        HostErrorHandler host;

        // A move of the embedding's X window (not a window of JUCE's peers) queues a ConfigureNotify
        // for JUCE; then the host destroys its window, and ours under it, before JUCE reads it.
        XMoveWindow (probe.display, (Window) embed.getHostWindowID(), 20, 20);
        XDestroyWindow (probe.display, hostWindow);
        XSync (probe.display, False);
        testpump::pumpFor (300);

        EXPECT_EQ (HostErrorHandler::seen().find ("of request " + std::to_string (X_QueryTree) + ";"), std::string::npos)
            << HostErrorHandler::seen();
    }

    editor.removeFromDesktop();
}
} // namespace

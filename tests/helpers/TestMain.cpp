// Test entry point: every suite runs with JUCE's GUI initialised, so the message thread, timers and
// MessageManager::callAsync work as they do inside a host.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
#include <X11/Xlib.h>

namespace
{
// Inside a plug-in JUCE leaves X errors to the host, whose handler reports them and goes on; Xlib's
// own default ends the process. Windows opened on a bare Xvfb (no window manager, so some of the
// atoms JUCE sets are missing) raise such errors.
int reportXError (Display*, XErrorEvent* event)
{
    std::fprintf (stderr, "X error %d (request %d) ignored\n", (int) event->error_code, (int) event->request_code);
    return 0;
}
} // namespace
#endif

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
#if JUCE_LINUX
    XSetErrorHandler (reportXError);
#endif
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

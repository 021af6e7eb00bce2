#pragma once

// The X server as a test sees it through a connection of its own: where the pointer is, and a small
// window that records the clicks and keys that reach it.
#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <optional>
#include <vector>

struct X11Probe
{
    X11Probe()
        : display (XOpenDisplay (nullptr))
    {
    }
    ~X11Probe()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    X11Probe (const X11Probe&) = delete;
    X11Probe& operator= (const X11Probe&) = delete;

    juce::Point<int> pointer() const
    {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned int mask = 0;
        XQueryPointer (display, DefaultRootWindow (display), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
        return { rootX, rootY };
    }

    /** A mapped, focused top-level window at (x, y) listening to buttons and keys. */
    Window openWindow (int x, int y, int w, int h)
    {
        const auto screen = DefaultScreen (display);
        const auto window = XCreateSimpleWindow (display, RootWindow (display, screen), x, y, (unsigned) w, (unsigned) h, 0,
                                                 BlackPixel (display, screen), WhitePixel (display, screen));
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        XChangeWindowAttributes (display, window, CWOverrideRedirect, &attributes);
        XSelectInput (display, window, ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask | ExposureMask);
        XMapRaised (display, window);
        waitFor (window, MapNotify, 3000);
        XSetInputFocus (display, window, RevertToParent, CurrentTime);
        XSync (display, False);
        return window;
    }

    /** The events of these types that reach the window within the time-out, in order. */
    std::vector<XEvent> collect (Window window, std::vector<int> types, int wanted, int timeoutMs)
    {
        std::vector<XEvent> events;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while ((int) events.size() < wanted && juce::Time::getMillisecondCounter() < deadline)
        {
            XEvent e;
            if (XCheckWindowEvent (display, window, ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask, &e))
            {
                if (std::find (types.begin(), types.end(), e.type) != types.end())
                    events.push_back (e);
            }
            else
            {
                juce::Thread::sleep (5);
            }
        }
        return events;
    }

    bool waitFor (Window window, int type, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            XEvent e;
            if (XCheckTypedWindowEvent (display, window, type, &e))
                return true;
            juce::Thread::sleep (5);
        }
        return false;
    }

    Display* display;
};

#pragma once

// The screen-control consent as a user meets it: a private home folder for the grant, and the
// dialog found on the desktop and answered by its button.
#include <juce_gui_basics/juce_gui_basics.h>
#include "helpers/MessagePump.h"

#include <cstdlib>
#include <vector>

/** Points HOME at a fresh folder for the test's life (each test runs in its own process). */
struct ScopedTestHome
{
    ScopedTestHome()
    {
        const char* previous = std::getenv ("HOME");
        oldHome = previous != nullptr ? previous : "";
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTestHome()
    {
        setenv ("HOME", oldHome.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tovrin-home", "", false);
    juce::String oldHome;
};

struct TrustDialog
{
    static juce::AlertWindow* find()
    {
        testpump::pumpFor (20);
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                if (alert->isVisible())
                    return alert;
        return nullptr;
    }

    static int countOpen()
    {
        testpump::pumpFor (20);
        int count = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                count += alert->isVisible() ? 1 : 0;
        return count;
    }

    /** Clicks the button with this text in the open dialog, once it takes clicks (a user sees a
        button before clicking it); false when there is none. */
    static bool answer (const juce::String& buttonText)
    {
        auto* alert = find();
        if (alert == nullptr)
            return false;

        for (int i = 0; i < alert->getNumButtons(); ++i)
        {
            if (auto* button = alert->getButton (i); button != nullptr && button->getButtonText() == buttonText)
            {
                testpump::pumpUntil ([button] { return button->isEnabled(); }, 3000);
                button->triggerClick();
                testpump::pumpFor (50);
                return true;
            }
        }
        return false;
    }

    /** A left-button press (down) or release over the middle of target, delivered as the window
        system delivers it: to target's peer, with the X pointer moved there (JUCE asks X where the
        mouse is), stamped with the time the window system gave it. */
    static void mouse (juce::Component& target, bool down, juce::int64 stampedAt = juce::Time::currentTimeMillis())
    {
        auto* peer = target.getPeer();
        if (peer == nullptr)
            return;
        juce::Desktop::setMousePosition (target.getScreenBounds().getCentre());
        testpump::pumpFor (5);
        const auto position = peer->getComponent().getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        auto send = [&] (juce::ModifierKeys mods) {
            juce::ModifierKeys::currentModifiers = mods;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, stampedAt);
        };
        if (down)
            send ({});
        send (down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys());
    }

    /** Types keys into the open dialog the way the window system delivers them: to its peer, which
        hands them to the focused component and up. False when no dialog is open. */
    static bool type (const std::vector<juce::KeyPress>& keys)
    {
        for (const auto& key : keys)
        {
            auto* alert = find();
            if (alert == nullptr || alert->getPeer() == nullptr)
                return false;
            alert->getPeer()->handleKeyPress (key);
            testpump::pumpFor (20);
        }
        return true;
    }
};

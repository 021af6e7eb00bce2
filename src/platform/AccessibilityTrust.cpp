#include "platform/AccessibilityTrust.h"

#include "base/SettingsFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <limits>

namespace tovrin::platform::accessibilityTrust
{
namespace
{
const char* const grantedText = "granted";

// The dialog outlives the check that opened it; a second check while it is up adds no other.
bool promptShowing = false;

// The dialog takes the keyboard focus the moment the page asks, so whatever the user was typing
// lands in it. Keys may therefore only refuse: "Don't Allow" is the default and the only button
// with keys (Return and Escape); "Allow" takes no focus and no key, and a mouse click only once
// the dialog has been up long enough to be seen, so a click already on its way does not grant.
// A button that wakes up under a held press takes that press as its own and clicks on release,
// so "Allow" wakes up only when no press is held, and a click of it counts only when its press is
// stamped after the wake-up (a press still waiting in the queue when it woke is older).
class ConsentDialog : public juce::AlertWindow
{
public:
    explicit ConsentDialog (const juce::File& grantFileToShow)
        : juce::AlertWindow ("Screen control",
                             "The Tovrin web app asks to move the pointer, click and type on this computer.\n\n"
                             "Allow it? You can withdraw this later by deleting "
                                 + grantFileToShow.getFullPathName() + ".",
                             juce::MessageBoxIconType::QuestionIcon)
    {
        setLookAndFeel (&look);
        addButton (allowText, 1);
        addButton (denyText, 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));

        auto* allow = getButton (allowText);
        allow->setWantsKeyboardFocus (false);
        allow->setEnabled (false);
        allow->addMouseListener (&allowPress, false);
        allow->onClick = [this] {
            if (! allowPress.pressing || allowPress.began >= wokeAt)
                exitModalState (1);
        };
        allowDelay.startTimer (allowDelayMs);
    }

    static constexpr const char* allowText = "Allow";
    static constexpr const char* denyText = "Don't Allow";
    static constexpr int allowDelayMs = 1000;

    ~ConsentDialog() override
    {
        getButton (allowText)->removeMouseListener (&allowPress);
        setLookAndFeel (nullptr);
    }

private:
    // Both buttons the same width, side by side under the text ("Allow" on the left): a fixed
    // place for a hand, or a test, to find them.
    struct Look : public juce::LookAndFeel_V4
    {
        juce::Array<int> getWidthsForTextButtons (juce::AlertWindow&, const juce::Array<juce::TextButton*>& buttons) override
        {
            juce::Array<int> widths;
            widths.insertMultiple (0, buttonWidth, buttons.size());
            return widths;
        }
    };

    static constexpr int buttonWidth = 120;
    Look look;

    static constexpr int heldPressPollMs = 20;

    // The press on "Allow" as its events stamped it. The button's own handlers run before these,
    // so its click comes while the press is still on.
    struct Press : public juce::MouseListener
    {
        void mouseDown (const juce::MouseEvent& e) override
        {
            pressing = true;
            began = e.eventTime;
        }

        void mouseUp (const juce::MouseEvent&) override
        {
            pressing = false;
        }

        bool pressing = false;
        juce::Time began;
    };

    Press allowPress;
    juce::Time wokeAt { std::numeric_limits<juce::int64>::max() };

    juce::TimedCallback allowDelay { [this] {
        if (juce::Desktop::getInstance().getNumDraggingMouseSources() > 0)
        {
            allowDelay.startTimer (heldPressPollMs);
            return;
        }
        allowDelay.stopTimer();
        wokeAt = juce::Time::getCurrentTime();
        getButton (allowText)->setEnabled (true);
    } };
};
} // namespace

juce::File grantFile()
{
    return settingsFolder().getChildFile ("screen-control-trust.txt");
}

bool isTrusted()
{
    const auto file = grantFile();
    return file.existsAsFile() && file.loadFileAsString() == grantedText;
}

void grant()
{
    const auto file = grantFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText (grantedText, false, false, nullptr);
}

void revoke()
{
    grantFile().deleteFile();
}

bool checkWithPrompt()
{
    if (isTrusted())
        return true;

    if (! promptShowing && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        promptShowing = true;
        auto* dialog = new ConsentDialog (grantFile());
        dialog->setAlwaysOnTop (true);
        dialog->enterModalState (true, juce::ModalCallbackFunction::create ([] (int result) {
                                     promptShowing = false;
                                     if (result == 1)
                                         grant();
                                 }),
                                 true);
    }
    return false;
}
} // namespace tovrin::platform::accessibilityTrust

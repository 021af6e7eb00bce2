#include "platform/AccessibilityTrust.h"

#include "core/SettingsFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovrin::accessibilityTrust
{
namespace
{
const char* const grantedText = "granted";

// The dialog outlives the check that opened it; a second check while it is up adds no other.
bool promptShowing = false;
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
        const auto options = juce::MessageBoxOptions::makeOptionsOkCancel (
            juce::MessageBoxIconType::QuestionIcon,
            "Screen control",
            "The Tovrin web app asks to move the pointer, click and type on this computer.\n\n"
            "Allow it? You can withdraw this later by deleting " + grantFile().getFullPathName() + ".",
            "Allow",
            "Don't Allow");

        juce::AlertWindow::showAsync (options, [] (int result)
        {
            promptShowing = false;
            if (result == 1)
                grant();
        });
    }
    return false;
}
} // namespace tovrin::accessibilityTrust

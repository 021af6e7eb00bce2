#pragma once

#include <juce_core/juce_core.h>

/** Whether the user lets the web app drive this computer's pointer and keyboard. The grant is the
    user's own, given in a dialog and kept per user in the plug-in's settings folder; a page can ask
    for it but never give it. Message thread only. */
namespace tovrin::platform::accessibilityTrust
{
bool isTrusted();

/** Answers isTrusted() at once; when not trusted, also asks the user in a dialog (one at a time)
    whose answer counts from the next check on. */
bool checkWithPrompt();

void grant();
void revoke();

/** Where the grant is kept. */
juce::File grantFile();
} // namespace tovrin::platform::accessibilityTrust

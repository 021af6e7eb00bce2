#pragma once

#include <juce_core/juce_core.h>

/** Showing files to the user in the desktop's file manager. Message thread. */
namespace tovrin::platform::desktopOpener
{
/** Opens the file manager at the folder that holds file (selecting the file where the platform
    can). The path goes to the opener as one argument, never through a shell, so no character in
    a folder's name can act. */
void reveal (const juce::File& file);
} // namespace tovrin::platform::desktopOpener

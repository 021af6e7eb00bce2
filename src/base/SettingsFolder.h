#pragma once

#include <juce_core/juce_core.h>

namespace tovrin
{
/** The plug-in's per-user settings folder ("tovrin" in the user's application-data folder: the
    Library folder on macOS, ~/.config on Linux). Not created here. */
inline juce::File settingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("tovrin");
}
} // namespace tovrin

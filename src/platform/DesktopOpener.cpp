#include "platform/DesktopOpener.h"

#include "platform/DetachedProcess.h"

namespace tovrin::desktopOpener
{
void reveal (const juce::File& file)
{
   #if JUCE_MAC
    file.revealToUser();
   #else
    // The framework's own reveal here hands the folder's path to /bin/sh inside double quotes,
    // where "$(...)" and backticks in a folder's name would still run.
    detachedProcess::start ({ "xdg-open", file.getParentDirectory().getFullPathName() });
   #endif
}
} // namespace tovrin::desktopOpener

#include "platform/DesktopOpener.h"

#if JUCE_LINUX
#include "platform/DetachedProcess.h"

namespace tovrin::platform::desktopOpener
{
void reveal (const juce::File& file)
{
    // The framework's own reveal here hands the folder's path to /bin/sh inside double quotes,
    // where "$(...)" and backticks in a folder's name would still run.
    detachedProcess::start ({ "xdg-open", file.getParentDirectory().getFullPathName() });
}
} // namespace tovrin::platform::desktopOpener
#endif

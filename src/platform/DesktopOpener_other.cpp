#include "platform/DesktopOpener.h"

#if ! JUCE_LINUX
namespace tovrin::platform::desktopOpener
{
// The framework's reveal, which on macOS hands the path to the file manager as one argument and
// selects the file.
void reveal (const juce::File& file)
{
    file.revealToUser();
}
} // namespace tovrin::platform::desktopOpener
#endif

#include "platform/DetachedProcess.h"

#if ! (JUCE_LINUX || JUCE_MAC)
namespace tovrin::platform::detachedProcess
{
// No detached start on this platform: every program counts as one that could not be started.
bool start (const juce::StringArray&, int)
{
    return false;
}
} // namespace tovrin::platform::detachedProcess
#endif

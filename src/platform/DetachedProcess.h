#pragma once

#include <juce_core/juce_core.h>

/** Starting programs that outlive the call and are never waited for: the desktop's opener, the
    update script's shell. The program gets its arguments as they are (no shell reads them), its
    own session, and /dev/null for its standard streams; it is handed to init at once, so no
    zombie stays behind in the host. Message thread. */
namespace tovrin::platform::detachedProcess
{
/** argv[0] is an absolute path or a name looked up on PATH. False when it cannot be found or
    the process could not be started. keepOpen, when not negative, is the one descriptor of the
    host's that the program keeps, as its descriptor 3 (a lock it holds for as long as it runs). */
bool start (const juce::StringArray& argv, int keepOpen = -1);

/** The descriptor that start's keepOpen becomes in the program. */
inline constexpr int keptDescriptor = 3;
} // namespace tovrin::platform::detachedProcess

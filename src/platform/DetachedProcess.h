#pragma once

#include <juce_core/juce_core.h>

/** Starting programs that outlive the call and are never waited for: the desktop's opener, the
    update script's shell. The program gets its arguments as they are (no shell reads them), its
    own session, and /dev/null for its standard streams; it is handed to init at once, so no
    zombie stays behind in the host. Message thread. */
namespace tovrin::detachedProcess
{
/** argv[0] is an absolute path or a name looked up on PATH. False when it cannot be found or
    the process could not be started. */
bool start (const juce::StringArray& argv);
} // namespace tovrin::detachedProcess

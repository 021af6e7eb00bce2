#include "platform/DetachedProcess.h"

#if JUCE_LINUX || JUCE_MAC
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace tovrin::platform::detachedProcess
{
namespace
{
juce::String findProgram (const juce::String& name)
{
    if (name.containsChar ('/'))
        return juce::File::isAbsolutePath (name) && juce::File (name).existsAsFile() ? name : juce::String();

    const char* path = std::getenv ("PATH");
    for (const auto& folder : juce::StringArray::fromTokens (path != nullptr ? path : "/usr/bin:/bin", ":", ""))
    {
        if (! juce::File::isAbsolutePath (folder))
            continue;
        const auto candidate = juce::File (folder).getChildFile (name);
        if (candidate.existsAsFile() && candidate.hasReadAccess())
            return candidate.getFullPathName();
    }
    return {};
}
} // namespace

bool start (const juce::StringArray& argv, int keepOpen)
{
    if (argv.isEmpty())
        return false;

    const auto program = findProgram (argv[0]);
    if (program.isEmpty())
        return false;

    // Everything the children need is built before the fork: between fork and exec a child of a
    // threaded process may only make async-signal-safe calls.
    std::vector<std::string> storage { program.toStdString() };
    for (int i = 1; i < argv.size(); ++i)
        storage.push_back (argv[i].toStdString());
    std::vector<char*> pointers;
    for (auto& s : storage)
        pointers.push_back (s.data());
    pointers.push_back (nullptr);

    // The program must not keep the host's own pipes and sockets (the web view's, the DAW link's)
    // open after the host has let them go.
    struct rlimit limits
    {
    };
    const int highestDescriptor = ::getrlimit (RLIMIT_NOFILE, &limits) == 0 && limits.rlim_cur != RLIM_INFINITY
                                      ? (int) std::min<rlim_t> (limits.rlim_cur, 65536)
                                      : 4096;

    const auto child = ::fork();
    if (child < 0)
        return false;

    if (child == 0)
    {
        ::setsid();
        if (::fork() == 0)
        {
            // The kept descriptor moves above the standard streams before /dev/null replaces them:
            // a host that closed its standard input may hand it over as descriptor 0. Without it
            // (no descriptor left) the program does not run at all.
            const int kept = keepOpen >= 0 ? ::fcntl (keepOpen, F_DUPFD, keptDescriptor) : -1;
            if (keepOpen >= 0 && kept < 0)
                ::_exit (1);

            const int devNull = ::open ("/dev/null", O_RDWR);
            if (devNull >= 0)
            {
                ::dup2 (devNull, STDIN_FILENO);
                ::dup2 (devNull, STDOUT_FILENO);
                ::dup2 (devNull, STDERR_FILENO);
            }
            int firstClosed = STDERR_FILENO + 1;
            if (kept >= 0)
            {
                // Both give a descriptor without close-on-exec, sharing the open file (and its lock).
                if (kept != keptDescriptor)
                    ::dup2 (kept, keptDescriptor);
                firstClosed = keptDescriptor + 1;
            }
            for (int fd = firstClosed; fd < highestDescriptor; ++fd)
                ::close (fd);
            ::execv (pointers[0], pointers.data());
        }
        ::_exit (0);
    }

    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return true;
}
} // namespace tovrin::platform::detachedProcess
#endif

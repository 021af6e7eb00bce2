#include "FuzzSupport.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/PluginProcessor.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace fuzz
{
namespace
{
bool bringLoopbackUp()
{
    const auto fd = ::socket (AF_INET, SOCK_DGRAM, 0);

    if (fd < 0)
        return false;

    ifreq request {};
    std::strncpy (request.ifr_name, "lo", IFNAMSIZ - 1);
    auto up = ::ioctl (fd, SIOCGIFFLAGS, &request) == 0;

    if (up)
    {
        request.ifr_flags = (short) (request.ifr_flags | IFF_UP | IFF_RUNNING);
        up = ::ioctl (fd, SIOCSIFFLAGS, &request) == 0;
    }

    ::close (fd);
    return up;
}
} // namespace

bool enterPrivateNetwork()
{
    // As root a network namespace alone will do; elsewhere a user namespace grants the right.
    const auto entered = ::unshare (CLONE_NEWNET) == 0 || ::unshare (CLONE_NEWUSER | CLONE_NEWNET) == 0;

    if (entered && bringLoopbackUp())
        return true;

    std::fputs ("fuzz: no private network here; using the machine's loopback (do not run two at once)\n", stderr);
    return false;
}

void initialiseMessageThread()
{
    // Never shut down: the process ends without tearing JUCE's singletons down in an order that
    // exit handlers cannot promise. The pointer keeps it reachable, so it is no leak.
    static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();

    // JUCE's timer thread lives while any timer object does; one idle timer for the whole run
    // spares each input starting and joining it.
    static auto* idle = new juce::TimedCallback ([] {});
    juce::ignoreUnused (initialiser, idle);
}

void drainMessages()
{
    bool done = false;
    juce::MessageManager::callAsync ([&done] { done = true; });

    // Each call dispatches one message without waiting; the flag's message is pending until done.
    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
}

void useFreshHome()
{
    static const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getNonexistentChildFile ("tovrin-fuzz-home", "", false);
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    std::atexit ([] { home.deleteRecursively(); });
}

std::unique_ptr<TovrinProcessor> makeQuietProcessor()
{
    const auto saved = ::dup (STDERR_FILENO);
    const auto null = ::open ("/dev/null", O_WRONLY);
    ::dup2 (null, STDERR_FILENO);
    // Port 9 (discard) is closed on loopback: a report fails at once instead of leaving the machine.
    auto processor = std::make_unique<TovrinProcessor> ("http://127.0.0.1:9");
    ::dup2 (saved, STDERR_FILENO);
    ::close (null);
    ::close (saved);
    return processor;
}

void require (bool holds, const char* property)
{
    if (holds)
        return;

    std::fprintf (stderr, "fuzz: property broken: %s\n", property);
    std::abort();
}
} // namespace fuzz

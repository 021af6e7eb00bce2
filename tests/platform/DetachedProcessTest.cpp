// Guards the programs the plug-in starts and never waits for (the desktop opener, the update
// script): arguments arrive exactly as given, with no shell reading them; the program holds none of
// the host's open files but the lock it is handed, whatever descriptor the host had that at; and no
// zombie stays behind in the host.
#include <gtest/gtest.h>

#include "platform/DetachedProcess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
int zombieChildren()
{
    int count = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
        if (fields.size() > 2 && fields[0] == "Z" && fields[1].getIntValue() == (int) ::getpid())
            ++count;
    }
    return count;
}

TEST (DetachedProcess, ArgumentsArriveAsGivenAndNothingOfTheHostIsKept)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tovrin-detached", "", false);
    ASSERT_TRUE (folder.createDirectory());
    const auto argOut = folder.getChildFile ("arg.txt");
    const auto fdOut = folder.getChildFile ("fds.txt");

    // A file the host has open, as the web view's pipes would be.
    const int hostFile = ::open (folder.getChildFile ("host-file").getFullPathName().toRawUTF8(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE (hostFile, 0);

    const juce::String odd = "$(touch pwned) `touch pwned` \"q\" it's \\";
    EXPECT_TRUE (tovrin::platform::detachedProcess::start ({ "sh", "-c", "printf '%s' \"$1\" > \"$2\"; ls -l /proc/$$/fd/ > \"$3\"", "sh", odd,
                                                             argOut.getFullPathName(), fdOut.getFullPathName() }));
    EXPECT_EQ (zombieChildren(), 0);

    for (int i = 0; i < 500 && ! fdOut.loadFileAsString().contains ("\n"); ++i)
        juce::Thread::sleep (10);
    juce::Thread::sleep (50);

    EXPECT_EQ (argOut.loadFileAsString(), odd);
    const auto descriptors = fdOut.loadFileAsString();
    EXPECT_TRUE (descriptors.contains ("/dev/null")) << descriptors;
    EXPECT_FALSE (descriptors.contains ("host-file")) << descriptors;
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());

    EXPECT_FALSE (tovrin::platform::detachedProcess::start ({ "tovrin-no-such-program" }));
    ::close (hostFile);
    folder.deleteRecursively();
}
// A host that closed a standard stream gets its number for the next file it opens, so the lock it
// hands over may be descriptor 0, 1 or 2, which the program's own standard streams replace.
TEST (DetachedProcess, TheHandedLockStaysHeldFromAnyDescriptor)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tovrin-detached", "", false);
    ASSERT_TRUE (folder.createDirectory());

    for (const int at : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, 9 })
    {
        SCOPED_TRACE (testing::Message() << "the lock at descriptor " << at);
        const auto lockFile = folder.getChildFile ("lock" + juce::String (at));
        const auto started = folder.getChildFile ("started" + juce::String (at));
        const int lock = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE (lock, 0);
        ASSERT_EQ (::flock (lock, LOCK_EX | LOCK_NB), 0);

        // The host's own descriptor `at` is the lock for the start, and its own again after it.
        const int saved = ::dup (at);
        ASSERT_EQ (::dup3 (lock, at, O_CLOEXEC), at);
        ::close (lock);
        const auto ok = tovrin::platform::detachedProcess::start (
            { "sh", "-c", "readlink /proc/$$/fd/3 > \"$1\"; sleep 2", "sh", started.getFullPathName() }, at);
        if (saved >= 0)
        {
            ::dup2 (saved, at);
            ::close (saved);
        }
        else
        {
            ::close (at);
        }
        ASSERT_TRUE (ok);

        for (int i = 0; i < 500 && ! started.loadFileAsString().contains ("\n"); ++i)
            juce::Thread::sleep (10);
        EXPECT_EQ (started.loadFileAsString().trim(), lockFile.getFullPathName()) << "the program's descriptor 3 is not the lock";

        const int other = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
        ASSERT_GE (other, 0);
        EXPECT_NE (::flock (other, LOCK_EX | LOCK_NB), 0) << "the lock went with the host's copy";
        ::close (other);
    }
    folder.deleteRecursively();
}
} // namespace

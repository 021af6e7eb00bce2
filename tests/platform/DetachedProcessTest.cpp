// Guards the programs the plug-in starts and never waits for (the desktop opener, the update
// script): arguments arrive exactly as given, with no shell reading them; the program holds none of
// the host's open files; and no zombie stays behind in the host.
#include <gtest/gtest.h>

#include "platform/DetachedProcess.h"

#include <fcntl.h>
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
} // namespace

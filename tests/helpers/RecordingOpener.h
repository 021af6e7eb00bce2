#pragma once

// A stand-in for the desktop's opener (xdg-open), first on PATH for the helper's life, that
// appends each argument it is given to a log.
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <set>

struct RecordingOpener
{
    RecordingOpener()
    {
        folder.createDirectory();
        auto script = folder.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.getFullPathName() + "'\n", false, false, "\n");
        script.setExecutePermission (true);

        const char* path = std::getenv ("PATH");
        oldPath = path != nullptr ? path : "";
        setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }

    ~RecordingOpener()
    {
        setenv ("PATH", oldPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    /** The addresses opened so far, once there are at least `count` of them (or the time-out). */
    std::multiset<juce::String> opened (size_t count, int timeoutMs = 5000) const
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        juce::StringArray lines;
        for (;;)
        {
            lines.clear();
            lines.addLines (log.loadFileAsString());
            lines.removeEmptyStrings();
            if ((size_t) lines.size() >= count || juce::Time::getMillisecondCounter() > deadline)
                break;
            juce::Thread::sleep (20);
        }
        return { lines.begin(), lines.end() };
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tovrin-opener", "", false);
    juce::File log = folder.getChildFile ("opened.txt");
    juce::String oldPath;
};

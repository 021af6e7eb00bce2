#pragma once

#include <juce_core/juce_core.h>

/** The self-updater: a ten-line shell script that fetches the installer image, checks that the
    package on it is signed with the maker's own installer certificate, opens it in the system's
    installer and finally leaves a done-marker. The plug-in writes the script, starts it detached
    (it outlives the window and the plug-in) and never waits for it; the page learns of success
    only from the marker. Message thread. */
namespace tovrin::updater
{
/** Where a run reads and writes; the defaults are the user's temporary-files folder and home
    folder and the built-in installer address and certificate name. */
struct Places
{
    juce::File tempFolder;
    juce::File homeFolder;
    juce::String installerUrl;
    juce::String installerCertificate;

    static Places standard();

    juce::File script() const { return tempFolder.getChildFile ("tovrin_update.sh"); }
    juce::File doneMarker() const { return tempFolder.getChildFile ("tovrin_update.done"); }
    juce::File log() const { return homeFolder.getChildFile ("Library/Logs/tovrin-update.log"); }
};

/** text between double quotes, with the four characters that still act there ($, `, " and \)
    escaped: the shell reads back exactly text, whatever it holds. */
juce::String doubleQuotedForShell (const juce::String& text);

/** The script: ten lines, each ending in a line feed, no carriage returns. */
juce::String scriptText (const juce::String& installerUrl, const juce::String& installerCertificate, const juce::File& doneMarker);

/** The /bin/sh -c command that starts the script in the background under nohup, its output in
    the log (emptied by the redirection). */
juce::String launchCommand (const juce::File& script, const juce::File& log);

/** Deletes the done-marker, writes the script and starts it; nothing is reported. */
void run (const Places&);

/** Whether the last run reached its end: the marker exists and is a file. */
bool isDone (const Places&);
} // namespace tovrin::updater

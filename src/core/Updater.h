#pragma once

#include <juce_core/juce_core.h>

/** The self-updater: a shell script that fetches the installer image, checks that the package on
    it is signed with the maker's own installer certificate, opens it in the system's installer
    and finally leaves a done-marker. The plug-in writes the script, starts it detached (it
    outlives the window and the plug-in) and never waits for it; the page learns of success only
    from the marker.

    The script and the marker live in a folder of the user's own (mode 0700, owned by the user),
    never in a shared temporary folder, where another account could leave a script to be run as
    this user or a marker that claims an update. Nor may any folder on the way to it be another
    account's to change, or that account could swap the folder between its check and the run.
    One run at a time: a run holds a lock on a file in that folder for as long as its shell lives,
    and a call while it is held starts nothing. Message thread. */
namespace tovrin::updater
{
/** Where a run reads and writes; the defaults are the user's own update folder and home folder
    and the built-in installer address and certificate name. */
struct Places
{
    juce::File tempFolder;
    juce::File homeFolder;
    juce::String installerUrl;
    juce::String installerCertificate;

    static Places standard();

    juce::File script() const { return tempFolder.getChildFile ("tovrin_update.sh"); }
    juce::File doneMarker() const { return tempFolder.getChildFile ("tovrin_update.done"); }
    juce::File runLock() const { return tempFolder.getChildFile ("tovrin_update.lock"); }
    juce::File log() const { return homeFolder.getChildFile ("Library/Logs/tovrin-update.log"); }
};

/** The user's own folder for the script and the marker: on Linux "tovrin-update" in the user's
    cache folder ($XDG_CACHE_HOME when that is an absolute path, else ~/.cache), which outlives a
    log-out as the marker must; on macOS the user's temporary-files folder, which is already under
    the home folder. */
juce::File standardUpdateFolder();

/** Creates folder (mode 0700), and any missing folder on the way, and says whether it is fit to
    hold what a run executes: a real folder owned by this user that no one else may write to, and
    every folder from the root down to it owned by this user or by root and writable by no one
    else, with no link anywhere on the way. A sticky folder of root's (such as /tmp) may be on the
    way only right before a folder of this user's own. An own folder with looser permissions is
    narrowed to 0700. */
bool makeOwnFolder (const juce::File& folder);

/** The same test without creating or changing anything. */
bool isOwnFolder (const juce::File& folder);

/** text between double quotes, with the four characters that still act there ($, `, " and \)
    escaped: the shell reads back exactly text, whatever it holds. */
juce::String doubleQuotedForShell (const juce::String& text);

/** The script: each line ending in a line feed, no carriage returns. */
juce::String scriptText (const juce::String& installerUrl, const juce::String& installerCertificate, const juce::File& doneMarker);

/** The /bin/sh -c command that starts the script in the background under nohup, its output in
    the log (emptied by the redirection). */
juce::String launchCommand (const juce::File& script, const juce::File& log);

enum class RunOutcome
{
    started,
    alreadyRunning, // a run in progress holds the lock; nothing new was started
    refused         // the folder is not the user's own, or the script could not be written afresh
};

/** Deletes the done-marker, writes the script afresh and starts it, unless a run is going. */
RunOutcome run (const Places&);

/** Whether the last run reached its end: the marker exists, is a file, and lies in the user's
    own folder. */
bool isDone (const Places&);
} // namespace tovrin::updater

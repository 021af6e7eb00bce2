/*
 * Builds and launches the self-update script. run writes the text from scriptText into the
 * temporary folder and hands launchCommand to a detached /bin/sh. isDone later looks for the
 * marker that the script's last line creates. Every value placed in the script or the command goes
 * through doubleQuotedForShell.
 */
#include "editor/Updater.h"

#include "core/ServiceAddresses.h"
#include "platform/DetachedProcess.h"

namespace tovrin::updater
{
Places Places::standard()
{
    return { juce::File::getSpecialLocation (juce::File::tempDirectory),
             juce::File::getSpecialLocation (juce::File::userHomeDirectory),
             service::installerUrl,
             service::installerCertificate };
}

juce::String doubleQuotedForShell (const juce::String& text)
{
    // Example: for the input a$b the result is "a\$b", which the shell reads back as a$b.
    juce::String quoted ("\"");
    for (const auto c : text)
    {
        if (c == '$' || c == '`' || c == '"' || c == '\\')
            quoted << '\\';
        quoted << juce::String::charToString (c);
    }
    return quoted + "\"";
}

juce::String scriptText (const juce::String& installerUrl, const juce::String& installerCertificate, const juce::File& doneMarker)
{
    // With set -e any failing command ends the script, so the done-marker is touched only after
    // the download, the signature check, the copy and the open have all succeeded. set -x echoes
    // each command into the log.
    const juce::StringArray lines {
        "#!/bin/sh",
        "set -ex",
        "D=\"$(/usr/bin/mktemp -d /tmp/tovrin_update.XXXXXX)\"",
        "/usr/bin/curl -fL -o \"$D/tovrin.dmg\" " + doubleQuotedForShell (installerUrl),
        "/usr/bin/hdiutil attach \"$D/tovrin.dmg\" -nobrowse -mountpoint \"$D/vol\"",
        // Any installer signature is not enough: only the maker's own certificate is.
        "/usr/sbin/pkgutil --check-signature \"$D/vol/tovrin-installer.pkg\" | /usr/bin/grep -q "
            + doubleQuotedForShell (installerCertificate) + " || { /usr/bin/hdiutil detach \"$D/vol\" || true; exit 1; }",
        "/bin/cp \"$D/vol/tovrin-installer.pkg\" \"$D/tovrin-installer.pkg\"",
        "/usr/bin/hdiutil detach \"$D/vol\" || true",
        "/usr/bin/open \"$D/tovrin-installer.pkg\"",
        "/usr/bin/touch " + doubleQuotedForShell (doneMarker.getFullPathName()),
    };
    return lines.joinIntoString ("\n") + "\n";
}

juce::String launchCommand (const juce::File& script, const juce::File& log)
{
    return "nohup /bin/sh " + doubleQuotedForShell (script.getFullPathName())
           + " >" + doubleQuotedForShell (log.getFullPathName()) + " 2>&1 &";
}

void run (const Places& places)
{
    // The log's folder is created first, since the shell's redirection cannot create it. Deleting
    // the marker before the start keeps isDone from reporting an earlier run.
    places.log().getParentDirectory().createDirectory();
    places.doneMarker().deleteFile();
    places.script().replaceWithText (scriptText (places.installerUrl, places.installerCertificate, places.doneMarker()),
                                     false, false, nullptr);
    detachedProcess::start ({ "/bin/sh", "-c", launchCommand (places.script(), places.log()) });
}

bool isDone (const Places& places)
{
    return places.doneMarker().existsAsFile();
}
} // namespace tovrin::updater

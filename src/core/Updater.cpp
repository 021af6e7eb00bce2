#include "core/Updater.h"

#include "base/ServiceAddresses.h"
#include "platform/DetachedProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrin::updater
{
namespace
{
// A basic regular expression that matches text literally.
juce::String literalPattern (const juce::String& text)
{
    juce::String pattern;
    for (const auto c : text)
    {
        if (juce::String (".[]*^$\\").containsChar (c))
            pattern << '\\';
        pattern << juce::String::charToString (c);
    }
    return pattern;
}

bool ownedAndPrivate (const struct stat& info)
{
    return S_ISDIR (info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0;
}
} // namespace

juce::File standardUpdateFolder()
{
#if JUCE_MAC
    return juce::File::getSpecialLocation (juce::File::tempDirectory);
#else
    // The cache folder, not the runtime folder: the done-marker must outlive a log-out.
    juce::File cache;
    if (const char* xdgCache = std::getenv ("XDG_CACHE_HOME"); xdgCache != nullptr && juce::File::isAbsolutePath (xdgCache))
        cache = juce::File (xdgCache);
    else
        cache = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    return cache.getChildFile ("tovrin-update");
#endif
}

bool isOwnFolder (const juce::File& folder)
{
    struct stat info
    {
    };
    return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && ownedAndPrivate (info);
}

bool makeOwnFolder (const juce::File& folder)
{
    folder.getParentDirectory().createDirectory();
    const auto path = folder.getFullPathName();
    ::mkdir (path.toRawUTF8(), 0700);

    // lstat: a link in the folder's place is refused, never followed.
    struct stat info
    {
    };
    if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
        return false;

    if ((info.st_mode & 0077) != 0 && ::chmod (path.toRawUTF8(), 0700) != 0)
        return false;

    return isOwnFolder (folder);
}

juce::String doubleQuotedForShell (const juce::String& text)
{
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
    // The package passes only when pkgutil succeeds, says the signature is Apple-issued for
    // distribution, and names the maker's certificate as the signing one (the chain's first):
    // a report that merely contains the name somewhere is not enough.
    const auto statusLine = doubleQuotedForShell ("^ *Status: signed by a developer certificate issued by Apple for distribution$");
    const auto signerLine = doubleQuotedForShell ("^ *1\\. " + literalPattern (installerCertificate) + "$");

    const juce::StringArray lines {
        "#!/bin/sh",
        "set -ex",
        "D=\"$(/usr/bin/mktemp -d /tmp/tovrin_update.XXXXXX)\"",
        // The work folder goes whatever the outcome; the image is detached first, so the removal
        // never reaches into a mounted volume.
        "trap '[ -z \"$D\" ] || { /usr/bin/hdiutil detach \"$D/vol\" >/dev/null 2>&1 || true; /bin/rm -rf \"$D\"; }' EXIT",
        "trap 'exit 1' HUP INT TERM",
        "/usr/bin/curl -fL -o \"$D/tovrin.dmg\" " + doubleQuotedForShell (installerUrl),
        "/usr/bin/hdiutil attach \"$D/tovrin.dmg\" -nobrowse -mountpoint \"$D/vol\"",
        "S=\"$(/usr/sbin/pkgutil --check-signature \"$D/vol/tovrin-installer.pkg\")\""
        " && printf '%s\\n' \"$S\" | /usr/bin/grep -q "
            + statusLine
            + " && printf '%s\\n' \"$S\" | /usr/bin/grep -q " + signerLine
            + " || { /usr/bin/hdiutil detach \"$D/vol\" || true; exit 1; }",
        "/bin/cp \"$D/vol/tovrin-installer.pkg\" \"$D/tovrin-installer.pkg\"",
        "/usr/bin/hdiutil detach \"$D/vol\" || true",
        // Waits for the installer to finish with the package before the work folder goes.
        "/usr/bin/open -W \"$D/tovrin-installer.pkg\"",
        "/usr/bin/touch " + doubleQuotedForShell (doneMarker.getFullPathName()),
    };
    return lines.joinIntoString ("\n") + "\n";
}

juce::String launchCommand (const juce::File& script, const juce::File& log)
{
    return "nohup /bin/sh " + doubleQuotedForShell (script.getFullPathName())
           + " >" + doubleQuotedForShell (log.getFullPathName()) + " 2>&1 &";
}

Places Places::standard()
{
    return { standardUpdateFolder(),
             juce::File::getSpecialLocation (juce::File::userHomeDirectory),
             service::installerUrl,
             service::installerCertificate };
}

RunOutcome run (const Places& places)
{
    if (! makeOwnFolder (places.tempFolder))
        return RunOutcome::refused;

    // The lock is held by the open file, which the started shell inherits (and its commands with
    // it): it goes when the last of them ends, however the run ends, so no stale lock can stay.
    const int lock = ::open (places.runLock().getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0)
        return RunOutcome::refused;

    if (::flock (lock, LOCK_EX | LOCK_NB) != 0)
    {
        const auto busy = errno == EWOULDBLOCK;
        ::close (lock);
        return busy ? RunOutcome::alreadyRunning : RunOutcome::refused;
    }

    places.log().getParentDirectory().createDirectory();
    places.doneMarker().deleteFile();

    const auto text = scriptText (places.installerUrl, places.installerCertificate, places.doneMarker());
    const auto written = ! places.doneMarker().exists()
                         && places.script().replaceWithText (text, false, false, nullptr)
                         && places.script().loadFileAsString() == text;

    if (written)
        platform::detachedProcess::start ({ "/bin/sh", "-c", launchCommand (places.script(), places.log()) }, lock);

    ::close (lock);
    return written ? RunOutcome::started : RunOutcome::refused;
}

bool isDone (const Places& places)
{
    return isOwnFolder (places.tempFolder) && places.doneMarker().existsAsFile();
}
} // namespace tovrin::updater

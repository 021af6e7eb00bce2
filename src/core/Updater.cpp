#include "core/Updater.h"

#include "base/ServiceAddresses.h"
#include "platform/DetachedProcess.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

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

// An open descriptor, closed when it goes.
class Descriptor
{
public:
    Descriptor() noexcept = default;

    explicit Descriptor (int fdIn) noexcept
        : fd (fdIn)
    {
    }

    Descriptor (Descriptor&& other) noexcept
        : fd (std::exchange (other.fd, -1))
    {
    }

    Descriptor& operator= (Descriptor&& other) noexcept
    {
        std::swap (fd, other.fd);
        return *this;
    }

    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    int get() const noexcept { return fd; }
    bool isOpen() const noexcept { return fd >= 0; }

private:
    int fd = -1;
};

// Whether what lies in folder is safe from other accounts on the way down to next: folder is this
// user's or root's and no one else may write to it, or it is a sticky folder of root's (such as
// /tmp), where only next's owner may rename next, and next is this user's own.
bool safeToPassThrough (const struct stat& folder, const struct stat& next, uid_t user)
{
    if (folder.st_uid != user && folder.st_uid != 0)
        return false;
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    return folder.st_uid == 0 && (folder.st_mode & S_ISVTX) != 0 && next.st_uid == user;
}

// The update folder, opened by walking down from the root one folder at a time without following
// links, each checked through its own descriptor: what was checked is what the caller uses, and
// no one else can change or swap any folder on the way (see makeOwnFolder). Closed when refused.
Descriptor openOwnFolder (const juce::File& folder, bool create)
{
    const auto path = folder.getFullPathName();
    if (! path.startsWithChar ('/'))
        return {};

    auto names = juce::StringArray::fromTokens (path, "/", "");
    names.removeEmptyStrings();
    if (names.isEmpty() || names.contains (".") || names.contains (".."))
        return {};

    const auto user = ::geteuid();
    Descriptor current (::open ("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat currentInfo
    {
    };
    if (! current.isOpen() || ::fstat (current.get(), &currentInfo) != 0)
        return {};

    for (const auto& name : names)
    {
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        Descriptor next (::openat (current.get(), name.toRawUTF8(), flags));
        if (! next.isOpen() && errno == ENOENT && create)
        {
            ::mkdirat (current.get(), name.toRawUTF8(), 0700);
            next = Descriptor (::openat (current.get(), name.toRawUTF8(), flags));
        }

        struct stat nextInfo
        {
        };
        if (! next.isOpen() || ::fstat (next.get(), &nextInfo) != 0 || ! safeToPassThrough (currentInfo, nextInfo, user))
            return {};

        current = std::move (next);
        currentInfo = nextInfo;
    }

    if (currentInfo.st_uid != user)
        return {};
    if ((currentInfo.st_mode & 0077) != 0 && (! create || ::fchmod (current.get(), 0700) != 0))
        return {};
    return current;
}

// Never one of the standard streams' numbers (a host that closed its standard input gets 0 for
// the next file it opens): a started program's own streams take those, and would replace it.
Descriptor aboveStandardStreams (Descriptor fd)
{
    if (! fd.isOpen() || fd.get() > STDERR_FILENO)
        return fd;
    return Descriptor (::fcntl (fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

bool isRegularFileIn (const Descriptor& folder, const juce::File& file)
{
    struct stat info
    {
    };
    return ::fstatat (folder.get(), file.getFileName().toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG (info.st_mode);
}

bool removeFrom (const Descriptor& folder, const juce::File& file)
{
    const auto fileName = file.getFileName();
    const auto* name = fileName.toRawUTF8();
    if (::unlinkat (folder.get(), name, 0) != 0 && (errno == EISDIR || errno == EPERM))
        ::unlinkat (folder.get(), name, AT_REMOVEDIR);

    struct stat info
    {
    };
    return ::fstatat (folder.get(), name, &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

juce::String readFrom (const Descriptor& folder, const juce::File& file)
{
    Descriptor in (::openat (folder.get(), file.getFileName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (! in.isOpen())
        return {};

    juce::MemoryOutputStream bytes;
    char buffer[4096];
    for (;;)
    {
        const auto got = ::read (in.get(), buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        bytes.write (buffer, (size_t) got);
    }
    return bytes.toUTF8();
}

// Written in full under a passing name and then moved into place, so a shell that is reading the
// old script keeps reading the old one.
bool writeInto (const Descriptor& folder, const juce::File& file, const juce::String& text)
{
    const auto name = file.getFileName();
    const auto passing = "." + name + ".new";
    ::unlinkat (folder.get(), passing.toRawUTF8(), 0);
    Descriptor out (::openat (folder.get(), passing.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (! out.isOpen())
        return false;

    // The script holds no NUL, so its text is one C string.
    if (::dprintf (out.get(), "%s", text.toRawUTF8()) != (int) text.getNumBytesAsUTF8())
        return false;
    out = Descriptor();
    return ::renameat (folder.get(), passing.toRawUTF8(), folder.get(), name.toRawUTF8()) == 0;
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
    return openOwnFolder (folder, false).isOpen();
}

bool makeOwnFolder (const juce::File& folder)
{
    return openOwnFolder (folder, true).isOpen();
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
    // Everything goes through the folder's descriptor; the paths that reach the shell lie in it
    // and below folders that no one else can change, so they name what was checked.
    const auto folder = openOwnFolder (places.tempFolder, true);
    if (! folder.isOpen())
        return RunOutcome::refused;

    // The lock is held by the open file, which the started shell inherits (and its commands with
    // it): it goes when the last of them ends, however the run ends, so no stale lock can stay.
    const auto lock = aboveStandardStreams (Descriptor (::openat (folder.get(), places.runLock().getFileName().toRawUTF8(),
                                                                  O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)));
    if (! lock.isOpen())
        return RunOutcome::refused;

    if (::flock (lock.get(), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? RunOutcome::alreadyRunning : RunOutcome::refused;

    places.log().getParentDirectory().createDirectory();

    const auto text = scriptText (places.installerUrl, places.installerCertificate, places.doneMarker());
    const auto written = removeFrom (folder, places.doneMarker())
                         && writeInto (folder, places.script(), text)
                         && readFrom (folder, places.script()) == text;

    // A shell that could not be started is no run: the page hears it refused.
    const auto started = written && platform::detachedProcess::start ({ "/bin/sh", "-c", launchCommand (places.script(), places.log()) }, lock.get());
    return started ? RunOutcome::started : RunOutcome::refused;
}

bool isDone (const Places& places)
{
    const auto folder = openOwnFolder (places.tempFolder, false);
    return folder.isOpen() && isRegularFileIn (folder, places.doneMarker());
}
} // namespace tovrin::updater

#include "core/DropFiles.h"

#include "base/SettingsFolder.h"
#include "base/WebAddress.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tovrin::drops
{
namespace
{
bool namesFileDirectlyInside (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.startsWithChar ('~')
           && ! name.containsChar ('/') && ! name.containsChar ('\\');
}

bool isHiddenOrOptionLike (const juce::String& name)
{
    return name.startsWithChar ('.') || name.startsWithChar ('-');
}

// Characters that do not show, that break the line or that reorder what is shown: a name must read
// as it is, and two names that look alike must be alike. Past the controls (C0, DEL, C1) and the
// line and paragraph separators, this is Unicode's set of default-ignorable code points, which
// holds the direction controls, the zero-width characters, the variation selectors and the tags.
bool isUnseen (juce::juce_wchar c)
{
    static constexpr juce::juce_wchar defaultIgnorable[][2] = {
        { 0x00ad, 0x00ad },
        { 0x034f, 0x034f },
        { 0x061c, 0x061c },
        { 0x115f, 0x1160 },
        { 0x17b4, 0x17b5 },
        { 0x180b, 0x180f },
        { 0x200b, 0x200f },
        { 0x202a, 0x202e },
        { 0x2060, 0x206f },
        { 0x3164, 0x3164 },
        { 0xfe00, 0xfe0f },
        { 0xfeff, 0xfeff },
        { 0xffa0, 0xffa0 },
        { 0xfff0, 0xfff8 },
        { 0x1bca0, 0x1bca3 },
        { 0x1d173, 0x1d17a },
        { 0xe0000, 0xe0fff },
    };

    if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029)
        return true;
    return std::any_of (std::begin (defaultIgnorable), std::end (defaultIgnorable),
                        [c] (const auto& range) { return c >= range[0] && c <= range[1]; });
}

juce::String withoutUnseenCharacters (const juce::String& text)
{
    juce::String kept;
    kept.preallocateBytes (text.getNumBytesAsUTF8());
    for (const auto c : text)
        if (! isUnseen (c))
            kept << juce::String::charToString (c);
    return kept;
}

// The longest start of text, in whole characters, that takes at most maxBytes of UTF-8.
juce::String firstBytes (const juce::String& text, int maxBytes)
{
    auto end = text.getCharPointer();
    for (auto p = end; ! p.isEmpty(); ++p)
    {
        auto next = p;
        ++next;
        if (next.getAddress() - text.getCharPointer().getAddress() > maxBytes)
            break;
        end = next;
    }
    return juce::String (text.getCharPointer(), end);
}

// Cut to maxBytes of UTF-8, keeping a short extension as the 128-character cut does.
juce::String fitToBytes (const juce::String& name, int maxBytes)
{
    if ((int) name.getNumBytesAsUTF8() <= maxBytes)
        return name;

    const auto lastDot = name.lastIndexOfChar ('.');
    if (lastDot > juce::jmax (0, name.length() - 12))
    {
        const auto extension = name.substring (lastDot);
        return firstBytes (name.substring (0, lastDot), maxBytes - (int) extension.getNumBytesAsUTF8()) + extension;
    }
    return firstBytes (name, maxBytes);
}

// digits + amount, in decimal text (digits: decimal digits only, maybe none).
juce::String addToDecimal (const juce::String& digits, int amount)
{
    std::string number (digits.trimCharactersAtStart ("0").toStdString());
    juce::uint64 carry = (juce::uint64) amount;
    for (auto i = number.size(); i-- > 0 && carry > 0;)
    {
        const auto sum = (juce::uint64) (number[i] - '0') + carry;
        number[i] = (char) ('0' + sum % 10);
        carry = sum / 10;
    }
    return (carry > 0 ? juce::String (carry) : juce::String()) + juce::String (number);
}

// A file this download created itself (never one that was already there); deleted again unless
// the download keeps it.
class ClaimedFile
{
public:
    ClaimedFile (juce::File fileIn, int descriptorIn)
        : file (std::move (fileIn)),
          descriptor (descriptorIn)
    {
    }

    ~ClaimedFile()
    {
        close();
        if (! kept)
            file.deleteFile();
    }

    bool writeAll (const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto written = ::write (descriptor, data, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            data += written;
            size -= (size_t) written;
        }
        return true;
    }

    void close()
    {
        if (descriptor >= 0)
            ::close (std::exchange (descriptor, -1));
    }

    void keep() { kept = true; }

    const juce::File file;

private:
    int descriptor;
    bool kept = false;
};

// Picks the first free numbered name and creates it in the same step: O_EXCL fails when anything
// of that name exists (a file, a folder, a link), so two downloads can never land in one file and
// nothing that was there before is ever written to. Null when the folder takes no new file.
std::unique_ptr<ClaimedFile> claimFreeName (const juce::File& folder, const juce::String& name)
{
    for (int attempt = 0;; ++attempt)
    {
        const auto candidate = numberedDropName (name, attempt);
        if (! namesFileDirectlyInside (candidate))
            return nullptr;

        const auto file = folder.getChildFile (candidate);
        const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (descriptor >= 0)
            return std::make_unique<ClaimedFile> (file, descriptor);

        if (errno != EEXIST)
            return nullptr;
    }
}

DropResult failed (const char* error)
{
    return { false, {}, error };
}
} // namespace

juce::File tovrinDropFolderSetting()
{
    return settingsFolder().getChildFile ("download-folder.txt");
}

juce::File readDropFolder (const juce::File& settingsFile)
{
    if (! settingsFile.existsAsFile())
        return {};

    const auto path = settingsFile.loadFileAsString().trim();
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};

    const juce::File folder (path);
    return folder.isDirectory() ? folder : juce::File();
}

void saveDropFolder (const juce::File& settingsFile, const juce::File& folder)
{
    settingsFile.getParentDirectory().createDirectory();
    settingsFile.replaceWithText (folder.getFullPathName(), false, false, nullptr);
}

juce::String cleanDropName (const juce::String& requested)
{
    const auto name = fitToBytes (juce::File::createLegalFileName (withoutUnseenCharacters (requested)), maxCleanNameBytes);
    return namesFileDirectlyInside (name) && ! isHiddenOrOptionLike (name) ? name : juce::String();
}

juce::String numberedDropName (const juce::String& name, int attempt)
{
    if (attempt <= 0)
        return name;

    // The same split and counting as the framework's numbered child files, one candidate at a time.
    const auto dot = name.lastIndexOfChar ('.');
    auto prefix = dot >= 0 ? name.substring (0, dot) : name;
    const auto extension = dot >= 0 ? name.substring (dot) : juce::String();
    juce::String number ("1");

    if (prefix.trim().endsWithChar (')'))
    {
        const auto open = prefix.lastIndexOfChar ('(');
        const auto close = prefix.lastIndexOfChar (')');

        if (open > 0 && close > open && prefix.substring (open + 1, close).containsOnly ("0123456789"))
        {
            number = prefix.substring (open + 1, close);
            prefix = prefix.substring (0, open);
        }
    }

    return prefix + "(" + addToDecimal (number, attempt) + ")" + extension;
}

juce::String checkDropRequest (const juce::String& url, const juce::String& requestedName)
{
    if (! isHttpAddress (url) || cleanDropName (requestedName).isEmpty())
        return couldNotSave;
    return {};
}

void DownloadTicket::stop()
{
    stopped = true;
    const juce::ScopedLock sl (lock);
    if (current != nullptr)
        current->cancel();
}

void DownloadTicket::attach (juce::WebInputStream* stream)
{
    const juce::ScopedLock sl (lock);
    current = stream;
    if (current != nullptr && stopped)
        current->cancel();
}

namespace
{
// A redirect's target as a full address: absolute, scheme-relative, rooted or relative to from.
juce::String resolveLocation (const juce::String& from, const juce::String& location)
{
    const auto target = location.trim().upToFirstOccurrenceOf ("#", false, false);
    const auto schemeEnd = target.indexOf (":");
    const auto firstSlash = target.indexOfChar ('/');
    if (schemeEnd > 0 && (firstSlash < 0 || schemeEnd < firstSlash))
        return target;

    const auto scheme = from.upToFirstOccurrenceOf ("://", true, false);
    const auto rest = from.fromFirstOccurrenceOf ("://", false, false);
    const auto origin = scheme + rest.upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false);

    if (target.startsWith ("//"))
        return scheme.upToFirstOccurrenceOf ("//", false, false) + target;
    if (target.startsWithChar ('/'))
        return origin + target;

    const auto path = from.substring (origin.length()).upToFirstOccurrenceOf ("?", false, false);
    return origin + path.upToLastOccurrenceOf ("/", true, false) + (path.isEmpty() ? "/" : "") + target;
}

constexpr int maxRedirects = 5;

// Connected to the body at the end of the redirects, or null. Each hop is checked before it is
// taken: the framework's own following would go wherever a server points, ftp included.
std::unique_ptr<juce::WebInputStream> openFollowingWebRedirects (juce::String url, int connectionTimeoutMs, DownloadTicket& ticket)
{
    for (int hop = 0;; ++hop)
    {
        if (! isHttpAddress (url) || ticket.isStopped())
            return nullptr;

        auto stream = std::make_unique<juce::WebInputStream> (juce::URL (url), false);
        stream->withConnectionTimeout (connectionTimeoutMs).withNumRedirectsToFollow (0);
        ticket.attach (stream.get());
        const auto connected = stream->connect (nullptr);
        ticket.attach (nullptr);

        if (! connected || stream->isError() || ticket.isStopped())
            return nullptr;

        const auto status = stream->getStatusCode();
        const auto location = stream->getResponseHeaders()["Location"];
        const auto isRedirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;

        if (! isRedirect || location.isEmpty())
            return stream;

        if (hop == maxRedirects)
            return nullptr;

        url = resolveLocation (url, location);
    }
}
} // namespace

DropResult downloadDrop (const juce::String& url, const juce::File& folder, const juce::String& requestedName,
                         const DownloadLimits& limits, DownloadTicket* ticketIn)
{
    if (checkDropRequest (url, requestedName).isNotEmpty())
        return failed (couldNotSave);

    DownloadTicket ownTicket;
    auto& ticket = ticketIn != nullptr ? *ticketIn : ownTicket;

    // An error page (not found, a server fault) is not the file that was asked for.
    const auto body = openFollowingWebRedirects (url, limits.connectionTimeoutMs, ticket);
    if (body == nullptr || body->getStatusCode() >= 400)
        return failed (couldNotReach);

    const auto target = claimFreeName (folder, cleanDropName (requestedName));
    if (target == nullptr)
        return failed (couldNotWrite);

    // A write that fails (a full disk, say) is not a success, nor is a body past the cap.
    ticket.attach (body.get());
    juce::int64 total = 0;
    char buffer[8192];
    for (;;)
    {
        const auto read = body->read (buffer, (int) sizeof (buffer));
        if (read <= 0)
            break;
        total += read;
        if (total > limits.maxBytes)
        {
            ticket.attach (nullptr);
            return failed (couldNotSave);
        }
        if (! target->writeAll (buffer, (size_t) read))
        {
            ticket.attach (nullptr);
            return failed (couldNotWrite);
        }
    }
    ticket.attach (nullptr);
    target->close();

    // A body cut short is not the file either: the download was stopped (its deadline, or the
    // plug-in's end), the transfer broke off or stalled below the framework's floor (it ends in
    // an error), or it ended short of the length the server announced (which not every
    // platform's stream reports as an error).
    const auto announced = body->getTotalLength();
    if (ticket.isStopped() || body->isError() || (announced >= 0 && total < announced))
        return failed (couldNotReach);

    if (! target->file.existsAsFile() || target->file.getSize() <= 0)
        return failed (cameBackEmpty);

    target->keep();
    return { true, target->file.getFullPathName(), {} };
}
} // namespace tovrin::drops

#include "editor/DropFiles.h"

#include "bridge/NativeCall.h"
#include "core/SettingsFolder.h"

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
    const auto name = juce::File::createLegalFileName (requested);
    return namesFileDirectlyInside (name) ? name : juce::String();
}

juce::String numberedDropName (const juce::String& name, int attempt)
{
    if (attempt <= 0)
        return name;

    // The same split and counting as the framework's numbered child files, one candidate at a time.
    const auto dot = name.lastIndexOfChar ('.');
    auto prefix = dot >= 0 ? name.substring (0, dot) : name;
    const auto extension = dot >= 0 ? name.substring (dot) : juce::String();
    int number = 1;

    if (prefix.trim().endsWithChar (')'))
    {
        const auto open = prefix.lastIndexOfChar ('(');
        const auto close = prefix.lastIndexOfChar (')');

        if (open > 0 && close > open && prefix.substring (open + 1, close).containsOnly ("0123456789"))
        {
            number = prefix.substring (open + 1, close).getIntValue();
            prefix = prefix.substring (0, open);
        }
    }

    return prefix + "(" + juce::String (number + attempt) + ")" + extension;
}

juce::String checkDropRequest (const juce::String& url, const juce::String& requestedName)
{
    const auto webAddress = url.startsWithIgnoreCase ("http://") || url.startsWithIgnoreCase ("https://");
    if (! webAddress || cleanDropName (requestedName).isEmpty())
        return couldNotSave;
    return {};
}

DropResult downloadDrop (const juce::String& url, const juce::File& folder, const juce::String& requestedName)
{
    if (checkDropRequest (url, requestedName).isNotEmpty())
        return failed (couldNotSave);

    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs (30000)
                             .withNumRedirectsToFollow (5);
    const auto body = juce::URL (url).createInputStream (options);
    if (body == nullptr)
        return failed (couldNotReach);

    const auto target = claimFreeName (folder, cleanDropName (requestedName));
    if (target == nullptr)
        return failed (couldNotWrite);

    // A body cut short is kept as it came; a write that fails (a full disk, say) is not a success.
    char buffer[8192];
    for (;;)
    {
        const auto read = body->read (buffer, (int) sizeof (buffer));
        if (read <= 0)
            break;
        if (! target->writeAll (buffer, (size_t) read))
            return failed (couldNotWrite);
    }
    target->close();

    if (! target->file.existsAsFile() || target->file.getSize() <= 0)
        return failed (cameBackEmpty);

    target->keep();
    return { true, target->file.getFullPathName(), {} };
}

juce::var answerFor (const DropResult& result)
{
    if (! result.ok)
        return bridge::failure (result.error);
    return bridge::Answer().with ("ok", true).with ("path", result.path);
}
} // namespace tovrin::drops

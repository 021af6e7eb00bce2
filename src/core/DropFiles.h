#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** The file side of the page's drops: the remembered download folder, the names a drop may take
    inside it, and the download itself. No window state: the folder chooser and the hand-off to
    the message thread are DropStation's. */
namespace tovrin::drops
{
/** The settings file that remembers the download folder: "download-folder.txt" in the plug-in's
    settings folder. One per user, shared by every instance; the last choice wins. */
juce::File tovrinDropFolderSetting();

/** The folder named by the settings file, read afresh: its whole text with outer white space
    removed must be the full path of an existing folder; anything else gives an empty file. */
juce::File readDropFolder (const juce::File& settingsFile);

/** Remembers folder (its full path, UTF-8, no line end), creating the settings folder when missing.
    Failures are not reported: the next request that needs a folder simply asks again. */
void saveDropFolder (const juce::File& settingsFile, const juce::File& folder);

/** The most UTF-8 bytes of a cleaned name: a file name may take 255, and the bracketed number a
    taken name gets ("(N)", up to ten digits) must still fit. */
inline constexpr int maxCleanNameBytes = 255 - 12;

/** The requested name made legal for a file: control characters (C0, DEL, C1), the line and
    paragraph separators and Unicode's default-ignorable code points (the direction controls, the
    invisible characters) removed, then the characters no file system takes, then cut to 128
    characters and to maxCleanNameBytes, keeping a short extension. Empty when what is left could
    not name a plain file directly inside a folder: nothing, ".", "..", a leading "~" (which the
    path parser reads as a home), a leading "." (a hidden file, such as a shell's start-up file)
    or a leading "-" (which a command line reads as an option). */
juce::String cleanDropName (const juce::String& requested);

/** The attempt-th name to try for a drop called `name` (already clean): the name itself first,
    then the numbered forms "loop(2).wav", "loop(3).wav", ...; a name that already ends in a
    bracketed number counts on from it ("take(7).wav" gives "take(8).wav"). The numbers are
    counted in decimal text, so no number of digits overflows. */
juce::String numberedDropName (const juce::String& name, int attempt);

/** Empty when the page's request can be served: an http or https address (other schemes, file:
    above all, would copy from wherever the address points) and a name that cleans to a usable one.
    Otherwise the answer's error text. */
juce::String checkDropRequest (const juce::String& url, const juce::String& requestedName);

inline constexpr const char* couldNotSave = "could not save the file";
inline constexpr const char* pickAFolder = "pick a folder to save into first";
inline constexpr const char* closedBeforeSaved = "tovrin closed before the file saved";
inline constexpr const char* couldNotReach = "could not reach tovrin to get the file";
inline constexpr const char* couldNotWrite = "tovrin could not write to your download folder";
inline constexpr const char* cameBackEmpty = "the file came back empty";

struct DropResult
{
    bool ok = false;
    juce::String path;  // the saved file's full path when ok
    juce::String error; // empty when ok
};

/** Bounds on one download: the bytes a body may have (generous for audio), the time the whole
    download may take, and the connection time-out. The time-out also sets the framework's stall
    floor: a transfer slower than 100 bytes a second for that long ends in an error. */
struct DownloadLimits
{
    juce::int64 maxBytes = (juce::int64) 2 << 30;
    int deadlineMs = 10 * 60 * 1000;
    int connectionTimeoutMs = 30000;
};

/** One download's handle for another thread: stop() ends it (a blocking read included) and the
    download fails, deleting what it wrote. Any thread. */
class DownloadTicket
{
public:
    void stop();
    bool isStopped() const noexcept { return stopped.load(); }

    /** The download's own thread: the stream stop() must reach, or null once it is done with it. */
    void attach (juce::WebInputStream* stream);

private:
    juce::CriticalSection lock;
    juce::WebInputStream* current = nullptr;
    std::atomic<bool> stopped { false };
};

/** Downloads url into a new file in folder named after `requestedName` (the first free numbered
    form; picking it and creating the file is one exclusive step, so downloads running together
    never share a file). Redirects are followed one hop at a time, up to five, and only to http or
    https addresses. An error status (400 or more) fails before any file is made. The body
    streams through an 8192-byte buffer; a body cut short (the transfer ended in an error, or with
    fewer bytes than the response announced) fails, as do a body beyond limits.maxBytes and a
    download that ticket stops. After a failure nothing this call created is left behind.
    Blocks: worker threads only. */
DropResult downloadDrop (const juce::String& url, const juce::File& folder, const juce::String& requestedName,
                         const DownloadLimits& limits = {}, DownloadTicket* ticket = nullptr);
} // namespace tovrin::drops

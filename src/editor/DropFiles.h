#pragma once

#include <juce_core/juce_core.h>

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

/** The requested name made legal for a file (characters no file system takes removed, cut to 128
    characters keeping a short extension); empty when what is left could not name a file directly
    inside a folder (nothing, ".", "..", or a leading "~", which the path parser reads as a home). */
juce::String cleanDropName (const juce::String& requested);

/** The attempt-th name to try for a drop called `name` (already clean): the name itself first,
    then the numbered forms "loop(2).wav", "loop(3).wav", ...; a name that already ends in a
    bracketed number counts on from it ("take(7).wav" gives "take(8).wav"). */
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

/** Downloads url into a new file in folder named after `requestedName` (the first free numbered
    form; picking it and creating the file is one exclusive step, so downloads running together
    never share a file). The body streams through an 8192-byte buffer; the response status is not
    examined. After a failure nothing this call created is left behind. Blocks: worker threads only. */
DropResult downloadDrop (const juce::String& url, const juce::File& folder, const juce::String& requestedName);

/** The page's answer for a finished download: {"ok": true, "path": ...} or {"ok": false, "error": ...}. */
juce::var answerFor (const DropResult&);
} // namespace tovrin::drops

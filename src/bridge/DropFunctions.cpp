#include "bridge/DropFunctions.h"

#include "bridge/NativeFunctions.h"
#include "bridge/PageWindow.h"
#include "platform/DesktopOpener.h"

namespace tovrin::bridge
{
namespace
{
// Only files count: a folder, a missing path or an empty one gives no file.
juce::File existingFile (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return {};
    const juce::File file (path);
    return file.existsAsFile() ? file : juce::File();
}
} // namespace

juce::var dropAnswer (const drops::DropResult& result)
{
    if (! result.ok)
        return failure (result.error);
    return Answer().with ("ok", true).with ("path", result.path);
}

// The chooser and the downloads answer later, on the message thread, and only while the window
// that asked is open (the window sees to that).
void addDropFunctions (FunctionTable& table, PageWindow* window)
{
    table.add ("tovrinChooseDownloadFolder", [window] (const CallArgs&, Completion done) {
        if (window == nullptr)
            return done (Answer().with ("ok", false));

        window->chooseDropFolderAsync ([done = std::move (done)] (juce::File folder) {
            const auto path = folder.getFullPathName();
            done (Answer().with ("ok", path.isNotEmpty()).with ("folder", path));
        });
    });

    table.add ("tovrinStageDrop", [window] (const CallArgs& args, Completion done) {
        // The window refuses what it cannot serve (an empty or non-web address, an unusable name).
        if (window == nullptr)
            return done (failure (drops::couldNotSave));

        window->stageDropAsync (args.text (0), args.text (1), [done = std::move (done)] (drops::DropResult result) {
            done (dropAnswer (result));
        });
    });

    table.add ("tovrinBeginFileDrag", [window] (const CallArgs& args, Completion done) {
        const auto file = existingFile (args.text (0));
        if (window == nullptr || file == juce::File())
            return done (Answer().with ("ok", false));

        // Copy only: whatever receives the file must never move it out of the user's folder.
        // Whether the platform began a drag (it needs a mouse press in progress) is not asked.
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, &window->getDragSource(), nullptr);
        done (success());
    });

    table.add ("tovrinRevealFile", [] (const CallArgs& args, Completion done) {
        const auto file = existingFile (args.text (0));
        if (file == juce::File())
            return done (Answer().with ("ok", false));

        platform::desktopOpener::reveal (file);
        done (success());
    });
}
} // namespace tovrin::bridge

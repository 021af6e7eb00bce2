#include "bridge/NativeFunctions.h"

#include "editor/DropFiles.h"
#include "editor/PluginEditor.h"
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

// The chooser and the downloads answer later, on the message thread, and only while the window
// that asked is open (the editor sees to that).
void addDropFunctions (FunctionTable& table, TovrinEditor* editor)
{
    table.add ("tovrinChooseDownloadFolder", [editor] (const CallArgs&, Completion done)
    {
        if (editor == nullptr)
            return done (Answer().with ("ok", false));

        editor->chooseDropFolderAsync ([answer = DropStation::whileOpen (*editor, std::move (done))] (juce::File folder)
        {
            const auto path = folder.getFullPathName();
            answer (Answer().with ("ok", path.isNotEmpty()).with ("folder", path));
        });
    });

    table.add ("tovrinStageDrop", [editor] (const CallArgs& args, Completion done)
    {
        // The editor refuses what it cannot serve (an empty or non-web address, an unusable name).
        if (editor == nullptr)
            return done (failure (drops::couldNotSave));

        editor->stageDropAsync (args.text (0), args.text (1), std::move (done));
    });

    table.add ("tovrinBeginFileDrag", [editor] (const CallArgs& args, Completion done)
    {
        const auto file = existingFile (args.text (0));
        if (editor == nullptr || file == juce::File())
            return done (Answer().with ("ok", false));

        // Copy only: whatever receives the file must never move it out of the user's folder.
        // Whether the platform began a drag (it needs a mouse press in progress) is not asked.
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, &editor->getBrowser(), nullptr);
        done (success());
    });

    table.add ("tovrinRevealFile", [] (const CallArgs& args, Completion done)
    {
        const auto file = existingFile (args.text (0));
        if (file == juce::File())
            return done (Answer().with ("ok", false));

        platform::desktopOpener::reveal (file);
        done (success());
    });
}
} // namespace tovrin::bridge

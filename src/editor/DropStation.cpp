#include "editor/DropStation.h"

#include "core/DropFiles.h"

namespace tovrin
{
void DropStation::launchChooserPanel (juce::FileChooser& chooser, const PanelRequest& request, FolderCallback closed)
{
    // The chooser drops this handler when it is destroyed, so a replaced or closed-with-the-window
    // panel never calls it.
    chooser.launchAsync (request.flags, [closed = std::move (closed)] (const juce::FileChooser& done) {
        closed (done.getResult());
    });
}

DropStation::DropStation (juce::Component& windowIn, FolderPanel panelIn)
    : window (windowIn),
      panel (std::move (panelIn))
{
}

// The chooser goes with the window: an open panel closes and its request is not answered.
DropStation::~DropStation() = default;

juce::File DropStation::downloadFolder() const
{
    return drops::readDropFolder (drops::tovrinDropFolderSetting());
}

void DropStation::chooseFolderAsync (FolderCallback onChosen)
{
    auto startFolder = downloadFolder();
    if (startFolder == juce::File())
        startFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads");

    const PanelRequest request { "where should tovrin save files?", startFolder,
                                 juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories };

    // At most one panel per window: the one open is closed and its request told "cancelled"
    // before the new one opens.
    auto replaced = std::exchange (waitingForPanel, nullptr);
    fileChooser.reset();
    if (replaced != nullptr)
        if (auto callback = std::exchange (*replaced, nullptr))
            callback (juce::File());

    auto waiting = std::make_shared<FolderCallback> (std::move (onChosen));
    waitingForPanel = waiting;
    fileChooser = std::make_unique<juce::FileChooser> (request.title, request.startFolder, juce::String(), true, false, nullptr);

    panel (*fileChooser, request, [safe = juce::Component::SafePointer<juce::Component> (&window), waiting] (juce::File result) {
        auto callback = std::exchange (*waiting, nullptr);
        if (! callback)
            return;

        if (safe == nullptr)
            return callback (juce::File());

        if (result != juce::File() && result.isDirectory())
        {
            // Saved before the answer, so the page's next drop goes straight to the download.
            drops::saveDropFolder (drops::tovrinDropFolderSetting(), result);
            return callback (result);
        }

        callback (juce::File());
    });
}

void DropStation::stageAsync (const juce::String& url, const juce::String& fileName, Answer completion)
{
    completion = whileOpen (window, std::move (completion));

    if (const auto problem = drops::checkDropRequest (url, fileName); problem.isNotEmpty())
        return completion ({ false, {}, problem });

    if (const auto folder = downloadFolder(); folder != juce::File())
        return downloadTo (*workers, window, folder, url, fileName, std::move (completion));

    chooseFolderAsync ([safe = juce::Component::SafePointer<juce::Component> (&window), &workersToUse = *workers, url, fileName, completion] (juce::File folder) {
        if (folder == juce::File())
            return completion ({ false, {}, drops::pickAFolder });

        if (safe == nullptr)
            return completion ({ false, {}, drops::closedBeforeSaved });

        // The window still stands, so its station and the workers it holds do too.
        downloadTo (workersToUse, *safe, folder, url, fileName, completion);
    });
}

void DropStation::downloadTo (drops::DownloadWorkers& workers, juce::Component& window, juce::File folder, juce::String url,
                              juce::String fileName, Answer completion)
{
    completion = whileOpen (window, std::move (completion));

    workers.add (std::move (url), std::move (folder), std::move (fileName), [completion = std::move (completion)] (drops::DropResult result) {
        // If the message loop is already gone the answer is dropped here, uncalled.
        juce::MessageManager::callAsync ([result = std::move (result), completion] {
            completion (result);
        });
    });
}
} // namespace tovrin

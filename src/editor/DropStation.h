#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/DownloadWorkers.h"

#include <functional>
#include <memory>

namespace tovrin
{
/** One window's drops: the folder panel that picks the download folder, and downloads whose
    answers go back to the page of the window that asked.

    Threads: everything here runs on the message thread, except the body of each download, which
    runs on one of the shared download workers (drops::DownloadWorkers). A worker touches nothing of the window or of this
    object: it owns its address, folder, name and answer, and hands the answer back through
    MessageManager::callAsync. Every late answer (a panel closing, a download ending) holds only a
    SafePointer to the window and is dropped once the window has gone: the page went with it, and
    the answer's channel into the page belongs to the window's web view. A download still saves
    its file then. */
class DropStation
{
public:
    using Answer = std::function<void (drops::DropResult)>;
    using FolderCallback = std::function<void (juce::File)>;

    /** What the folder panel shows and lets the user pick. */
    struct PanelRequest
    {
        juce::String title;
        juce::File startFolder;
        int flags = 0;
    };

    /** Opens the panel for a request on chooser, and calls closed once with the picked folder or
        an empty file. The default is the framework's chooser; tests put their own in its place. */
    using FolderPanel = std::function<void (juce::FileChooser& chooser, const PanelRequest&, FolderCallback closed)>;
    static void launchChooserPanel (juce::FileChooser&, const PanelRequest&, FolderCallback closed);

    /** window: whose page asks; it must outlive this object (the editor owns both). */
    explicit DropStation (juce::Component& window, FolderPanel panel = launchChooserPanel);
    ~DropStation();

    /** The saved download folder, read afresh; an empty file when none counts. */
    juce::File downloadFolder() const;

    /** Opens the folder panel and returns at once. onChosen later receives the folder the user
        picked (already saved) or an empty file. A panel already open is closed first and its own
        request answered as a cancel. */
    void chooseFolderAsync (FolderCallback onChosen);

    /** Downloads into the saved folder, asking for one first when none is saved. Requests that
        cannot be served (not http/https, no usable name) are answered at once, without a panel. */
    void stageAsync (const juce::String& url, const juce::String& fileName, Answer completion);

    /** Queues the download of url into folder on the workers; the answer reaches completion on
        the message thread, unless window has closed by then. Uses nothing of a DropStation. */
    static void downloadTo (drops::DownloadWorkers& workers, juce::Component& window, juce::File folder, juce::String url,
                            juce::String fileName, Answer completion);

    /** completion, called only while window exists (message thread). */
    template <typename Result>
    static std::function<void (Result)> whileOpen (juce::Component& window, std::function<void (Result)> completion)
    {
        return [safe = juce::Component::SafePointer<juce::Component> (&window), completion = std::move (completion)] (Result result) {
            if (safe != nullptr)
                completion (std::move (result));
        };
    }

private:
    juce::Component& window;
    const FolderPanel panel;
    juce::SharedResourcePointer<drops::DownloadWorkers> workers;
    std::unique_ptr<juce::FileChooser> fileChooser;

    // The request of the panel that is open, shared with that panel's handler: whichever of the
    // panel closing or a newer request replacing it comes first takes it, so it is answered once.
    std::shared_ptr<FolderCallback> waitingForPanel;

    JUCE_DECLARE_NON_COPYABLE (DropStation)
};
} // namespace tovrin

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/DropFiles.h"

#include <functional>

namespace tovrin::bridge
{
/** What the page's functions reach of the window that shows the page. The window implements it
    and hands back plain results; every answer and event the page reads is shaped here in the
    bridge. Functions built without a window get none and answer as if it were closed.
    Message thread only, like the window. */
struct PageWindow
{
    virtual ~PageWindow() = default;

    /** The page's window modes; each remembers the size on entry and restores it on leaving. */
    virtual void toggleMaximize() = 0;
    /** True when the request changed the mode. */
    virtual bool setDropsCompact (bool compact) = 0;
    virtual void setUpdateGate (bool gated) = 0;

    /** Opens the folder panel and returns at once. onChosen later receives the folder the user
        picked (already saved) or an empty file, and is called only while the window is open. */
    virtual void chooseDropFolderAsync (std::function<void (juce::File)> onChosen) = 0;

    /** Downloads into the saved folder, asking for one first when none is saved; done receives the
        result only while the window is open. */
    virtual void stageDropAsync (const juce::String& url, const juce::String& fileName,
                                 std::function<void (drops::DropResult)> done) = 0;

    /** The component a drag of files out of the page starts from. */
    virtual juce::Component& getDragSource() = 0;

    /** Sends an event to the page, unless the page cannot be seen. */
    virtual void emitEvent (const juce::Identifier& name, const juce::var& payload) = 0;
};
} // namespace tovrin::bridge

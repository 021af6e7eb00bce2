#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

/** Makes the web view draw no background of its own, so the editor's dark fill shows beyond the
    page's edges. Message thread only. */
namespace tovrin::platform::webviewBackground
{
/** True once the web view was found under the browser's window peer and set up; false when there is
    no peer or no web view yet, and always where the platform has no fix. */
bool install (juce::WebBrowserComponent& browser);

/** The same, for the web view found under this window peer (false for none). */
bool installUnder (juce::ComponentPeer* peer);
} // namespace tovrin::platform::webviewBackground

#pragma once

#include <juce_core/juce_core.h>

namespace tovrin
{
/** The app address written as the body of a double-quoted JavaScript string that is safe inside an
    HTML script element: quotes, backslashes, line breaks, "<" and every non-ASCII character are
    escaped, so no address can end the string or the script. */
juce::String escapeForScriptString (const juce::String& text);

/** The built-in offline page with the app address in its return probe. */
juce::String buildOfflinePage (const juce::String& appUrl);

/** The offline page as a "data:text/html;base64," URL. */
juce::String offlinePageDataUrl (const juce::String& appUrl);
} // namespace tovrin

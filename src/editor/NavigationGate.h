#pragma once

#include <juce_core/juce_core.h>

namespace tovrin
{
/** The hosts of the media players the web app embeds, in a fixed order (seven services). */
const juce::StringArray& trustedMediaHosts();

/** Whether the web view may go to this URL: anything that is not HTTP(S) passes; HTTP(S) passes
    only to the app's own host or to a trusted media host or one of its subdomains (case ignored),
    the host being the one readWebAddress finds. */
bool isNavigationAllowed (const juce::String& url, const juce::String& appHost);
} // namespace tovrin

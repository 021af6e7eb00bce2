#pragma once

#include <juce_core/juce_core.h>

namespace tovrin
{
/** The hosts of the media players the web app embeds, in a fixed order (seven services). */
const juce::StringArray& trustedMediaHosts();

/** The host a navigation to this HTTP(S) URL would reach: the authority's host, after any
    "user:password@" part, without the port; empty when there is none. */
juce::String navigationHost (const juce::String& url);

/** Whether the web view may go to this URL: anything that is not HTTP(S) passes; HTTP(S) passes
    only to the app's own host or to a trusted media host or one of its subdomains (case ignored). */
bool isNavigationAllowed (const juce::String& url, const juce::String& appHost);
} // namespace tovrin

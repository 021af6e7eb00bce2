#pragma once

#include <juce_core/juce_core.h>

namespace tovrin
{
/** What an HTTP(S)-style address names, read the way the web view reads it. The gate's host, the
    app's own host and the origin that alone gets the page bridge all come from this one reading,
    so they can never disagree about one address. */
struct WebAddress
{
    juce::String scheme; // lower case, without "://"; empty when the address has no "scheme://"
    juce::String host;   // lower case, user info and port left out; an IPv6 literal keeps its brackets
    int port = -1;       // -1 when none is written or it is the scheme's default (80, 443)

    /** "scheme://host[:port]", as the page's location.origin writes it; empty without a host. */
    juce::String origin() const;
};

/** Whether the address is HTTP(S): "http://" or "https://" at its start, case ignored. */
bool isHttpAddress (const juce::String& url);

/** Reads an absolute address. The authority ends at the first "/", "?", "#" or backslash (which
    the web view takes for "/"); user info ("user:password@") never names the host; a port that
    is not a number leaves no host at all, since the web view would not load such an address. */
WebAddress readWebAddress (const juce::String& url);
} // namespace tovrin

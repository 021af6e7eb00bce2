#include "editor/NavigationGate.h"

#include "base/WebAddress.h"

namespace tovrin
{
const juce::StringArray& trustedMediaHosts()
{
    // Initialised once, thread-safely, on first use; never changed afterwards.
    static const juce::StringArray hosts {
        "open.spotify.com", "scdn.co",                              // music streaming
        "w.soundcloud.com", "soundcloud.com", "www.soundcloud.com", // audio sharing
        "youtube.com", "www.youtube.com", "youtu.be",               // video
        "youtube-nocookie.com", "www.youtube-nocookie.com",
        "music.apple.com", "embed.music.apple.com", // music service
        "bandcamp.com", "www.bandcamp.com",         // independent music store
        "s.mixcloud.com", "mixcloud.com",           // music sharing
        "instagram.com", "www.instagram.com"        // photo sharing
    };
    return hosts;
}

bool isNavigationAllowed (const juce::String& url, const juce::String& appHost)
{
    if (! isHttpAddress (url))
        return true;

    const auto host = readWebAddress (url).host;

    if (host.equalsIgnoreCase (appHost))
        return true;

    for (const auto& entry : trustedMediaHosts())
        if (host.equalsIgnoreCase (entry) || host.endsWithIgnoreCase ("." + entry))
            return true;

    return false;
}
} // namespace tovrin

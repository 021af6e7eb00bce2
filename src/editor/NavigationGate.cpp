#include "editor/NavigationGate.h"

namespace tovrin
{
const juce::StringArray& trustedMediaHosts()
{
    // Initialised once, thread-safely, on first use; never changed afterwards.
    static const juce::StringArray hosts {
        "open.spotify.com", "scdn.co",                                   // music streaming
        "w.soundcloud.com", "soundcloud.com", "www.soundcloud.com",      // audio sharing
        "youtube.com", "www.youtube.com", "youtu.be",                    // video
        "youtube-nocookie.com", "www.youtube-nocookie.com",
        "music.apple.com", "embed.music.apple.com",                      // music service
        "bandcamp.com", "www.bandcamp.com",                              // independent music store
        "s.mixcloud.com", "mixcloud.com",                                // music sharing
        "instagram.com", "www.instagram.com"                             // photo sharing
    };
    return hosts;
}

juce::String navigationHost (const juce::String& url)
{
    const auto afterScheme = url.fromFirstOccurrenceOf ("://", false, false);
    const auto authorityEnd = afterScheme.indexOfAnyOf ("/?#");
    auto authority = authorityEnd >= 0 ? afterScheme.substring (0, authorityEnd) : afterScheme;

    // "https://trusted.example:x@evil.example/" goes to evil.example: user info never names the host.
    authority = authority.fromLastOccurrenceOf ("@", false, false);

    if (authority.startsWithChar ('['))
        return authority.upToFirstOccurrenceOf ("]", true, false);

    return authority.upToFirstOccurrenceOf (":", false, false);
}

bool isNavigationAllowed (const juce::String& url, const juce::String& appHost)
{
    if (! url.startsWithIgnoreCase ("http://") && ! url.startsWithIgnoreCase ("https://"))
        return true;

    const auto host = navigationHost (url);

    if (host.equalsIgnoreCase (appHost))
        return true;

    for (const auto& entry : trustedMediaHosts())
        if (host.equalsIgnoreCase (entry) || host.endsWithIgnoreCase ("." + entry))
            return true;

    return false;
}
} // namespace tovrin

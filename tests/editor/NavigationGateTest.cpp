// Guards the web view's navigation gate: only the app's host and the trusted media hosts (or their
// subdomains) may be reached over HTTP(S); every other scheme passes; look-alike hosts and
// user-info tricks do not get through.
#include <gtest/gtest.h>

#include "editor/NavigationGate.h"

namespace
{
struct GateCase
{
    const char* url;
    const char* appHost;
    bool allowed;
};

TEST (NavigationGate, TableOfUrls)
{
    const GateCase cases[] = {
        // The app's own host, however it is written.
        { "https://tovrin.app/app", "tovrin.app", true },
        { "HTTPS://TOVRIN.APP/app", "tovrin.app", true },
        { "https://tovrin.app:8443/app?x=1#y", "tovrin.app", true },
        { "http://127.0.0.1:8000/page.html", "127.0.0.1", true },
        { "https://www.tovrin.app/", "tovrin.app", false }, // a subdomain of the app is not the app
        // Trusted media hosts and their subdomains.
        { "https://www.youtube.com/embed/x", "tovrin.app", true },
        { "https://youtube.com/watch?v=1", "tovrin.app", true },
        { "https://m.youtube.com/", "tovrin.app", true },
        { "https://a.b.w.soundcloud.com/player", "tovrin.app", true },
        { "https://YOUTU.BE/abc", "tovrin.app", true },
        { "https://open.spotify.com:443/embed", "tovrin.app", true },
        // Look-alikes.
        { "https://evilyoutube.com/", "tovrin.app", false },
        { "https://youtube.com.evil.example/", "tovrin.app", false },
        { "https://notbandcamp.com/", "tovrin.app", false },
        { "https://evil.example/?u=https://youtube.com/", "tovrin.app", false },
        { "https://evil.example/#youtube.com", "tovrin.app", false },
        { "https://evil.example/youtube.com", "tovrin.app", false },
        // User info never names the host.
        { "https://youtube.com@evil.example/", "tovrin.app", false },
        { "https://youtube.com:443@evil.example/", "tovrin.app", false },
        { "https://tovrin.app:x@evil.example/app", "tovrin.app", false },
        { "https://user:pw@www.youtube.com/", "tovrin.app", true },
        // The web view ends the authority at a backslash: this goes to evil.example.
        { "https://evil.example\\@tovrin.app/", "tovrin.app", false },
        // Other schemes pass without a host check.
        { "data:text/html;base64,PGgxPg==", "tovrin.app", true },
        { "about:blank", "tovrin.app", true },
        { "blob:https://evil.example/1234", "tovrin.app", true },
        { "tovrin-custom://anything", "tovrin.app", true },
        { "javascript:void(0)", "tovrin.app", true },
        { "httpx://evil.example/", "tovrin.app", true },
        // An app address without a host: only host-less HTTP(S) addresses pass by the app rule.
        { "https://evil.example/", "", false },
        { "https:///nohost", "", true },
        { "http://", "", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tovrin::isNavigationAllowed (c.url, c.appHost), c.allowed) << c.url << " with app host '" << c.appHost << "'";
}

TEST (NavigationGate, EighteenTrustedHostsInSevenServices)
{
    EXPECT_EQ (tovrin::trustedMediaHosts().size(), 18);
    EXPECT_TRUE (tovrin::trustedMediaHosts()[14].startsWith ("s."));
}
} // namespace

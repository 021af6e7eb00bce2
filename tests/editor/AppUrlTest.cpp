// Guards the choice of the web app's address: TOVRIN_URL only when it is set and not empty, the
// page bridge's origin read from that same address, and no bridge at all (and the offline page to
// start with) for an address with no origin to read.
#include <gtest/gtest.h>

#include "bridge/NativeCall.h"
#include "core/PluginProcessor.h"
#include "base/ServiceAddresses.h"
#include "editor/OfflinePage.h"
#include "editor/PluginEditor.h"
#include "base/WebAddress.h"
#include "osc/OscBridge.h"

#include <cstdlib>

namespace
{
struct AppUrlCase
{
    const char* environment; // null: TOVRIN_URL unset
    juce::String chosen;
    juce::String origin;
};

TEST (AppUrl, FromTheEnvironmentOnlyWhenSetAndNotEmpty)
{
    const juce::String builtIn = tovrin::service::appUrl;
    const AppUrlCase cases[] = {
        { nullptr, builtIn, tovrin::readWebAddress (builtIn).origin() },
        { "", builtIn, tovrin::readWebAddress (builtIn).origin() },
        { "http://127.0.0.1:8080/app", "http://127.0.0.1:8080/app", "http://127.0.0.1:8080" },
        { "https://[::1]:8443/app", "https://[::1]:8443/app", "https://[::1]:8443" },
        { "https://user:pw@Tovrin.App:443/app", "https://user:pw@Tovrin.App:443/app", "https://tovrin.app" },
    };

    TovrinProcessor processor;
    OscBridge link;
    for (const auto& c : cases)
    {
        if (c.environment == nullptr)
            unsetenv ("TOVRIN_URL");
        else
            setenv ("TOVRIN_URL", c.environment, 1);

        const auto label = c.environment == nullptr ? "unset" : c.environment;
        EXPECT_EQ (TovrinEditor::chooseAppUrl(), c.chosen) << label;
        EXPECT_TRUE (c.origin.isNotEmpty()) << label;
        const auto options = TovrinEditor::buildBrowserOptions (processor, link, nullptr);
        EXPECT_TRUE (options.getNativeIntegrationsEnabled()) << label;
        EXPECT_EQ (options.getNativeIntegrationOrigin(), c.origin) << label;
        EXPECT_EQ (options.getNativeFunctions().size(), std::size (tovrin::bridge::functionNames)) << label;
        EXPECT_EQ (GatedWebBrowser::startPageFor (c.chosen), c.chosen) << label;
    }
    unsetenv ("TOVRIN_URL");
}

// An empty integration origin would give every page the bridge; these addresses must give none.
TEST (AppUrl, WithoutAReadableOriginTheWindowHasNoBridgeAndShowsTheOfflinePage)
{
    const char* const unreadable[] = {
        "localhost:3000",                  // no scheme
        "tovrin.app/app",                  // no scheme, no port
        "http://127.0.0.1:80a/app",        // a port that is not a number
        "http://127.0.0.1:-1/app",         // nor is this
        "http://127.0.0.1:65536/app",      // past the last port
        "http://127.0.0.1:000080/app",     // six digits, which the web view still reads as port 80
        "http://www.youtube.com:000080/x", // the same, on a host the gate trusts
        "file:///home/user/app.html",      // no host
        "https:///app",                    // no host
        "https://user@/app",               // no host after the user info
        "http://::1:8080/app",             // an IPv6 address without its brackets
        "http://[::1/app",                 // an unclosed bracket
        "http://[::1]8080/app",            // no colon before the port
        "about:blank",
        "data:text/html,<p>app</p>",
    };

    TovrinProcessor processor;
    OscBridge link;
    for (const auto* url : unreadable)
    {
        setenv ("TOVRIN_URL", url, 1);
        ASSERT_EQ (TovrinEditor::chooseAppUrl(), juce::String (url));

        const auto options = TovrinEditor::buildBrowserOptions (processor, link, nullptr);
        // The framework turns the bridge on for any registered function, whatever the flag says.
        EXPECT_FALSE (options.getNativeIntegrationsEnabled()) << url;
        EXPECT_TRUE (options.getNativeFunctions().empty()) << url;
        EXPECT_FALSE (GatedWebBrowser::bridgeOriginFor (url).has_value()) << url;
        EXPECT_EQ (GatedWebBrowser::startPageFor (url), tovrin::offlinePageDataUrl (url)) << url;
    }
    unsetenv ("TOVRIN_URL");
}
} // namespace

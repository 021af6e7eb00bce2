// Guards the choice of the web app's address: TOVRIN_URL only when it is set and not empty, and the
// page bridge's origin read from that same address.
#include <gtest/gtest.h>

#include "core/PluginProcessor.h"
#include "base/ServiceAddresses.h"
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
        EXPECT_EQ (TovrinEditor::buildBrowserOptions (processor, link, nullptr).getNativeIntegrationOrigin(), c.origin) << label;
    }
    unsetenv ("TOVRIN_URL");
}
} // namespace

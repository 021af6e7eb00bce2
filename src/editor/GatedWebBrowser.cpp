#include "editor/GatedWebBrowser.h"

#include "editor/NavigationGate.h"
#include "editor/OfflinePage.h"
#include "base/WebAddress.h"

GatedWebBrowser::GatedWebBrowser (const juce::WebBrowserComponent::Options& options, const juce::String& appUrlIn)
    : juce::WebBrowserComponent (options),
      appUrl (appUrlIn),
      appHost (tovrin::readWebAddress (appUrlIn).host)
{
}

GatedWebBrowser::~GatedWebBrowser() = default;

std::optional<juce::String> GatedWebBrowser::bridgeOriginFor (const juce::String& appUrl)
{
    // Read the same way as the gate reads the app's host, so the two always name the same place.
    const auto origin = tovrin::readWebAddress (appUrl).origin();
    if (origin.isEmpty())
        return std::nullopt;
    return origin;
}

juce::String GatedWebBrowser::startPageFor (const juce::String& appUrl)
{
    return bridgeOriginFor (appUrl).has_value() ? appUrl : tovrin::offlinePageDataUrl (appUrl);
}

void GatedWebBrowser::goToApp()
{
    goToURL (startPageFor (appUrl));
}

bool GatedWebBrowser::pageAboutToLoad (const juce::String& newURL)
{
    return tovrin::isNavigationAllowed (newURL, appHost);
}

bool GatedWebBrowser::pageLoadHadNetworkError (const juce::String&)
{
    // The system's error text is never shown; the offline page takes the failed page's place and
    // returns to the app once it answers again.
    goToURL (tovrin::offlinePageDataUrl (appUrl));
    return false;
}

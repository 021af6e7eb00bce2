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

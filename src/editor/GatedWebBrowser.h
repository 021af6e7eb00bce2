#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

/** The web view that shows the web app: it refuses navigations to hosts other than the app's and
    the trusted media hosts, and shows the built-in offline page when a load fails.
    Message thread only (the framework calls both hooks there). */
class GatedWebBrowser : public juce::WebBrowserComponent
{
public:
    GatedWebBrowser (const juce::WebBrowserComponent::Options& options, const juce::String& appUrlIn);
    ~GatedWebBrowser() override;

    /** The one origin whose pages get the page bridge: the app address's own. None when the address
        has no origin that can be read (no scheme, a port that is no port, no host, ...): such an
        address gets no bridge at all, since an origin left empty would let every page have it. */
    static std::optional<juce::String> bridgeOriginFor (const juce::String& appUrl);

    /** Where the window starts: the app, or the offline page when the app's address has no bridge
        origin (whatever the web view would make of it, it would never be the app). */
    static juce::String startPageFor (const juce::String& appUrl);

    /** Sends the web view to startPageFor (appUrl). */
    void goToApp();

    bool pageAboutToLoad (const juce::String& newURL) override;
    bool pageLoadHadNetworkError (const juce::String& errorInfo) override;

private:
    juce::String appUrl;
    juce::String appHost;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GatedWebBrowser)
};

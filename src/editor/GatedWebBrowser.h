#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

/** The web view that shows the web app: it refuses navigations to hosts other than the app's and
    the trusted media hosts, and shows the built-in offline page when a load fails.
    Message thread only (the framework calls both hooks there). */
class GatedWebBrowser : public juce::WebBrowserComponent
{
public:
    GatedWebBrowser (const juce::WebBrowserComponent::Options& options, const juce::String& appUrlIn);
    ~GatedWebBrowser() override;

    bool pageAboutToLoad (const juce::String& newURL) override;
    bool pageLoadHadNetworkError (const juce::String& errorInfo) override;

private:
    juce::String appUrl;
    juce::String appHost;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GatedWebBrowser)
};

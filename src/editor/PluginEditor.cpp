#include "editor/PluginEditor.h"

#include "bridge/NativeFunctions.h"
#include "bridge/StreamingFunctions.h"
#include "core/PluginProcessor.h"
#include "base/ServiceAddresses.h"
#include "base/WallClock.h"
#include "editor/EditorGeometry.h"
#include "editor/RetryWhileAlive.h"
#include "platform/LibraryPinning.h"
#include "platform/WebViewBackgroundFix.h"
#include "platform/WebViewKeyboardBridge.h"

#include <cstdlib>

namespace
{
const char* const userAgent = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
                              "(KHTML, like Gecko) Version/17.4 Safari/605.1.15 tovrin-plugin/" TOVRIN_VERSION_STRING;

std::optional<juce::Rectangle<int>> primaryUserArea()
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    return std::nullopt;
}
} // namespace

// The plug-in's entry point lives with the window, at the top of the code: it gives the processor
// its window, so the processor's own layer builds and links without the web view.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new TovrinProcessor();
    processor->setWindowFactory ([] (TovrinProcessor& p) -> juce::AudioProcessorEditor* { return new TovrinEditor (p); });
    return processor;
}

juce::String TovrinEditor::chooseAppUrl()
{
    if (const char* fromEnvironment = std::getenv ("TOVRIN_URL"); fromEnvironment != nullptr && *fromEnvironment != 0)
        return juce::String::fromUTF8 (fromEnvironment);
    return tovrin::service::appUrl;
}

juce::WebBrowserComponent::Options TovrinEditor::buildBrowserOptions (TovrinProcessor& processor, OscBridge& link, tovrin::bridge::PageWindow* window)
{
    auto options = juce::WebBrowserComponent::Options()
                       .withKeepPageLoadedWhenBrowserIsHidden()
                       .withUserAgent (userAgent)
                       .withWinWebView2Options (juce::WebBrowserComponent::Options::WinWebView2()
                                                    .withUserDataFolder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                                                             .getChildFile ("tovrin-webview2"))
                                                    .withBackgroundColour (backgroundColour));

    // Only the app's own pages get the bridge: a trusted media host shown at the top level (the
    // gate lets those load) must not reach native code or see the events. An address without an
    // origin gets no bridge at all: no origin (the web view takes an empty one for every page) and
    // no functions either (the framework turns the bridge on for any function).
    const auto origin = GatedWebBrowser::bridgeOriginFor (chooseAppUrl());
    if (! origin.has_value())
        return options;

    options = options.withNativeIntegrationEnabled().withNativeIntegrationOrigin (*origin);
    return tovrin::bridge::buildFunctionTable (processor, link, window).registerOn (std::move (options));
}

TovrinEditor::TovrinEditor (TovrinProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      browser (buildBrowserOptions (p, oscBridge, this), chooseAppUrl())
{
    tovrin::platform::libraryPinning::keepWebViewLibrariesLoaded();
    addAndMakeVisible (browser);
    browser.goToApp();

    setResizable (true, true);
    setResizeLimits (tovrin::editorGeometry::minWidth, tovrin::editorGeometry::minHeight,
                     tovrin::editorGeometry::maxWidth, tovrin::editorGeometry::maxHeight);
    const auto size = tovrin::editorGeometry::initialSize (primaryUserArea());
    setSize (size.x, size.y);

    oscBridge.start();
    startTimer (500);
    streamingPush.startTimer (20);
    tovrin::platform::webviewKeyboard::install (browser);
    installBackgroundFix (40);
}

TovrinEditor::~TovrinEditor()
{
    stopTimer();
    oscBridge.stop();
    tovrin::platform::webviewKeyboard::uninstall();
}

void TovrinEditor::parentHierarchyChanged()
{
    tovrin::platform::webviewBackground::install (browser);
}

void TovrinEditor::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.setColour (gripColour);
    for (const auto inset : { 4.0f, 8.0f, 12.0f })
        g.drawLine (w - inset, h - 2.0f, w - 2.0f, h - inset, 1.3f);
}

void TovrinEditor::resized()
{
    browser.setBounds (tovrin::editorGeometry::browserBounds (getWidth(), getHeight()));
}

void TovrinEditor::timerCallback()
{
    repaintWindowIfWebViewMoved();

    const auto [moving, songTime] = oscBridge.getTransportState();
    processorRef.getAnalyzer().setTransportState (moving, songTime);

    const auto script = bypassSignal.tick (tovrin::wallClockMs(),
                                           processorRef.isHostBypassed(),
                                           processorRef.getLastProcessBlockMs(),
                                           processorRef.getLastBypassedBlockMs());
    if (script != tovrin::BypassSignal::Script::none)
        browser.evaluateJavascript (tovrin::BypassSignal::scriptText (script));
}

// The web view's window belongs to its helper process and settles in its place a moment after our
// own layout, and moves again whenever the editor moves in its window (the Standalone app's
// notification bar pushes it down at start). The area it leaves keeps its pixels until our window
// paints it, and nothing asks for that: the window showed stale pieces until the pointer passed.
// So the tick repaints the whole window once whenever the web view's place in it has changed.
void TovrinEditor::repaintWindowIfWebViewMoved()
{
    auto* top = getTopLevelComponent();
    juce::Array<juce::Rectangle<int>> place { top->getLocalBounds(), top->getLocalArea (&browser, browser.getLocalBounds()) };
    for (auto* child : browser.getChildren())
        place.add (top->getLocalArea (child, child->getLocalBounds()));

    if (place != webViewPlace)
    {
        webViewPlace = std::move (place);
        top->repaint();
    }
}

void TovrinEditor::emitEvent (const juce::Identifier& name, const juce::var& payload)
{
    browser.emitEventIfBrowserIsVisible (name, payload);
}

void TovrinEditor::pushStreamingChunk()
{
    tovrin::bridge::pushChunk (processorRef.getStreamer(), *this);
}

void TovrinEditor::installBackgroundFix (int attemptsLeft)
{
    tovrin::retryWhileAlive (*this, attemptsLeft, 50, [] (TovrinEditor& editor) {
        return tovrin::platform::webviewBackground::install (editor.browser);
    });
}

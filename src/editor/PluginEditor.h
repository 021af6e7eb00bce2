#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "base/BackgroundColour.h"
#include "bridge/PageWindow.h"
#include "editor/BypassSignal.h"
#include "editor/DropStation.h"
#include "editor/GatedWebBrowser.h"
#include "osc/OscBridge.h"

class TovrinProcessor;

/** The plug-in's window: the web app in a gated web view, the DAW link, and the timers that feed
    the page (bypass hooks every 500 ms, audio chunks every 20 ms).

    Threads: everything here runs on the message thread (construction, destruction, painting,
    layout, both timers and every native function). The 500 ms tick reads the processor's bypass
    values, which the audio thread writes as relaxed atomics, and stores the DAW transport into the
    analyzer's atomics; it holds the link's model lock only while copying the two transport values. */
class TovrinEditor : public juce::AudioProcessorEditor,
                     public tovrin::bridge::PageWindow,
                     private juce::Timer
{
public:
    static inline const juce::Colour backgroundColour { 0xff000000 | tovrin::backgroundRgb };
    static inline const juce::Colour gripColour { 0xff8a8a8a };

    explicit TovrinEditor (TovrinProcessor&);
    ~TovrinEditor() override;

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The browser options with every page function; window may be null (the window functions
        then answer as if it were closed). */
    static juce::WebBrowserComponent::Options buildBrowserOptions (TovrinProcessor&, OscBridge&, tovrin::bridge::PageWindow*);

    /** TOVRIN_URL when set and not empty, else the built-in app address. */
    static juce::String chooseAppUrl();

    /** Tries the web view's background fix now and, until it works, every 50 ms while attempts last. */
    void installBackgroundFix (int attemptsLeft);

    // What the page's functions reach of this window.
    void toggleMaximize() override;
    bool setDropsCompact (bool compact) override;
    void setUpdateGate (bool gated) override;
    void chooseDropFolderAsync (std::function<void (juce::File)> onChosen) override;
    void stageDropAsync (const juce::String& url, const juce::String& fileName,
                         std::function<void (tovrin::drops::DropResult)> done) override;
    juce::Component& getDragSource() override { return browser; }
    void emitEvent (const juce::Identifier& name, const juce::var& payload) override;

    GatedWebBrowser& getBrowser() noexcept { return browser; }

private:
    /** Every 500 ms: the window's repaint, the DAW transport and the bypass hooks. */
    void timerCallback() override;
    /** Sends the audio chunks to the page every 20 ms while streaming is on. */
    void pushStreamingChunk();
    void repaintWindowIfWebViewMoved();

    TovrinProcessor& processorRef;
    OscBridge oscBridge;
    GatedWebBrowser browser;

    // Window modes.
    bool isMaximized = false;
    juce::Point<int> sizeBeforeMaximize;
    bool isDropsCompact = false;
    juce::Point<int> sizeBeforeCompact;
    juce::Point<int> compactAnchor; // right edge, top
    bool compactAnchorValid = false;

    // Drops: holds the file chooser, destroyed after the push timer and before the browser.
    tovrin::DropStation drops { *this };

    juce::TimedCallback streamingPush { [this] { pushStreamingChunk(); } };

    // Window modes.
    bool isUpdateGated = false;
    juce::Point<int> sizeBeforeUpdateGate;

    tovrin::BypassSignal bypassSignal;

    // Where the web view's windows were at the last tick, in the top-level window's coordinates.
    juce::Array<juce::Rectangle<int>> webViewPlace;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovrinEditor)
};

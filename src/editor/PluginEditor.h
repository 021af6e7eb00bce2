#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TovrinProcessor;

/** The plug-in's window. Message thread only. */
class TovrinEditor : public juce::AudioProcessorEditor
{
public:
    static inline const juce::Colour backgroundColour { 0xff191919 };

    explicit TovrinEditor (TovrinProcessor&);
    ~TovrinEditor() override;

    void paint (juce::Graphics&) override;

private:
    TovrinProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovrinEditor)
};

#include "editor/PluginEditor.h"

#include "core/PluginProcessor.h"

TovrinEditor::TovrinEditor (TovrinProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setResizable (true, true);
    setSize (1100, 720);
}

TovrinEditor::~TovrinEditor() = default;

void TovrinEditor::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

#include "editor/PluginEditor.h"

void TovrinEditor::chooseDropFolderAsync (std::function<void (juce::File)> onChosen)
{
    drops.chooseFolderAsync (std::move (onChosen));
}

void TovrinEditor::stageDropAsync (const juce::String& url, const juce::String& fileName, std::function<void (juce::var)> completion)
{
    drops.stageAsync (url, fileName, std::move (completion));
}

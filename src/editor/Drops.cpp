#include "editor/PluginEditor.h"

juce::File TovrinEditor::dropDownloadFolder() const
{
    return drops.downloadFolder();
}

void TovrinEditor::chooseDropFolderAsync (std::function<void (juce::File)> onChosen)
{
    drops.chooseFolderAsync (std::move (onChosen));
}

void TovrinEditor::stageDropAsync (const juce::String& url, const juce::String& fileName, std::function<void (juce::var)> completion)
{
    drops.stageAsync (url, fileName, std::move (completion));
}

void TovrinEditor::downloadDropTo (juce::File folder, juce::String url, juce::String fileName, std::function<void (juce::var)> completion)
{
    tovrin::DropStation::downloadTo (drops.getWorkers(), *this, std::move (folder), std::move (url), std::move (fileName), std::move (completion));
}

#include "editor/PluginEditor.h"

juce::File TovrinEditor::dropDownloadFolder() const
{
    return drops.downloadFolder();
}

void TovrinEditor::chooseDropFolderAsync (std::function<void (juce::File)> onChosen)
{
    drops.chooseFolderAsync (tovrin::DropStation::whileOpen (*this, std::move (onChosen)));
}

void TovrinEditor::stageDropAsync (const juce::String& url, const juce::String& fileName, std::function<void (tovrin::drops::DropResult)> done)
{
    drops.stageAsync (url, fileName, std::move (done));
}

void TovrinEditor::downloadDropTo (juce::File folder, juce::String url, juce::String fileName, std::function<void (tovrin::drops::DropResult)> done)
{
    tovrin::DropStation::downloadTo (drops.getWorkers(), *this, std::move (folder), std::move (url), std::move (fileName), std::move (done));
}

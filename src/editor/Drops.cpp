/*
 * Passes the page's drop requests to the editor's DropStation, which guards download answers
 * itself; folder answers are guarded here.
 */
#include "editor/PluginEditor.h"

void TovrinEditor::chooseDropFolderAsync (std::function<void (juce::File)> onChosen)
{
    drops.chooseFolderAsync (tovrin::DropStation::whileOpen (*this, std::move (onChosen)));
}

void TovrinEditor::stageDropAsync (const juce::String& url, const juce::String& fileName, std::function<void (tovrin::drops::DropResult)> done)
{
    drops.stageAsync (url, fileName, std::move (done));
}

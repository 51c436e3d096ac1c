#include "editor/PluginEditor.h"

#include "editor/Palette.h"
#include "plugin/PluginProcessor.h"

VorlexAudioProcessorEditor::VorlexAudioProcessorEditor(VorlexAudioProcessor& owner)
    : juce::AudioProcessorEditor(owner)
{
    setSize(960, 540);
}

void VorlexAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(palette::bgColour);
}

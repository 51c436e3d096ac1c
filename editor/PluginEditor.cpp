#include "editor/PluginEditor.h"

#include "plugin/PluginProcessor.h"

namespace
{
const juce::Colour bgColour{0xff181b1f};
}

VorlexAudioProcessorEditor::VorlexAudioProcessorEditor(VorlexAudioProcessor& owner)
    : juce::AudioProcessorEditor(owner)
{
    setSize(960, 540);
}

void VorlexAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(bgColour);
}

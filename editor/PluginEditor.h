#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VorlexAudioProcessor;

// The plug-in's window. For now it shows the background the graph and controls will sit on.
class VorlexAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit VorlexAudioProcessorEditor(VorlexAudioProcessor& owner);

    void paint(juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VorlexAudioProcessorEditor)
};

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The 27 parameters of the plug-in, in the order the host sees them, with their ranges, defaults,
// labels and text conversions.
juce::AudioProcessorValueTreeState::ParameterLayout createPluginParameterLayout();

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Sets parameters from "ID=TEXT" the way a host's typed value does, through the parameter's own
// text-to-value conversion. The text is checked first, because the conversions read anything they
// do not understand as 0: numeric parameters need text starting with a number (or one of the words
// the parameter itself shows, such as "SIDE"), choices one of their names and switches their
// on/off names or 1/0/true/false, all case-insensitively.
namespace ParameterAssignment
{
// Applies one assignment; on failure nothing changes and the message says what would be valid.
juce::Result apply(juce::AudioProcessor& processor, const juce::String& assignment);

// The parameter's current value as a user reads it, with its unit: "-20.0 dB", "632 Hz", "Peak".
juce::String describe(const juce::RangedAudioParameter& parameter);

// The parameter with that identifier, or nullptr.
juce::RangedAudioParameter* find(juce::AudioProcessor& processor, const juce::String& id);
} // namespace ParameterAssignment

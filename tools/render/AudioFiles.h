#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Audio read whole into memory, with the rate it was recorded at.
struct AudioClip
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

namespace AudioFiles
{
// Reads a mono or stereo WAV or AIFF file. `role` ("input", "sidechain") names it in the message.
juce::Result read(const juce::File& file, const juce::String& role, AudioClip& clip);

// Checks that a file can be written at this path: not a folder, inside a folder that exists and
// may be written to.
juce::Result checkWritable(const juce::File& file);

// Writes 32-bit float WAV through a temporary file beside the target that is renamed into place only
// when complete. On failure the temporary file is removed and an existing target is left untouched.
juce::Result writeFloatWav(const juce::File& file, const juce::AudioBuffer<float>& samples,
                           double sampleRate);

// True when both paths are the same, or name the same existing file through links or a letter case
// the file system ignores.
bool isSameFile(const juce::File& a, const juce::File& b);
} // namespace AudioFiles

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VorlexAudioProcessor;

// Pictures of the plug-in's editor taken without a screen: the editor is never put on the desktop
// and paints itself into an image.
namespace EditorSnapshot
{
// Gives the editor the size a host asks for, through the editor's own size limits when it has them
// (as a host's resize does, but without a screen to fit). Returns the size the editor took.
juce::Rectangle<int> resize(juce::AudioProcessorEditor& editor, int width, int height);

// Runs `input` through the processor with the editor (or another view of the processor, such as
// its graph alone) open, as a host does while its window is shown: the display feed live, host
// blocks, and the view's timers ticking in step with the audio (one period of audio per tick).
// Returns the view painted after the last block, while the processor still holds what the audio left
// in it. `sidechain` may be null.
juce::Image capture(VorlexAudioProcessor& processor, juce::Component& editor,
                    const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>* sidechain,
                    double sampleRate, int blockSize);

// Writes the image as PNG through a temporary file beside the target, renamed into place only when
// complete; on failure nothing is left and an existing file is untouched.
juce::Result writePng(const juce::Image& image, const juce::File& file);
} // namespace EditorSnapshot

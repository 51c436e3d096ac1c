#pragma once

#include "tools/render/AudioFiles.h"
#include "tools/render/RenderCommandLine.h"

#include <functional>
#include <ostream>

class VorlexAudioProcessor;

// What a run of the renderer or of the snapshot tool reads before it processes anything, and how it
// sets the processor up from it. Each step fails with a one-line reason and changes nothing on disk.
class RenderInputs
{
public:
    using Warning = std::function<void(const juce::String& message)>;

    // Prints each warning as one line "<toolName>: warning: <message>".
    static Warning warningsTo(std::ostream& stream, const char* toolName);

    // Reads the input (or makes the built-in demo signal) and the sidechain, and finds the preset:
    // a file, or else a preset of that name in `presetsFolder`.
    juce::Result load(const RenderOptions& options, const juce::File& presetsFolder, const Warning& warn);

    // Buses matching the audio, then the demo's settings (for the demo), the preset and the
    // assignments in that order.
    juce::Result configure(VorlexAudioProcessor& processor, const Warning& warn);

    // Fails when `output` names one of the files that are read: `inputFile` (where the input is, or
    // for the demo where it is written), the sidechain or the preset.
    juce::Result checkNotRead(const juce::File& output, const juce::File& inputFile) const;

    // The sidechain samples, or nullptr when none was given.
    const juce::AudioBuffer<float>* sidechainSamples() const
    {
        return hasSidechain ? &sidechain.samples : nullptr;
    }

    AudioClip input;
    AudioClip sidechain;
    bool hasSidechain = false;
    juce::File presetFile;
    juce::StringArray assignedIds; // identifiers set by the demo's settings or --set, first time each

private:
    juce::Result loadInput();
    juce::Result loadSidechain(const Warning& warn);
    juce::Result findPreset(const juce::File& presetsFolder);
    juce::Result applyPreset(VorlexAudioProcessor& processor) const;
    juce::Result applyAssignments(VorlexAudioProcessor& processor, const juce::StringArray& assignments);

    RenderOptions options;
};

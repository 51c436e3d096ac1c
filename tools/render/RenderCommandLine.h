#pragma once

#include <juce_core/juce_core.h>

// What one invocation of the renderer asks for, read from its command line.
struct RenderOptions
{
    static constexpr int defaultBlockSize = 512;
    static constexpr int maximumBlockSize = 65536;

    bool showHelp = false;
    bool listPresets = false;
    bool renderDemo = false; // no input file was given: render the built-in test signal
    juce::File input;
    juce::File output;
    juce::File preset;
    juce::String presetName; // --preset as given: a library preset's name when it names no file
    juce::File sidechain;
    juce::StringArray assignments; // "ID=TEXT", applied in order after the preset
    int blockSize = defaultBlockSize;
};

// Reads the arguments (without the program name). Relative paths resolve against `workingDirectory`;
// with no file at all the demo goes into that folder.
juce::Result parseRenderOptions(const juce::StringArray& args, const juce::File& workingDirectory,
                                RenderOptions& options);

// True for the options that take a value: --set, --preset, --sidechain, --block.
bool takesRenderValue(const juce::String& option);

// The text printed by --help.
juce::String renderUsage();

// File names the demo uses in its folder.
inline constexpr const char* demoOutputName = "torvel-demo-output.wav";
inline constexpr const char* demoInputName = "torvel-demo-input.wav";

#pragma once

#include "tools/render/RenderCommandLine.h"

// What one invocation of the snapshot tool asks for. The audio, preset, sidechain, --set and block
// options are the renderer's, with the same meaning and messages.
struct SnapshotOptions
{
    static constexpr int defaultWidth = 1440;
    static constexpr int defaultHeight = 810;
    static constexpr int maximumSide = 8192; // keeps the image below 256 MiB

    bool showHelp = false;
    RenderOptions render; // render.output is the PNG
    int width = defaultWidth;
    int height = defaultHeight;
    bool graphOnly = false; // picture the detector graph alone instead of the whole editor
};

// Reads the arguments (without the program name): [IN] [OUT.png] and options. Relative paths resolve
// against `workingDirectory`; with no file at all the picture goes into that folder.
juce::Result parseSnapshotOptions(const juce::StringArray& args, const juce::File& workingDirectory,
                                  SnapshotOptions& options);

// The text printed by --help.
juce::String snapshotUsage();

// The picture's name when none is given.
inline constexpr const char* defaultSnapshotName = "torvel-snapshot.png";

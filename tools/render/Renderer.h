#pragma once

#include "state/PresetLibrary.h"

#include <juce_core/juce_core.h>

#include <ostream>

// The renderer's entry point, shared by the torvel-render binary and the tests. `args` excludes the
// program name; relative paths resolve against `workingDirectory`. Results and the summary go to
// `out`; the progress bar, warnings and errors (one line each) go to `err`. Returns the exit code:
// 0 when the output was written, 1 on any error, in which case no file was written or changed.
// Preset names are looked up in `presetsFolder`, the plug-in's own preset library unless a test
// points elsewhere. Needs a running message manager (the parameter tree uses timers).
int runRenderer(const juce::StringArray& args, std::ostream& out, std::ostream& err,
                const juce::File& workingDirectory = juce::File::getCurrentWorkingDirectory(),
                const juce::File& presetsFolder = PresetLibrary::defaultFolder());

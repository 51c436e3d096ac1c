#pragma once

#include "state/PresetLibrary.h"

#include <juce_core/juce_core.h>

#include <ostream>

// The snapshot tool's entry point, shared by the torvel-snapshot binary and the tests. `args`
// excludes the program name; relative paths resolve against `workingDirectory`. The summary goes to
// `out`; warnings and errors (one line each) go to `err`. Returns the exit code: 0 when the picture
// was written, 1 on any error, in which case no file was written or changed. Preset names are looked
// up in `presetsFolder`. Needs a running message manager, on whose thread it runs.
int runSnapshot(const juce::StringArray& args, std::ostream& out, std::ostream& err,
                const juce::File& workingDirectory = juce::File::getCurrentWorkingDirectory(),
                const juce::File& presetsFolder = PresetLibrary::defaultFolder());

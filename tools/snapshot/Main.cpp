/*
 * Keeps JUCE initialised for the whole run and passes the arguments after the program name to
 * runSnapshot().
 */
#include "tools/snapshot/SnapshotTool.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    return runSnapshot(args, std::cout, std::cerr);
}

#pragma once

#include "state/ParameterIds.h"
#include "tests/TestSupport.h"

#include <map>

namespace testing_support
{
// Every parameter's value in real units, by identifier.
inline std::map<juce::String, float> valuesOf(juce::AudioProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            values[ranged->getParameterID()] = ranged->convertFrom0to1(ranged->getValue());
    return values;
}

// A processor whose preset library lives in a fresh temporary folder, so tests never touch the
// user's own presets. `root` holds the presets folder and nothing else, which lets a test see any
// file written beside it.
struct PresetFixture : ::testing::Test
{
    PresetFixture()
    {
        root.createDirectory();
        processor.presetManager().setPresetsFolder(folder);
        manager.onStateChanged = [this] { ++stateChanges; };
    }

    ~PresetFixture() override
    {
        folder.setReadOnly(false, true);
        root.deleteRecursively();
    }

    // A user edit: the value reaches the tree (as the tree's timer would write it) and the edit is
    // closed as its own undo step, as the editor closes gestures.
    void userSets(const char* id, float value)
    {
        setParameter(processor, id, value);
        manager.captureState();
        processor.undoManager().beginNewTransaction();
    }

    // The live state becomes the preset `name`; the notification this causes is not counted.
    void nameCurrentPreset(const juce::String& name)
    {
        testing_support::nameCurrentPreset(processor, name);
        stateChanges = 0;
    }

    float value(const char* id) { return parameterValue(processor, id); }

    std::map<juce::String, float> allValues() { return valuesOf(processor); }

    // Saves a preset whose threshold tells it apart from the others.
    void savePresetWithThreshold(const juce::String& name, float threshold)
    {
        userSets(ParamId::threshold, threshold);
        ASSERT_TRUE(manager.savePreset(name)) << name;
    }

    // Every file and folder under `root`, the presets folder included.
    juce::StringArray everythingUnderRoot() const
    {
        juce::StringArray paths;
        for (const auto& entry :
             juce::RangedDirectoryIterator(root, true, "*", juce::File::findFilesAndDirectories))
            paths.add(entry.getFile().getRelativePathFrom(root));
        paths.sort(false);
        return paths;
    }

    juce::File root = uniqueTempFolder("tvt-presets");
    juce::File folder = root.getChildFile("Presets");
    VorlexAudioProcessor processor;
    PresetManager& manager = processor.presetManager();
    int stateChanges = 0;
};
} // namespace testing_support

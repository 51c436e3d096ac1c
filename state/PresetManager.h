#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>

// Owns the plug-in's saved state: captures the parameters as a state document, applies a document
// (from the host, a preset file or an A/B slot) to the live parameters as one undo step, and
// rewrites documents written by older versions to the current identifiers.
class PresetManager
{
public:
    static constexpr int stateVersion = 6;

    explicit PresetManager(juce::AudioProcessorValueTreeState& tree);

    // Called after every applied state, on the thread that applied it.
    std::function<void()> onStateChanged;

    // The live parameters as a state document carrying "resVer" (the live tree never gets it).
    juce::ValueTree captureState() const;

    // Applies a state's parameter values as one named undo step. `fromLoad` is true for host
    // restores and preset files (which also take over the preset name and the clean reference),
    // false for A/B switches.
    void applyState(const juce::ValueTree& state, bool fromLoad);

    // Rewrites the legacy identifiers of an older state in place.
    static void migrateState(juce::ValueTree& state);

    // Renames the first child called `oldId` to `newId` unless `newId` is present, rescaling its
    // value as round(value) × factor clamped to 0..maximum.
    static void renameLegacyParameter(juce::ValueTree& state, const juce::Identifier& oldId,
                                      const juce::Identifier& newId, double factor, double maximum);

    // The host's session state: the captured state with the preset name, as binary XML.
    void writeSessionState(juce::MemoryBlock& destination) const;

    // Restores a host session state; anything unreadable changes nothing. The undo history is
    // cleared in every case, so a restored session starts with nothing to undo.
    void restoreSessionState(const void* data, int sizeInBytes);

    // The XML text by which states are compared and stored.
    static juce::String toXmlText(const juce::ValueTree& state);

    juce::AudioProcessorValueTreeState& tree;
    juce::String currentPresetName;
    juce::String cleanStateXml;
    int activeSlot = 0;
    std::array<juce::ValueTree, 2> slots;
};

#pragma once

#include "state/PresetLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>

// Owns the plug-in's saved state: captures the parameters as a state document, applies a document
// (from the host, a preset file or an A/B slot) to the live parameters as one undo step, and
// rewrites documents written by older versions to the current identifiers. It also runs the preset
// library (save, load, step, delete, reset) and the two A/B compare slots; all of these act on the
// live parameters, which belong to whichever slot is active.
class PresetManager : public juce::ChangeBroadcaster
{
public:
    static constexpr int stateVersion = 6;

    explicit PresetManager(juce::AudioProcessorValueTreeState& tree);

    // Called after every applied state, on the thread that applied it. Every such change is also
    // broadcast to the change listeners, which hear it on the message thread whatever thread applied
    // the state (a host may restore a session from a thread of its own).
    std::function<void()> onStateChanged;

    // The preset the live state came from ("" for none), and whether the live state has changed
    // since that preset was loaded or saved (or since construction or reset).
    const juce::String& getCurrentPresetName() const noexcept { return currentPresetName; }
    bool isModified() const;

    // The state of the last construction, load, save or reset, as XML text.
    const juce::String& getCleanStateXml() const noexcept { return cleanStateXml; }

    // The active A/B slot (0 A, 1 B), and a slot's stored state (invalid while never filled).
    int getActiveSlot() const noexcept { return activeSlot; }
    const juce::ValueTree& getSlot(int index) const { return slots[static_cast<size_t>(index)]; }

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

    // Whether parsed XML is a state document at all (its root names the parameter tree, in any case).
    bool isStateDocument(const juce::XmlElement& xml) const;

    // The XML text by which states are compared and stored.
    static juce::String toXmlText(const juce::ValueTree& state);

    // The presets folder, created when it is not a directory.
    juce::File getPresetsFolder() const;

    // Points the preset library at another folder; the plug-in itself never calls this.
    void setPresetsFolder(const juce::File& folder);

    // The preset files of the folder in list order, and their preset names in the same order.
    juce::Array<juce::File> listPresetFiles() const;
    juce::StringArray getPresetNames() const;

    // Writes the live state under the trimmed name, replacing any preset of that name, and makes it
    // the current, unmodified preset. False, with nothing changed, when the name is blank or
    // unusable or the file cannot be written.
    bool savePreset(const juce::String& name);

    // Reads a preset file and applies it as the undo step "Load preset". False, with nothing
    // changed, when the file is missing, not a regular file, too large or not a state document.
    bool loadPresetFile(const juce::File& file);

    // Applies a preset file's content; `nameFromFile` names the preset when the content does not.
    bool loadPresetData(const void* data, size_t sizeInBytes, const juce::String& nameFromFile);

    // Called after a preset from the library has been applied by the calls above or stepPreset (a
    // host restore is not one), on the thread that applied it.
    std::function<void()> onPresetLoaded;

    // Loads the next (+1) or previous (-1) preset of the list, wrapping around at either end; with
    // no current preset in the list, the first (forward) or the last (back).
    bool stepPreset(int direction);

    // Deletes the current preset's file for good and leaves no current preset; the parameter values
    // stay as they are.
    bool deleteCurrentPreset();

    // Moves every parameter to its default as the undo step "Reset" and leaves no current preset.
    void resetToDefault();

    // Makes slot 0 (A) or 1 (B) active: the live state is kept in the slot being left and the
    // entered slot's state is applied as the undo step "A/B switch". A slot never filled before
    // starts as a copy of the live state, so entering it changes nothing.
    void selectSlot(int index);

    // Replaces the slot that is not active with the live state.
    void copyToOtherSlot();

private:
    void notifyStateChanged();

    juce::AudioProcessorValueTreeState& tree;
    juce::String currentPresetName;
    juce::String cleanStateXml;
    int activeSlot = 0;
    std::array<juce::ValueTree, 2> slots;

    PresetLibrary library;
};

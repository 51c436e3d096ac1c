/*
 * Moves the whole parameter state between the live tree and sessions, preset files and two A/B
 * slots. Incoming state runs through applyState, which migrates a copy to the current ids and then
 * writes the values one by one into the live tree. Outgoing state comes from captureState, which
 * stamps the version on a copy. The preset name travels only in stored documents, never in the
 * live tree, and cleanStateXml keeps the nameless text against which isModified compares.
 */
#include "state/PresetManager.h"

#include "state/ParameterIds.h"
#include "state/StateDocumentReader.h"

#include <algorithm>

namespace
{
const juce::Identifier resVerId{"resVer"};
const juce::Identifier presetNameId{"presetName"};
// The parameter tree names its children's properties "id" and "value" itself, so these two must
// stay as they are.
const juce::Identifier idId{"id"};
const juce::Identifier valueId{"value"};

juce::ValueTree findChildWithId(const juce::ValueTree& state, const juce::String& id)
{
    return state.getChildWithProperty(idId, id);
}

bool hasChildWithId(const juce::ValueTree& state, const juce::String& id)
{
    return findChildWithId(state, id).isValid();
}

// A child's "value" as a finite float, `fallback` when it is missing or not finite.
float finiteValueOf(const juce::ValueTree& child, float fallback)
{
    if (!child.hasProperty(valueId))
        return fallback;
    // Values restored from XML are text, which this cast parses.
    const auto value = static_cast<float>(child[valueId]);
    return std::isfinite(value) ? value : fallback;
}

double roundHalfAwayFromZero(float value)
{
    return std::round(static_cast<double>(value));
}

// Older states stored the band resolution as "resolution": a choice index before version 2,
// bands per octave from then on.
void migrateResolution(juce::ValueTree& state, int version)
{
    if (hasChildWithId(state, ParamId::bandsPerOct))
        return;
    auto child = findChildWithId(state, "resolution");
    if (!child.isValid())
        return;
    // The fallback of 4 leads to 4 bands on either path. Before version 2, an index of 1 becomes 3
    // bands and anything above 2 is held at 4.
    const float stored = finiteValueOf(child, 4.0f);
    const double bands = version < 2 ? juce::jlimit(0.0, 2.0, roundHalfAwayFromZero(stored)) + 2.0
                                     : juce::jlimit(2.0, 12.0, static_cast<double>(stored));
    // `child` is a handle to the node inside `state`, so this edits the state itself.
    child.setProperty(idId, ParamId::bandsPerOct, nullptr);
    child.setProperty(valueId, bands, nullptr);
}

// Does nothing when the new id is already there, so an old entry can neither overwrite a current
// one nor create a duplicate id.
void renameKeepingValue(juce::ValueTree& state, const juce::String& oldId, const juce::String& newId)
{
    if (hasChildWithId(state, newId))
        return;
    auto child = findChildWithId(state, oldId);
    if (child.isValid())
        child.setProperty(idId, newId, nullptr);
}
} // namespace

// captureState reads `tree`, so `tree` must be declared before `cleanStateXml` in the class:
// members are initialised in declaration order.
PresetManager::PresetManager(juce::AudioProcessorValueTreeState& treeToManage)
    : tree(treeToManage)
    , cleanStateXml(toXmlText(captureState()))
{
}

// copyState first writes pending parameter changes into the tree, then returns a deep copy, so the
// version stamp stays out of the live tree.
juce::ValueTree PresetManager::captureState() const
{
    auto state = tree.copyState();
    state.setProperty(resVerId, stateVersion, nullptr);
    return state;
}

juce::String PresetManager::toXmlText(const juce::ValueTree& state)
{
    if (auto xml = state.createXml())
        return xml->toString();
    return {};
}

// Serves loads and A/B switches alike; only a load (`fromLoad`) changes the preset name and the
// clean baseline, so switching slots can make the state count as modified.
void PresetManager::applyState(const juce::ValueTree& state, bool fromLoad)
{
    if (!state.isValid())
        return;

    // Migration edits its argument, and the caller's tree, for example a stored slot, must stay
    // untouched.
    auto copy = state.createCopy();
    migrateState(copy);

    if (fromLoad)
    {
        if (copy.hasProperty(presetNameId))
            currentPresetName = copy[presetNameId].toString();
        // captureState never contains a name, so one left in the baseline would make every
        // comparison report a change.
        auto withoutName = copy.createCopy();
        withoutName.removeProperty(presetNameId, nullptr);
        cleanStateXml = toXmlText(withoutName);
    }
    copy.removeProperty(presetNameId, nullptr);

    // Parameter changes not yet written into the tree go in first (into the previous undo step):
    // otherwise a stored value equal to the tree's stale copy would never reach its parameter.
    tree.copyState();

    auto* undo = tree.undoManager;
    if (undo != nullptr)
        undo->beginNewTransaction(fromLoad ? "Load preset" : "A/B switch");

    // Writing single values keeps the live children in place and makes the load undoable. Ids the
    // tree does not know are ignored, and parameters the incoming state lacks keep their current
    // value.
    for (const auto& child : copy)
    {
        auto live = findChildWithId(tree.state, child[idId].toString());
        if (live.isValid() && child.hasProperty(valueId))
            live.setProperty(valueId, child[valueId], undo);
    }

    // Closes the step so that later edits do not join the same undo.
    if (undo != nullptr)
        undo->beginNewTransaction();
    notifyStateChanged();
}

// Works on a detached copy, hence no undo manager. A state without a version counts as version 0.
// Every step skips when its target id exists, so current states pass through unchanged apart from
// the stamp.
void PresetManager::migrateState(juce::ValueTree& state)
{
    const int version = state.hasProperty(resVerId) ? static_cast<int>(state[resVerId]) : 0;
    migrateResolution(state, version);
    // A stored 1 becomes 50 and 2 becomes 100.
    renameLegacyParameter(state, "agSpeed", ParamId::agSpeedAmt, 50.0, 100.0);
    renameLegacyParameter(state, "channelMode", "msAmount", 100.0, 100.0);

    // A converted mid/side amount is not carried over: old states start at the centre position.
    if (!hasChildWithId(state, ParamId::msBalance))
    {
        auto child = findChildWithId(state, "msAmount");
        if (child.isValid())
        {
            child.setProperty(idId, ParamId::msBalance, nullptr);
            child.setProperty(valueId, 50.0, nullptr);
        }
    }

    // The order carries the oldest id through both renames in one pass: "mix" becomes "depth",
    // then depthAmt. Reversed, it would stop at "depth" and be ignored by applyState.
    renameKeepingValue(state, "mix", "depth");
    renameKeepingValue(state, "depth", ParamId::depthAmt);
    state.setProperty(resVerId, stateVersion, nullptr);
}

// Renames and rescales: the stored number is rounded, multiplied by `factor` and held within 0 to
// `maximum`. With 50 and 100, 1.4 becomes 50 and 3 becomes 100; a missing or non-finite value
// becomes 0.
void PresetManager::renameLegacyParameter(juce::ValueTree& state, const juce::Identifier& oldId,
                                          const juce::Identifier& newId, double factor, double maximum)
{
    if (hasChildWithId(state, newId.toString()))
        return;
    auto child = findChildWithId(state, oldId.toString());
    if (!child.isValid())
        return;
    const float stored = finiteValueOf(child, 0.0f);
    child.setProperty(idId, newId.toString(), nullptr);
    child.setProperty(valueId, juce::jlimit(0.0, maximum, roundHalfAwayFromZero(stored) * factor), nullptr);
}

void PresetManager::writeSessionState(juce::MemoryBlock& destination) const
{
    auto state = captureState();
    state.setProperty(presetNameId, currentPresetName, nullptr);
    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, destination);
}

// Data that does not parse, or whose root tag does not match, leaves the parameters as they are.
void PresetManager::restoreSessionState(const void* data, int sizeInBytes)
{
    auto xml = StateDocumentReader::parseBinaryWrapped(data, sizeInBytes);
    if (xml != nullptr && isStateDocument(*xml))
        applyState(juce::ValueTree::fromXml(*xml), true);
    // Runs even for refused data; after a restore, undo cannot step back to values from before it.
    if (tree.undoManager != nullptr)
        tree.undoManager->clearUndoHistory();
}

bool PresetManager::isStateDocument(const juce::XmlElement& xml) const
{
    return xml.getTagName().equalsIgnoreCase(tree.state.getType().toString());
}

// Serialises the full state on every call, so it is too costly for tight loops. A value changed
// and then set back counts as unmodified again.
bool PresetManager::isModified() const
{
    return toXmlText(captureState()) != cleanStateXml;
}

// The change message reaches its listeners later from the message loop, while onStateChanged runs
// before this returns.
void PresetManager::notifyStateChanged()
{
    sendChangeMessage();
    if (onStateChanged)
        onStateChanged();
}

juce::File PresetManager::getPresetsFolder() const
{
    return library.getFolder();
}

void PresetManager::setPresetsFolder(const juce::File& folder)
{
    library.setFolder(folder);
}

juce::Array<juce::File> PresetManager::listPresetFiles() const
{
    return library.listFiles();
}

juce::StringArray PresetManager::getPresetNames() const
{
    juce::StringArray names;
    for (const auto& file : listPresetFiles())
        names.add(PresetLibrary::presetNameOf(file));
    return names;
}

// The name and the baseline change only after the file is written, so a failed save leaves the
// manager as it was.
bool PresetManager::savePreset(const juce::String& name)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return false;

    auto state = captureState();
    state.setProperty(presetNameId, trimmed, nullptr);
    const auto xml = state.createXml();
    if (xml == nullptr || !library.write(*xml, trimmed))
        return false;

    currentPresetName = trimmed;
    cleanStateXml = toXmlText(captureState());
    notifyStateChanged();
    return true;
}

bool PresetManager::loadPresetFile(const juce::File& file)
{
    juce::MemoryBlock content;
    return PresetLibrary::readFile(file, content) &&
           loadPresetData(content.getData(), content.getSize(), PresetLibrary::presetNameOf(file));
}

// Every check comes before applyState, so refused data changes nothing. onPresetLoaded fires only
// on this path, not for session restores or slot switches.
bool PresetManager::loadPresetData(const void* data, size_t sizeInBytes, const juce::String& nameFromFile)
{
    const auto xml = StateDocumentReader::parseText(data, sizeInBytes);
    if (xml == nullptr || !isStateDocument(*xml))
        return false;
    auto state = juce::ValueTree::fromXml(*xml);
    if (!state.isValid())
        return false;

    // A name stored inside the file wins over the file's own name.
    if (!state.hasProperty(presetNameId))
        state.setProperty(presetNameId, nameFromFile, nullptr);
    applyState(state, true);
    if (onPresetLoaded)
        onPresetLoaded();
    return true;
}

bool PresetManager::stepPreset(int direction)
{
    const auto files = listPresetFiles();
    if (files.isEmpty())
        return false;

    const auto current = std::find_if(files.begin(), files.end(),
                                      [this](const juce::File& file)
                                      { return PresetLibrary::presetNameOf(file) == currentPresetName; });
    const int count = files.size();
    // Used when the current preset is not in the list: forward starts at the first file, backward
    // at the last.
    int target = direction > 0 ? 0 : count - 1;
    if (current != files.end())
        target = ((static_cast<int>(current - files.begin()) + direction) % count + count) % count;
    return loadPresetFile(files.getReference(target));
}

// Removes the file and forgets the name; the parameters and the clean baseline stay as they are.
bool PresetManager::deleteCurrentPreset()
{
    const auto name = currentPresetName;
    if (name.isEmpty())
        return false;
    // An unusable name gives File(), which does not exist as a file, so the next check refuses it.
    const auto file = library.fileFor(name);
    if (!file.existsAsFile() || !file.deleteFile())
        return false;

    if (currentPresetName == name)
    {
        currentPresetName = {};
        notifyStateChanged();
    }
    return true;
}

void PresetManager::resetToDefault()
{
    auto* undo = tree.undoManager;
    if (undo != nullptr)
        undo->beginNewTransaction("Reset");

    for (auto child : tree.state)
    {
        if (!child.hasProperty(idId))
            continue;
        // getDefaultValue is a 0 to 1 position, while the tree holds plain units: the threshold's
        // position 1 on -48 to 0 converts to 0 dB.
        if (auto* parameter = tree.getParameter(child[idId].toString()))
            child.setProperty(
                valueId, static_cast<double>(parameter->convertFrom0to1(parameter->getDefaultValue())), undo);
    }

    if (undo != nullptr)
        undo->beginNewTransaction();
    currentPresetName = {};
    // Taken after the defaults are written, so a reset state counts as unmodified.
    cleanStateXml = toXmlText(captureState());
    notifyStateChanged();
}

// Indexes outside 0 and 1 are clamped, and choosing the active slot does nothing.
void PresetManager::selectSlot(int index)
{
    const int target = juce::jlimit(0, 1, index);
    if (target == activeSlot)
        return;

    // Must come before applyState, which overwrites the live values. The copy has no version
    // stamp, but it holds only current ids, so migration converts nothing when it is applied
    // again.
    slots[static_cast<size_t>(activeSlot)] = tree.copyState();
    // A reference, so a first visit fills the slot itself: it starts with the values of the slot
    // being left.
    auto& entered = slots[static_cast<size_t>(target)];
    if (entered.isValid())
        applyState(entered, false);
    else
        entered = tree.copyState();

    // applyState has already notified while the old slot was still active; the second notification
    // lets listeners see the new index.
    activeSlot = target;
    notifyStateChanged();
}

void PresetManager::copyToOtherSlot()
{
    // 1 - activeSlot picks the other of 0 and 1. Its earlier content is replaced, while the live
    // parameters stay as they are.
    slots[static_cast<size_t>(1 - activeSlot)] = tree.copyState();
    notifyStateChanged();
}

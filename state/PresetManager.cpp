#include "state/PresetManager.h"

#include "state/ParameterIds.h"

namespace
{
const juce::Identifier resVerId{"resVer"};
const juce::Identifier presetNameId{"presetName"};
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
    const float stored = finiteValueOf(child, 4.0f);
    const double bands = version < 2 ? juce::jlimit(0.0, 2.0, roundHalfAwayFromZero(stored)) + 2.0
                                     : juce::jlimit(2.0, 12.0, static_cast<double>(stored));
    child.setProperty(idId, ParamId::bandsPerOct, nullptr);
    child.setProperty(valueId, bands, nullptr);
}

void renameKeepingValue(juce::ValueTree& state, const juce::String& oldId, const juce::String& newId)
{
    if (hasChildWithId(state, newId))
        return;
    auto child = findChildWithId(state, oldId);
    if (child.isValid())
        child.setProperty(idId, newId, nullptr);
}
} // namespace

PresetManager::PresetManager(juce::AudioProcessorValueTreeState& treeToManage)
    : tree(treeToManage)
    , cleanStateXml(toXmlText(captureState()))
{
}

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

void PresetManager::applyState(const juce::ValueTree& state, bool fromLoad)
{
    if (!state.isValid())
        return;

    auto copy = state.createCopy();
    migrateState(copy);

    if (fromLoad)
    {
        if (copy.hasProperty(presetNameId))
            currentPresetName = copy[presetNameId].toString();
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

    for (const auto& child : copy)
    {
        auto live = findChildWithId(tree.state, child[idId].toString());
        if (live.isValid() && child.hasProperty(valueId))
            live.setProperty(valueId, child[valueId], undo);
    }

    if (undo != nullptr)
        undo->beginNewTransaction();
    if (onStateChanged)
        onStateChanged();
}

void PresetManager::migrateState(juce::ValueTree& state)
{
    const int version = state.hasProperty(resVerId) ? static_cast<int>(state[resVerId]) : 0;
    migrateResolution(state, version);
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

    renameKeepingValue(state, "mix", "depth");
    renameKeepingValue(state, "depth", ParamId::depthAmt);
    state.setProperty(resVerId, stateVersion, nullptr);
}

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

void PresetManager::restoreSessionState(const void* data, int sizeInBytes)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(data, sizeInBytes);
    if (xml != nullptr && xml->getTagName().equalsIgnoreCase(tree.state.getType().toString()))
        applyState(juce::ValueTree::fromXml(*xml), true);
    if (tree.undoManager != nullptr)
        tree.undoManager->clearUndoHistory();
}

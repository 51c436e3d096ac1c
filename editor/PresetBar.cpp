// The preset bar: the preset name with its modified mark, the A/B buttons, the preset menu and the
// "SAVE PRESET AS" overlay.
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

namespace
{
// Added to the button text only. Saving takes its name from the preset manager, so the mark can't
// end up in a file name.
constexpr const char* modifiedMark = "  *";
constexpr const char* unusableNameMessage = "NOT A USABLE FILE NAME";
constexpr const char* saveFailedMessage = "COULD NOT SAVE THE PRESET";
} // namespace

// Rereads the name, the modified state and the active slot from the preset manager on each call,
// so it has to run again after a change to any of them for the bar to show it.
void VorlexAudioProcessorEditor::refreshPresetName()
{
    const auto& presets = processor.presetManager();
    juce::String text = presets.getCurrentPresetName();
    if (text.isEmpty())
        text = "Default";
    // Modified is decided by comparing XML texts, not by a flag: turning a knob and then returning
    // it to a value that gives the same text removes the mark again.
    if (PresetManager::toXmlText(presets.captureState()) != presets.getCleanStateXml())
        text += modifiedMark;
    presetButton.setButtonText(text);
    slotAButton.setToggleState(presets.getActiveSlot() == 0, juce::dontSendNotification);
    slotBButton.setToggleState(presets.getActiveSlot() == 1, juce::dontSendNotification);
}

// Works from its arguments alone, so a menu can be built without an editor or a processor. An
// empty current name disables Save and Delete, since both act on the current preset.
juce::PopupMenu VorlexAudioProcessorEditor::buildPresetMenu(const juce::String& currentPresetName,
                                                            int activeSlot,
                                                            const juce::StringArray& presetNames)
{
    const bool hasCurrent = currentPresetName.isNotEmpty();
    juce::PopupMenu menu;
    menu.addItem(saveItem, "Save", hasCurrent);
    menu.addItem(saveAsItem, "Save As...");
    menu.addItem(deleteItem, "Delete", hasCurrent);
    menu.addSeparator();
    menu.addItem(copySlotItem, activeSlot == 0 ? "Copy A -> B" : "Copy B -> A");
    menu.addItem(resetItem, "Reset to Default");
    menu.addSeparator();
    if (presetNames.isEmpty())
        menu.addItem(noPresetsItem, "(no presets saved yet)", false);
    else
        menu.addSectionHeader("Presets");
    // The id carries the position in the list: the third name, i = 2, gets 1002, and
    // handlePresetMenuResult subtracts firstPresetItem to get back to 2. The fixed ids must
    // therefore stay below 1000.
    for (int i = 0; i < presetNames.size(); ++i)
        menu.addItem(firstPresetItem + i, presetNames[i], true, presetNames[i] == currentPresetName);
    return menu;
}

void VorlexAudioProcessorEditor::showPresetMenu()
{
    auto& presets = processor.presetManager();
    const auto names = presets.getPresetNames();
    auto menu = buildPresetMenu(presets.getCurrentPresetName(), presets.getActiveSlot(), names);
    menu.setLookAndFeel(&menuLookAndFeel);
    // The menu returns its result later. The callback holds its own copy of the names, so an id
    // still points at the name that was shown even if the presets have changed meanwhile.
    menu.showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(&presetButton),
        [safeThis = juce::Component::SafePointer<VorlexAudioProcessorEditor>(this), names](int id)
        {
            // The editor can be closed while the menu is open, and the pointer is then null.
            if (safeThis != nullptr)
                safeThis->handlePresetMenuResult(id, names);
        });
}

void VorlexAudioProcessorEditor::handlePresetMenuResult(int itemId, const juce::StringArray& presetNames)
{
    auto& presets = processor.presetManager();
    switch (itemId)
    {
        case saveItem:
            if (presets.getCurrentPresetName().isNotEmpty())
                presets.savePreset(presets.getCurrentPresetName());
            return;
        case saveAsItem:
            // A closed panel stays in namePanel, hidden, until its delayed destruction. Opening
            // another before that would let the pending reset destroy the new one.
            if (namePanel == nullptr)
                openSaveAsPanel();
            return;
        case deleteItem:
            presets.deleteCurrentPreset();
            return;
        case copySlotItem:
            presets.copyToOtherSlot();
            return;
        case resetItem:
            presets.resetToDefault();
            return;
        default:
            break;
    }
    // A dismissed menu gives id 0, hence index -1000. The test on itemId keeps such negative
    // indexes away from the array.
    const int index = itemId - firstPresetItem;
    if (itemId >= firstPresetItem && index < presetNames.size())
        presets.loadPresetFile(
            presets.getPresetsFolder().getChildFile(presetNames[index] + PresetLibrary::fileExtension));
}

void VorlexAudioProcessorEditor::openSaveAsPanel()
{
    namePanel =
        std::make_unique<NamePanel>(stripLookAndFeel, processor.presetManager().getCurrentPresetName());
    namePanel->onCommit = [this](const juce::String& typed) { commitName(typed); };
    namePanel->onCancel = [this] { closeSaveAsPanel(); };
    addAndMakeVisible(*namePanel);
    namePanel->setBounds(getLocalBounds());
    namePanel->toFront(false);
    // Focus comes last because a component must be on screen to take the keyboard.
    namePanel->focusName();
}

// A blank name saves nothing and closes, as Cancel does. A name that cannot be a file name, or a
// save that fails, keeps the panel open with a message, so that nothing is lost without notice.
void VorlexAudioProcessorEditor::commitName(const juce::String& typed)
{
    // Trimmed before the checks, so " Lead " is saved as "Lead" and a name of spaces counts as
    // blank.
    const auto name = typed.trim();
    if (name.isEmpty())
    {
        closeSaveAsPanel();
        return;
    }
    if (!PresetLibrary::isUsableName(name))
    {
        namePanel->showMessage(unusableNameMessage);
        return;
    }
    if (!processor.presetManager().savePreset(name))
    {
        namePanel->showMessage(saveFailedMessage);
        return;
    }
    closeSaveAsPanel();
}

void VorlexAudioProcessorEditor::closeSaveAsPanel()
{
    if (namePanel == nullptr)
        return;
    namePanel->setVisible(false);
    // Destroyed later: this may run inside one of the panel's own callbacks.
    juce::MessageManager::callAsync(
        [safeThis = juce::Component::SafePointer<VorlexAudioProcessorEditor>(this)]
        {
            if (safeThis != nullptr)
                safeThis->namePanel.reset();
        });
}

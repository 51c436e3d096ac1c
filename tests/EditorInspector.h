/*
 * Hands tests live references to the controls of one open editor and runs its timer and menu code
 * directly, without waiting for a message loop. It owns nothing and keeps no state besides the
 * editor reference, so it can be built anew for each use. Tests click through a returned button's
 * onClick and then drive the slide this starts with slideStep or finishSlide.
 */
#pragma once

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

// The tests' view into the editor: its controls and the operations its buttons and timers run.
struct EditorInspector
{
    // Must not outlive the editor; once an editor has been replaced, build a new inspector.
    VorlexAudioProcessorEditor& editor;

    DetectorEqDisplay& graph() { return editor.graph; }
    GlowKnobSlider& thresholdKnob() { return editor.thresholdKnob; }
    juce::Label& thresholdLabel() { return editor.thresholdLabel; }
    GlowKnobSlider& releaseKnob() { return editor.releaseKnob; }
    LinkCellSlider& outputCell() { return editor.outputCell; }
    LinkCellSlider& midSideCell() { return editor.midSideCell; }
    LinkCellSlider& depthCell() { return editor.depthCell; }
    FloatingKnobPanel& knobPanel() { return editor.knobPanel; }
    AdvancedPanel& advancedPanel() { return editor.advancedPanel; }
    BrandTab& brandTab() { return editor.brandTab; }
    OqaBadge& badge() { return editor.badge; }
    PanelToggleButton& advancedToggle() { return editor.advancedToggle; }
    PanelToggleButton& controlBoxToggle() { return editor.controlBoxToggle; }
    juce::ResizableCornerComponent& resizeCorner() { return *editor.resizeCorner; }
    juce::TextButton& autoGainButton() { return editor.autoGainButton; }
    juce::TextButton& sidechainButton() { return editor.sidechainButton; }
    RightClickButton& detectionButton() { return editor.detectionButton; }
    juce::TextButton& presetButton() { return editor.presetButton; }
    juce::TextButton& previousPresetButton() { return editor.previousPresetButton; }
    juce::TextButton& nextPresetButton() { return editor.nextPresetButton; }
    juce::TextButton& slotAButton() { return editor.slotAButton; }
    juce::TextButton& slotBButton() { return editor.slotBButton; }
    juce::TextButton& hoverHelpButton() { return editor.hoverHelpButton; }
    HistoryButton& undoButton() { return editor.undoButton; }
    HistoryButton& redoButton() { return editor.redoButton; }
    // Null while hover help is off.
    juce::TooltipWindow* tooltipWindow() { return editor.tooltipWindow.get(); }
    bool hoverHelpOn() const { return editor.hoverHelpOn; }
    float advancedAmount() const { return editor.advancedAmount; }
    // Closing the panel hides it and keeps the object, so tests ask isVisible rather than compare
    // with null.
    VorlexAudioProcessorEditor::NamePanel* namePanel() { return editor.namePanel.get(); }

    // Preset ids count up in the order of the names, so the list is fetched at the moment of the
    // call.
    void handlePresetMenuResult(int id) { editor.handlePresetMenuResult(id, presetNames()); }
    juce::StringArray presetNames() const { return editor.processor.presetManager().getPresetNames(); }
    void refreshPresetName() { editor.refreshPresetName(); }

    // Runs the advanced panel's slide to its end, as its timer would.
    void finishSlide()
    {
        // Ends as soon as the timer stops; the limit of 200 ticks keeps a slide that never settles
        // from hanging the test.
        for (int i = 0; i < 200 && editor.isTimerRunning(); ++i)
            editor.timerCallback();
    }
    // A single tick, for tests that look at a slide partway.
    void slideStep() { editor.timerCallback(); }
    bool isSliding() const { return editor.isTimerRunning(); }
    void fadeControlBox(float alpha) { editor.applyControlBoxAlpha(alpha); }
};

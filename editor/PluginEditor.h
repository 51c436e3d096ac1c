#pragma once

#include "display/DetectorEqDisplay.h"
#include "editor/Panels.h"
#include "editor/PresetNamePanel.h"
#include "editor/controls/CurveToggleButton.h"
#include "editor/controls/GlowKnobSlider.h"
#include "editor/controls/HistoryButton.h"
#include "editor/controls/LinkCellSlider.h"
#include "editor/controls/PanelToggleButton.h"
#include "editor/controls/RightClickButton.h"
#include "editor/lookandfeel/CaptionButtonLookAndFeel.h"
#include "editor/lookandfeel/KnobTextLookAndFeel.h"
#include "editor/lookandfeel/MenuLookAndFeel.h"
#include "editor/lookandfeel/StripButtonLookAndFeel.h"
#include "editor/lookandfeel/SystemTooltipLookAndFeel.h"
#include "editor/lookandfeel/ValueCellLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class GrainedFrameCache;
class VorlexAudioProcessor;

// The plug-in's window: the detector graph fills it, and over it float the control box with three
// knobs, the sliding advanced panel with four value cells, the strip of four switches along the
// bottom, the preset bar with A/B and the undo, redo, curve and hover-help buttons at the top right.
// Every control is bound to its parameter; nothing of the editor's own state is saved, except that
// the processor remembers the window's size for the session.
//
// Members are constructed in declaration order and destroyed in reverse: the look-and-feels before
// the controls that use them, the attachments after the controls they bind.
class VorlexAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   private juce::Timer,
                                   private juce::ChangeListener
{
public:
    explicit VorlexAudioProcessorEditor(VorlexAudioProcessor& owner);
    ~VorlexAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    // The overlay that asks for a preset name.
    using NamePanel = PresetNamePanel;

    // The preset menu's item ids.
    enum PresetMenuItem
    {
        saveItem = 1,
        saveAsItem = 2,
        deleteItem = 3,
        copySlotItem = 4,
        resetItem = 6,
        noPresetsItem = 999,
        firstPresetItem = 1000
    };

    // The preset menu for this state of the preset manager and this list of preset names.
    static juce::PopupMenu buildPresetMenu(const juce::String& currentPresetName, int activeSlot,
                                           const juce::StringArray& presetNames);

private:
    friend struct EditorInspector; // the tests' view of the controls

    // ---- Shell ----
    void setUpKnob(GlowKnobSlider& knob, juce::Label& label, const juce::String& caption);
    void setUpValueCell(LinkCellSlider& cell, const juce::String& caption, const juce::String& tooltip);
    void setUpValueCells();
    void setUpStripButton(juce::TextButton& button, juce::Colour onColour);
    void setUpSwitches();
    void setUpAttachments();
    void applyDoubleClickValues();
    void setUpPresetBar();
    void setUpTopButtons();
    void setUpWindow();
    void bufferFloatingControls();
    void attachSlider(juce::Slider& slider, const char* parameterId);
    void attachButton(juce::Button& button, const char* parameterId);
    std::unique_ptr<juce::ParameterAttachment> attachSwitch(const char* parameterId,
                                                            std::function<void(float)> onValue);
    float switchValue(const char* parameterId) const;
    void showDetectionMode(float value);
    void closeUndoStepAfterRelease();
    void updateUndoRedoButtons();
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void clearLookAndFeels();

    // ---- Layout ----
    void layoutPanels();
    void applyCellMetrics(float s);

    // ---- Panels ----
    void setUpPanels();
    void updatePanelVisibility();
    void applyAdvancedAlpha();
    void timerCallback() override;
    void toggleAdvancedPanel();
    void toggleControlBox();
    bool keepsControlBoxOpaque() const;
    void applyControlBoxAlpha(float alpha);
    void setHoverHelp(bool on);
    bool passesToGraph(const juce::Component& panel, juce::Point<int> point) const;

    // ---- Preset bar ----
    void refreshPresetName();
    void showPresetMenu();
    void handlePresetMenuResult(int itemId, const juce::StringArray& presetNames);
    void openSaveAsPanel();
    void commitName(const juce::String& typed);
    void closeSaveAsPanel();

    VorlexAudioProcessor& processor;

    juce::TextButton previousPresetButton{"<"}, nextPresetButton{">"}, presetButton, slotAButton{"A"},
        slotBButton{"B"};
    MenuLookAndFeel menuLookAndFeel;
    DetectorEqDisplay graph;
    KnobTextLookAndFeel knobLookAndFeel;
    GlowKnobSlider thresholdKnob, attackKnob, releaseKnob;
    juce::Label thresholdLabel, attackLabel, releaseLabel;
    AdvancedPanel advancedPanel;
    bool advancedOpen = false;
    float advancedAmount = 0.0f;
    PanelToggleButton advancedToggle;
    LinkCellSlider depthCell, midSideCell, outputCell;
    BrandTab brandTab;
    OqaBadge badge;
    FloatingKnobPanel knobPanel;
    PanelToggleButton controlBoxToggle;
    PanelFader controlBoxFader;
    bool controlBoxVisible = true;
    ValueCellLookAndFeel valueCellLookAndFeel;
    CaptionButtonLookAndFeel detectionLookAndFeel;
    float cellAlphaScale = 1.0f, panelAlphaScale = 1.0f;
    StripButtonLookAndFeel stripLookAndFeel;
    std::unique_ptr<juce::ResizableCornerComponent> resizeCorner;
    juce::TextButton autoGainButton{"AUTO GAIN"};
    juce::TextButton deltaButton{"DELTA"};
    juce::TextButton sidechainButton;
    RightClickButton detectionButton;
    LinkCellSlider stereoLinkCell;
    SystemTooltipLookAndFeel tooltipLookAndFeel;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    juce::Image noiseTile;
    GrainedFrameCache* frameCache = nullptr; // owned by the component, as its cached image
    juce::TextButton hoverHelpButton{"?"};
    CurveToggleButton curveButton;
    HistoryButton undoButton{false}, redoButton{true};
    bool hoverHelpOn = false;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::unique_ptr<juce::ParameterAttachment> detectionAttachment;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;
    std::unique_ptr<juce::ParameterAttachment> autoGainAttachment;

    std::unique_ptr<NamePanel> namePanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VorlexAudioProcessorEditor)
};

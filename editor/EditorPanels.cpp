// The editor's layout and the behaviour of its floating panels: the sliding advanced panel, the
// control box that hides and dims, and hover help.
#include "editor/EditorLayout.h"
#include "editor/Palette.h"
#include "editor/PluginEditor.h"
#include "editor/controls/PointerQueries.h"
#include "editor/lookandfeel/SharedDrawing.h"
#include "plugin/PluginProcessor.h"

#include <cmath>

namespace
{
constexpr int advancedTimerMs = 33;
constexpr float advancedEasing = 0.16f;
constexpr float advancedSnap = 0.004f;
// Smaller than advancedSnap, so a closing panel counts as shown until the snap sets its amount to
// exactly 0.
constexpr float advancedShownAbove = 0.001f;
constexpr float controlMinimumAlpha = 0.8f; // knobs, captions and cells dim only this far

const char* const advancedTip = "Advanced - Depth, Stereo Link, Mid/Side, Output";
const char* const controlBoxTip =
    "Hide / show the control box for a clear view of the graph. Everything keeps working while it is hidden.";
const char* const hoverHelpOffTip = "Hover help is OFF - click to turn tooltips on";
const char* const hoverHelpOnTip = "Hover help is ON - click to turn tooltips off";

bool containsInset(juce::Rectangle<int> area, int inset, juce::Point<int> point)
{
    return area.reduced(inset).contains(point);
}

// A pointer pressing on, or the keyboard focus inside, the control or one of its children.
bool isInUse(const juce::Component& control)
{
    if (pointer::isPressedOrTouchedOver(control))
        return true;
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused != nullptr && (focused == &control || control.isParentOf(focused));
}
} // namespace

// ---- Layout ----

void VorlexAudioProcessorEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    const float s = EditorLayout::scaleFor(w);
    processor.rememberEditorSize({w, h});
    stripLookAndFeel.scale = s;
    controlBoxToggle.scale = s;
    badge.scale = s;
    curveButton.scale = s;
    undoButton.scale = s;
    redoButton.scale = s;
    setMenuScalePx(13.0f * s);

    // Raised before the resize corner, so the corner ends up above it; false leaves the keyboard
    // focus where it is.
    if (namePanel != nullptr)
    {
        namePanel->setBounds(0, 0, w, h);
        namePanel->toFront(false);
    }
    const auto frame = EditorLayout::frame(w, h);
    if (resizeCorner != nullptr)
    {
        resizeCorner->setBounds(frame.resizeCorner);
        resizeCorner->toFront(false);
    }
    graph.setBounds(frame.graph);
    brandTab.setBounds(frame.brandTab);
    badge.setBounds(frame.badge);
    previousPresetButton.setBounds(frame.previousPreset);
    presetButton.setBounds(frame.presetName);
    nextPresetButton.setBounds(frame.nextPreset);
    slotAButton.setBounds(frame.slotA);
    slotBButton.setBounds(frame.slotB);
    hoverHelpButton.setBounds(frame.hoverHelp);
    curveButton.setBounds(frame.curve);
    redoButton.setBounds(frame.redo);
    undoButton.setBounds(frame.undo);
    layoutPanels();
    // Paired with Frame::bottomStrip by index, so both orders must match.
    const std::array<juce::Component*, 4> strip{&autoGainButton, &deltaButton, &sidechainButton,
                                                &detectionButton};
    for (size_t i = 0; i < strip.size(); ++i)
        strip[i]->setBounds(frame.bottomStrip[i]);
}

// Runs on every resize and every frame of the slide. The position comes from advancedAmount, so a
// resize in mid-slide does not disturb the travel.
void VorlexAudioProcessorEditor::layoutPanels()
{
    const int w = getWidth();
    const auto p = EditorLayout::panels(w, advancedAmount);
    knobPanel.setBounds(p.knobPanel);
    knobPanel.margin = p.panelMargin;
    advancedPanel.margin = p.panelMargin;

    const std::array<GlowKnobSlider*, 3> knobs{&thresholdKnob, &attackKnob, &releaseKnob};
    const std::array<juce::Label*, 3> labels{&thresholdLabel, &attackLabel, &releaseLabel};
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        labels[i]->setFont(juce::Font(p.captionFontPx));
        knobs[i]->getProperties().set(stripFontPxProperty, p.captionFontPx);
        labels[i]->setBounds(p.knobLabels[i]);
        knobs[i]->setBounds(p.knobs[i]);
    }
    controlBoxToggle.setBounds(p.controlBoxToggle);
    advancedToggle.setBounds(p.advancedToggle);
    advancedToggle.scale = EditorLayout::scaleFor(w);
    advancedPanel.setBounds(p.advancedPanel);

    // Set before the cells get their bounds, so a cell that lays itself out on resizing reads
    // metrics of the same scale.
    applyCellMetrics(EditorLayout::scaleFor(w));
    const std::array<LinkCellSlider*, 4> cells{&outputCell, &depthCell, &stereoLinkCell, &midSideCell};
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i]->setBounds(p.cells[i]);
    applyAdvancedAlpha();
}

void VorlexAudioProcessorEditor::applyCellMetrics(float s)
{
    const auto metrics = EditorLayout::cellMetrics(s);
    valueCellLookAndFeel.fontPx = metrics.fontPx;
    valueCellLookAndFeel.knobX = -1.0f;
    valueCellLookAndFeel.valueWidth = metrics.valueWidth;
    valueCellLookAndFeel.captionRatio = metrics.captionRatio;
}

// ---- Panels ----

void VorlexAudioProcessorEditor::setUpPanels()
{
    brandTab.setInterceptsMouseClicks(false, false);
    badge.setInterceptsMouseClicks(false, false);

    addChildComponent(advancedPanel);
    advancedToggle.horizontal = true;
    advancedToggle.setTitle("Advanced");
    advancedToggle.setTooltip(advancedTip);
    advancedToggle.onClick = [this] { toggleAdvancedPanel(); };
    addAndMakeVisible(advancedToggle);
    updatePanelVisibility();

    controlBoxToggle.setTitle("Control box");
    addAndMakeVisible(controlBoxToggle);
    controlBoxToggle.setTooltip(controlBoxTip);
    controlBoxToggle.onClick = [this] { toggleControlBox(); };

    controlBoxFader.keepOpaque = [this] { return keepsControlBoxOpaque(); };
    controlBoxFader.onAlphaChanged = [this](float alpha) { applyControlBoxAlpha(alpha); };
    // The true adds the editor's nested children, because mouse events over a control go to that
    // control and not to the editor.
    addMouseListener(&controlBoxFader, true);

    knobPanel.passThrough = [this](juce::Point<int> point) { return passesToGraph(knobPanel, point); };
    advancedPanel.passThrough = [this](juce::Point<int> point)
    { return passesToGraph(advancedPanel, point); };
}

bool VorlexAudioProcessorEditor::passesToGraph(const juce::Component& panel, juce::Point<int> point) const
{
    // The point arrives in the panel's own coordinates: with the knob panel at (256, 370), its
    // (30, 40) is (286, 410) on the graph.
    const auto onGraph = graph.getLocalPoint(&panel, point);
    return graph.handleAt(onGraph.toFloat()) != GraphHandle::none;
}

void VorlexAudioProcessorEditor::updatePanelVisibility()
{
    // controlBoxToggle is left out, since it has to stay on screen to bring the box back.
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&advancedToggle, &knobPanel, &thresholdKnob, &attackKnob,
                                                 &releaseKnob, &thresholdLabel, &attackLabel, &releaseLabel})
        c->setVisible(controlBoxVisible);

    // advancedOpen counts too because opening calls this before the first timer step, with the
    // amount still 0. While closing, the amount alone keeps the panel up until the slide ends.
    const bool advancedShown = controlBoxVisible && (advancedOpen || advancedAmount > advancedShownAbove);
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &advancedPanel, &depthCell, &stereoLinkCell, &midSideCell, &outputCell})
        c->setVisible(advancedShown);
    if (!advancedShown)
        return;
    // Each toFront() goes above the ones before it, so the background comes first, then its cells,
    // then the arrows. At width 960 the closed panel starts at 664 and would otherwise overlap the
    // advanced toggle at 660 to 676.
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&advancedPanel, &depthCell, &stereoLinkCell, &midSideCell,
                                                 &outputCell, &advancedToggle, &controlBoxToggle})
        c->toFront(false);
}

// Multiplies the slide by the fader's scales, so neither overwrites the other. Half open with the
// fader at 0.4, the panel gets 0.5 × 0.4 = 0.2 and the cells 0.5 × 0.8 = 0.4.
void VorlexAudioProcessorEditor::applyAdvancedAlpha()
{
    const float a = juce::jlimit(0.0f, 1.0f, advancedAmount);
    advancedPanel.setAlpha(a * panelAlphaScale);
    for (auto* cell : {&depthCell, &stereoLinkCell, &midSideCell, &outputCell})
        cell->setAlpha(a * cellAlphaScale);
}

// Leaves advancedOpen alone, so showing the box again also brings back an open advanced panel.
void VorlexAudioProcessorEditor::toggleControlBox()
{
    controlBoxVisible = !controlBoxVisible;
    controlBoxToggle.expanded = !controlBoxVisible;
    updatePanelVisibility();
    controlBoxToggle.repaint();
}

void VorlexAudioProcessorEditor::toggleAdvancedPanel()
{
    advancedOpen = !advancedOpen;
    advancedToggle.expanded = advancedOpen;
    advancedToggle.repaint();
    // Opening must show the panel before it slides; closing hides it only at the slide's end, in
    // timerCallback().
    if (advancedOpen)
        updatePanelVisibility();
    startTimer(advancedTimerMs);
}

// One frame of the advanced panel's slide; a click during the slide only reverses the target.
void VorlexAudioProcessorEditor::timerCallback()
{
    const float target = advancedOpen ? 1.0f : 0.0f;
    // Each step covers 16 % of the remaining distance: 0, 0.16, 0.294 and so on. A full opening
    // drops below the snap distance after 32 steps, about a second.
    advancedAmount += (target - advancedAmount) * advancedEasing;
    if (std::abs(target - advancedAmount) < advancedSnap)
    {
        advancedAmount = target;
        stopTimer();
        // The amount is exactly 0 by now, which lets updatePanelVisibility() hide the panel.
        if (!advancedOpen)
            updatePanelVisibility();
    }
    layoutPanels();
}

bool VorlexAudioProcessorEditor::keepsControlBoxOpaque() const
{
    // The toggle fades with the panels, so it is held opaque while the box it brings back is
    // hidden.
    if (!controlBoxVisible)
        return true;
    const auto mouse = getMouseXYRelative();
    // The 24-unit margin around each panel's body, 36 pixels at width 1440, does not count as
    // being over the panel.
    const int inset = juce::roundToInt(static_cast<float>(getWidth()) * 24.0f / EditorLayout::referenceWidth);
    if (containsInset(knobPanel.getBounds(), inset, mouse))
        return true;
    if (advancedAmount > advancedShownAbove && containsInset(advancedPanel.getBounds(), inset, mouse))
        return true;
    // A drag can leave the panel and typing needs no pointer, so a control in use holds the box
    // opaque wherever the mouse is.
    for (const juce::Component* control :
         std::initializer_list<const juce::Component*>{&thresholdKnob, &attackKnob, &releaseKnob, &depthCell,
                                                       &stereoLinkCell, &midSideCell, &outputCell})
        if (isInUse(*control))
            return true;
    return false;
}

// The panels' backgrounds and arrows fade to the fader's alpha, the knobs, captions and cells only
// to 80 %.
void VorlexAudioProcessorEditor::applyControlBoxAlpha(float alpha)
{
    // A fader alpha of 0.3 leaves the cells at 0.8; at 0.9 panels and cells both get 0.9.
    cellAlphaScale = juce::jmax(controlMinimumAlpha, alpha);
    panelAlphaScale = alpha;
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&knobPanel, &controlBoxToggle, &advancedToggle})
        c->setAlpha(alpha);
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &thresholdKnob, &attackKnob, &releaseKnob, &thresholdLabel, &attackLabel, &releaseLabel})
        c->setAlpha(cellAlphaScale);
    // The advanced panel and its cells are set there because their alpha also depends on the
    // slide.
    applyAdvancedAlpha();
}

// The controls keep their tooltip texts; JUCE shows them only while a TooltipWindow exists, so
// creating or destroying the window is the switch. A repeated true keeps the existing window.
void VorlexAudioProcessorEditor::setHoverHelp(bool on)
{
    hoverHelpOn = on;
    if (!on)
        tooltipWindow.reset();
    else if (tooltipWindow == nullptr)
    {
        tooltipWindow = std::make_unique<juce::TooltipWindow>(this);
        tooltipWindow->setLookAndFeel(&tooltipLookAndFeel);
    }
    hoverHelpButton.setToggleState(on, juce::dontSendNotification);
    hoverHelpButton.setTooltip(on ? hoverHelpOnTip : hoverHelpOffTip);
}

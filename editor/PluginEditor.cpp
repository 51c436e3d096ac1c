/*
 * Builds the plugin's editor window and ties its controls to the processor's parameters, preset
 * manager and undo history. The constructor styles the controls, attaches them to parameters,
 * wires the buttons, sizes the window and finally installs the cached pictures; several of these
 * steps rely on earlier ones. Afterwards parameter changes reach the controls through the
 * attachments, preset changes arrive as change messages, and the graph's tick closes undo steps
 * and refreshes the undo and redo buttons. The destructor detaches whatever would otherwise
 * outlive the editor or point at its members.
 */
#include "editor/PluginEditor.h"

#include "editor/ControlPicture.h"
#include "editor/EditorLayout.h"
#include "editor/GrainedFrameCache.h"
#include "editor/Palette.h"
#include "editor/lookandfeel/SharedDrawing.h"
#include "plugin/PluginProcessor.h"
#include "state/ParameterIds.h"

namespace
{
namespace tip
{
// Adjacent literals are joined without a separator, so a piece that continues on the next line has
// to end with its own space.
const char* const threshold =
    "Threshold - how far a band must rise before it is pulled down. The dashed amber "
    "line on the graph is the same control.";
const char* const attack = "Attack - how fast a band dives once it crosses the threshold.";
const char* const release = "Release - how fast a band recovers after the signal drops.";
const char* const depth =
    "Depth - scales the gain reduction itself. 50% is exactly half the reduction, with no dry path to comb "
    "against or to floor how deep it can go. Auto Gain follows it, since there is less loss to restore.";
const char* const stereoLink =
    "Stereo Link - how much the two channels share one detection. 100% makes one decision for both (stable "
    "image); lower values let each side act on its own, which can move the image when one side works "
    "harder. Applies in Mid/Side mode too: linked, mid and side trigger each other.";
const char* const midSide =
    "Mid/Side - which lane the dynamics act on. MID processes the centre and leaves the sides dry, STEREO "
    "(50%) processes both, SIDE the reverse. Works with Stereo Link: linked, detection hears BOTH lanes "
    "(stable, good mastering default); for surgical MID- or SIDE-only work, turn Stereo Link down so each "
    "lane is keyed by itself.";
const char* const output =
    "Output - a final trim after everything, including Auto Gain. The channel fader sits after every plugin "
    "on the strip, so it cannot protect a saturator or limiter further down the chain from a hot signal; "
    "this can.";
const char* const autoGain = "Auto Gain - restores the K-weighted loudness the reduction removed. Resets on "
                             "every DAW play start.";
const char* const delta =
    "Delta - solo exactly what Torvel is removing. Invaluable for setting the threshold "
    "by ear; remember to switch it back off.";
const char* const sidechain =
    "Internal / External - what the detector listens to. INTERNAL is this track's own signal; EXTERNAL is "
    "the sidechain input (route it to Torvel in your DAW). The audio path is the same either way.";
const char* const curve =
    "Show / hide the detector curves (filter + bell). Always active - this only controls "
    "the display";
const char* const undo = "Undo - steps back through every change: knob moves, graph drags, type-ins, preset "
                         "loads and A/B switches alike.";
const char* const redo = "Redo - steps forward again after an undo.";
const char* const previousPreset = "Previous preset";
const char* const nextPreset = "Next preset";
const char* const presets = "Presets - click for Save, Save As, Delete, Copy A/B and the preset list";
const char* const slotA = "A/B compare - audition slot A";
const char* const slotB = "A/B compare - audition slot B (starts as a copy of A)";
} // namespace tip

// Clears the fill for both the off and the on state as well as the outline, so that a button shows
// its state by its text colour alone.
void setTransparentBackground(juce::Button& button)
{
    button.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    button.setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
}

// The pressed-by-any-button test that decides whether a change is still being made.
bool anyMouseButtonDown()
{
    // This is the framework's global modifier state, so it also covers a drag that began on the
    // graph or in a child control, not just presses on the editor itself.
    return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
}
} // namespace

// The order of the calls matters. The switches are set up before the attachments because
// setUpAttachments calls the sidechain button's handler directly. The window comes before
// bufferFloatingControls so that the resize corner is already a child and gets its picture too.
// The frame cache comes last, once the children exist and the editor has its size.
VorlexAudioProcessorEditor::VorlexAudioProcessorEditor(VorlexAudioProcessor& owner)
    : juce::AudioProcessorEditor(owner)
    , processor(owner)
    , graph(owner)
{
    popupMenuStyle::applyTextEditingColours(knobLookAndFeel);
    popupMenuStyle::applyMenuColours(knobLookAndFeel);
    tooltipLookAndFeel.setColour(juce::TooltipWindow::backgroundColourId, juce::Colour(0xffffffff));
    tooltipLookAndFeel.setColour(juce::TooltipWindow::textColourId, juce::Colour(0xff1c1c1c));
    tooltipLookAndFeel.setColour(juce::TooltipWindow::outlineColourId, juce::Colour(0xffb8b8b8));

    addAndMakeVisible(graph);
    addAndMakeVisible(knobPanel);
    addAndMakeVisible(brandTab);
    addAndMakeVisible(badge);

    setUpKnob(thresholdKnob, thresholdLabel, "THRESHOLD");
    setUpKnob(attackKnob, attackLabel, "ATTACK");
    setUpKnob(releaseKnob, releaseLabel, "RELEASE");
    // The output cell is attached here, apart from the other sliders, but still before
    // applyDoubleClickValues, which has to override the default that the attachment gives it.
    attachSlider(outputCell, ParamId::output);

    setUpPanels();
    setUpValueCells();
    setUpSwitches();
    setUpAttachments();
    setUpPresetBar();
    setUpTopButtons();
    setHoverHelp(false);
    setUpWindow();
    bufferFloatingControls();
    // Every pixel is painted, and a repaint of the graph recomposes only what it invalidated, grain
    // included, from one picture of the whole editor.
    setOpaque(true);
    // The component takes ownership of the cache it is given. The pointer in frameCache is kept
    // only so that paintOverChildren can ask who blends the grain, and must not be used to delete
    // it.
    frameCache = new GrainedFrameCache(*this, noiseTile);
    setCachedComponentImage(frameCache);
}

// The preset manager belongs to the processor and outlives the editor, so it must not keep a
// pointer to this listener. The fader is a member and is gone before the base component that lists
// it as a mouse listener, so it is removed here as well.
VorlexAudioProcessorEditor::~VorlexAudioProcessorEditor()
{
    removeMouseListener(&controlBoxFader);
    processor.presetManager().removeChangeListener(this);
    clearLookAndFeels();
}

// The framework requires that no component still uses a look-and-feel when that object is
// destroyed. Clearing the pointers in the destructor body makes the result independent of the
// order in which the members are destroyed.
void VorlexAudioProcessorEditor::clearLookAndFeels()
{
    // A control that is given one of the editor's look-and-feels needs an entry in this list.
    for (juce::Component* child : std::initializer_list<juce::Component*>{
             &depthCell, &stereoLinkCell, &midSideCell, &outputCell, &previousPresetButton, &nextPresetButton,
             &presetButton, &slotAButton, &slotBButton, &hoverHelpButton, &autoGainButton, &deltaButton,
             &sidechainButton, &thresholdKnob, &attackKnob, &releaseKnob, &detectionButton})
        child->setLookAndFeel(nullptr);
}

// ---- Controls ----

void VorlexAudioProcessorEditor::setUpKnob(GlowKnobSlider& knob, juce::Label& label,
                                           const juce::String& caption)
{
    knob.setRepaintsOnMouseActivity(true);
    knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 84, 18);
    knob.setColour(juce::Slider::rotarySliderFillColourId, palette::amberColour);
    knob.setColour(juce::Slider::rotarySliderOutlineColourId, palette::gridColour);
    knob.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    knob.setColour(juce::Slider::textBoxTextColourId, palette::textColour);
    knob.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    knob.setColour(juce::Slider::textBoxHighlightColourId, palette::selectionColour);
    knob.setLookAndFeel(&knobLookAndFeel);
    // Dragging normally follows the distance moved. The fourth argument below lets the user swap
    // to velocity mode while holding Shift, where the value follows the speed of the mouse at a
    // sensitivity of 0.4.
    knob.setVelocityBasedMode(false);
    knob.setVelocityModeParameters(0.4, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
    // Screen readers name the knob by its caption, in words.
    knob.setTitle(caption.substring(0, 1) + caption.substring(1).toLowerCase());
    addAndMakeVisible(knob);

    label.setText(caption, juce::dontSendNotification);
    label.setJustificationType(juce::Justification::centred);
    label.setColour(juce::Label::textColourId, palette::dimTextColour);
    addAndMakeVisible(label);
}

void VorlexAudioProcessorEditor::setUpValueCell(LinkCellSlider& cell, const juce::String& caption,
                                                const juce::String& tooltip)
{
    // The cells use the knobs' drag style, so both horizontal and vertical movement change the
    // value although the cursor shows up and down.
    cell.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    cell.setRepaintsOnMouseActivity(true);
    cell.setTextBoxStyle(juce::Slider::TextBoxRight, false, 10, 10);
    cell.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    cell.setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    cell.setVelocityBasedMode(false);
    cell.setVelocityModeParameters(0.4, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
    addAndMakeVisible(cell);
    cell.setName(caption);
    cell.setLookAndFeel(&valueCellLookAndFeel);
    cell.setTooltip(tooltip);
}

void VorlexAudioProcessorEditor::setUpValueCells()
{
    setUpValueCell(stereoLinkCell, "STEREO LINK", tip::stereoLink);
    setUpValueCell(midSideCell, "MID/SIDE", tip::midSide);
    midSideCell.hintText = "unlink stereo to isolate";
    setUpValueCell(outputCell, "OUTPUT", tip::output);
    outputCell.getProperties().set(bipolarKnobProperty, true);
    // The three knobs get their tooltips here because setUpKnob, unlike setUpValueCell, does not
    // take one.
    thresholdKnob.setTooltip(tip::threshold);
    attackKnob.setTooltip(tip::attack);
    releaseKnob.setTooltip(tip::release);
    setUpValueCell(depthCell, "DEPTH", tip::depth);
}

// Leaves the button toggling itself on a click, which is what a ButtonAttachment listens for. A
// switch driven by attachSwitch has to turn that off again afterwards, as the auto gain button
// does. Adding the button to the editor is left to the caller.
void VorlexAudioProcessorEditor::setUpStripButton(juce::TextButton& button, juce::Colour onColour)
{
    button.setClickingTogglesState(true);
    button.setLookAndFeel(&stripLookAndFeel);
    setTransparentBackground(button);
    button.setColour(juce::TextButton::textColourOffId, palette::dimTextColour);
    button.setColour(juce::TextButton::textColourOnId, onColour);
}

void VorlexAudioProcessorEditor::setUpSwitches()
{
    setUpStripButton(autoGainButton, palette::amberColour);
    // Its state comes only from its parameter.
    autoGainButton.setClickingTogglesState(false);
    autoGainButton.setTooltip(tip::autoGain);
    addAndMakeVisible(autoGainButton);

    deltaButton.setTooltip(tip::delta);
    setUpStripButton(deltaButton, palette::blueColour);
    addAndMakeVisible(deltaButton);

    sidechainButton.setTooltip(tip::sidechain);
    setUpStripButton(sidechainButton, palette::greenColour);
    // Runs on hover and press changes too, not only when the toggle flips, so the text is compared
    // first to avoid needless repaints. As the attachment also sets the toggle, the caption
    // follows changes made by the host or a preset.
    sidechainButton.onStateChange = [this]
    {
        const juce::String text = sidechainButton.getToggleState() ? "EXTERNAL" : "INTERNAL";
        if (sidechainButton.getButtonText() != text)
        {
            sidechainButton.setButtonText(text);
            sidechainButton.repaint();
        }
    };
    sidechainButton.setButtonText("INTERNAL");
    addAndMakeVisible(sidechainButton);

    detectionButton.setName({});
    // The visible text is only the current mode, so the title tells screen readers what the button
    // controls.
    detectionButton.setTitle("Detection");
    detectionButton.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    detectionButton.setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    detectionButton.setLookAndFeel(&detectionLookAndFeel);
    detectionButton.setClickingTogglesState(false);
    addAndMakeVisible(detectionButton);
}

// Attaching gives the slider the parameter's range and current value at once. An unknown id leaves
// the slider unattached. The attachment refers to its slider, so it has to be destroyed before the
// slider is.
void VorlexAudioProcessorEditor::attachSlider(juce::Slider& slider, const char* parameterId)
{
    if (processor.parameters().getParameter(parameterId) != nullptr)
        sliderAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
            processor.parameters(), parameterId, slider));
}

// The button must toggle on a click for the attachment to pass the user's change on to the
// parameter. An unknown id is skipped, as with the sliders.
void VorlexAudioProcessorEditor::attachButton(juce::Button& button, const char* parameterId)
{
    if (processor.parameters().getParameter(parameterId) != nullptr)
        buttonAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
            processor.parameters(), parameterId, button));
}

// A switch drawn by the editor itself: no undo manager, since the tree records the change anyway.
std::unique_ptr<juce::ParameterAttachment>
VorlexAudioProcessorEditor::attachSwitch(const char* parameterId, std::function<void(float)> onValue)
{
    auto* parameter = processor.parameters().getParameter(parameterId);
    // Callers keep the null result, and the click handlers test for it, so an unknown parameter
    // leaves a button that does nothing.
    if (parameter == nullptr)
        return nullptr;
    auto attachment = std::make_unique<juce::ParameterAttachment>(*parameter, std::move(onValue));
    // On the message thread this calls onValue before the function returns, so the callback runs
    // while the caller's attachment member is still unset and must not use it.
    attachment->sendInitialUpdate();
    return attachment;
}

// The parameter's value in its own range, read from its clamped normalised value.
float VorlexAudioProcessorEditor::switchValue(const char* parameterId) const
{
    // The parameter must exist, since the pointer is used unchecked. The calls here meet this:
    // they come from an attachment's callback or after a test that the attachment is there, and
    // attachSwitch makes one only for a known parameter.
    const auto* parameter = processor.parameters().getParameter(parameterId);
    return parameter->convertFrom0to1(juce::jlimit(0.0f, 1.0f, parameter->getValue()));
}

// With values of 0 and 1 the threshold of 0.5 gives RMS for 0 and PEAK for 1. The text is touched
// only when it differs, so repeated updates cost no repaint.
void VorlexAudioProcessorEditor::showDetectionMode(float value)
{
    const juce::String text = value >= 0.5f ? "PEAK" : "RMS";
    if (detectionButton.getButtonText() != text)
    {
        detectionButton.setButtonText(text);
        detectionButton.repaint();
    }
}

void VorlexAudioProcessorEditor::setUpAttachments()
{
    detectionAttachment = attachSwitch(ParamId::detMode, [this](float value) { showDetectionMode(value); });
    detectionButton.onClick = [this]
    {
        // The new value is derived from the parameter, not from the button's text. In PEAK the
        // value is 1, so a click sends 0, and the attachment's callback then changes the text to
        // RMS. A complete gesture lets the host record the click as one finished edit.
        if (detectionAttachment != nullptr)
            detectionAttachment->setValueAsCompleteGesture(switchValue(ParamId::detMode) >= 0.5f ? 0.0f
                                                                                                 : 1.0f);
    };
    attachSlider(thresholdKnob, ParamId::threshold);
    attachSlider(depthCell, ParamId::depthAmt);
    attachSlider(attackKnob, ParamId::attack);
    attachSlider(releaseKnob, ParamId::release);
    attachButton(deltaButton, ParamId::delta);
    attachButton(sidechainButton, ParamId::extSc);
    attachSlider(stereoLinkCell, ParamId::stereoLink);
    attachSlider(midSideCell, ParamId::msBalance);
    // The callback ignores the value passed in and reads the parameter again through switchValue,
    // which clamps it. It uses the same comparison as the click handler below, so a click always
    // asks for the opposite of what is shown; exactly 0.5 counts as off in both.
    autoGainAttachment = attachSwitch(ParamId::autoGain,
                                      [this](float)
                                      {
                                          autoGainButton.setToggleState(switchValue(ParamId::autoGain) > 0.5f,
                                                                        juce::dontSendNotification);
                                          autoGainButton.repaint();
                                      });
    autoGainButton.onClick = [this]
    {
        if (autoGainAttachment != nullptr)
            autoGainAttachment->setValueAsCompleteGesture(switchValue(ParamId::autoGain) > 0.5f ? 0.0f
                                                                                                : 1.0f);
    };
    // If the parameter starts out off, the attachment changes no state and the handler is not
    // triggered, so it is run once by hand to bring the caption in line. It must already be
    // assigned, because calling an empty std::function throws.
    sidechainButton.onStateChange();
    applyDoubleClickValues();
}

// After the attachments, which give every slider its parameter's default: only the mid/side and
// depth cells return to a value on a double-click (or Alt-click).
void VorlexAudioProcessorEditor::applyDoubleClickValues()
{
    for (juce::Slider* slider : std::initializer_list<juce::Slider*>{
             &thresholdKnob, &attackKnob, &releaseKnob, &stereoLinkCell, &outputCell})
        slider->setDoubleClickReturnValue(false, 0.0);
    // These are in the slider's own units, not normalised: 50 is the STEREO position in the middle
    // of the mid/side range, and 100 is the full reduction.
    midSideCell.setDoubleClickReturnValue(true, 50.0);
    depthCell.setDoubleClickReturnValue(true, 100.0);
}

void VorlexAudioProcessorEditor::setUpPresetBar()
{
    const std::initializer_list<std::pair<juce::TextButton*, const char*>> buttons{
        {&previousPresetButton, tip::previousPreset},
        {&nextPresetButton, tip::nextPreset},
        {&presetButton, tip::presets},
        {&slotAButton, tip::slotA},
        {&slotBButton, tip::slotB}};
    for (const auto& [button, tooltip] : buttons)
    {
        button->setLookAndFeel(&stripLookAndFeel);
        setTransparentBackground(*button);
        button->setColour(juce::TextButton::textColourOffId, palette::dimTextColour);
        // Only slot A lights up in amber. The other buttons share blue, which sets slot B apart
        // from it.
        button->setColour(juce::TextButton::textColourOnId,
                          button == &slotAButton ? palette::amberColour : palette::blueColour);
        addAndMakeVisible(*button);
        button->setTooltip(tooltip);
    }
    auto& presets = processor.presetManager();
    // The name presets is itself a reference, so these captures refer to the processor's manager
    // and stay valid after this function returns.
    previousPresetButton.onClick = [&presets] { presets.stepPreset(-1); };
    nextPresetButton.onClick = [&presets] { presets.stepPreset(1); };
    presetButton.onClick = [this] { showPresetMenu(); };
    slotAButton.onClick = [&presets] { presets.selectSlot(0); };
    slotBButton.onClick = [&presets] { presets.selectSlot(1); };
    // Change messages arrive on the message thread whichever thread applied the state.
    presets.addChangeListener(this);
    // A change message comes only with a later change, so the name of the preset already loaded
    // has to be fetched once here.
    refreshPresetName();
}

// Only the preset name needs refreshing here, because the attached controls follow their
// parameters by themselves.
void VorlexAudioProcessorEditor::changeListenerCallback(juce::ChangeBroadcaster*)
{
    refreshPresetName();
}

void VorlexAudioProcessorEditor::setUpTopButtons()
{
    hoverHelpButton.setLookAndFeel(&stripLookAndFeel);
    setTransparentBackground(hoverHelpButton);
    hoverHelpButton.setColour(juce::TextButton::textColourOffId, palette::dimTextColour);
    hoverHelpButton.setColour(juce::TextButton::textColourOnId, palette::greenColour);
    // A click does not flip the button's own state; the handler passes the opposite of hoverHelpOn
    // to setHoverHelp, so that flag decides.
    hoverHelpButton.setClickingTogglesState(false);
    hoverHelpButton.onClick = [this] { setHoverHelp(!hoverHelpOn); };
    addAndMakeVisible(hoverHelpButton);

    curveButton.setName("curveToggle");
    curveButton.setTooltip(tip::curve);
    curveButton.setClickingTogglesState(false);
    // The graph owns the visibility flag, and the button only mirrors it. The click changes the
    // flag and then goes through the graph's callback, so any other code that does the same keeps
    // the button in step. The callback is assigned further down, which works because it is looked
    // up at the time of the click.
    curveButton.onClick = [this]
    {
        graph.curvesVisible = !graph.curvesVisible;
        if (graph.onCurvesVisibleChanged)
            graph.onCurvesVisibleChanged();
        graph.repaint();
    };
    // The callback reports changes only, so the initial state is copied here.
    curveButton.setToggleState(graph.curvesVisible, juce::dontSendNotification);
    addAndMakeVisible(curveButton);
    graph.onCurvesVisibleChanged = [this]
    {
        curveButton.setToggleState(graph.curvesVisible, juce::dontSendNotification);
        curveButton.repaint();
    };

    undoButton.setName("undo");
    redoButton.setName("redo");
    undoButton.setTooltip(tip::undo);
    redoButton.setTooltip(tip::redo);
    for (auto* button : {&undoButton, &redoButton})
        button->setClickingTogglesState(false);
    // The buttons are refreshed straight away instead of at the next graph tick, so that an
    // exhausted history shows at once.
    undoButton.onClick = [this]
    {
        processor.undoManager().undo();
        updateUndoRedoButtons();
    };
    redoButton.onClick = [this]
    {
        processor.undoManager().redo();
        updateUndoRedoButtons();
    };
    addAndMakeVisible(undoButton);
    addAndMakeVisible(redoButton);
    // The graph's tick serves as the editor's clock for undo steps. Without it, changes would pile
    // up in one transaction and a single undo would revert them together.
    graph.onTick = [this] { closeUndoStepAfterRelease(); };
    updateUndoRedoButtons();
}

// Every change, from a knob, the graph, a typed value or the host, ends its undo step at the first
// graph tick after all mouse buttons are up.
void VorlexAudioProcessorEditor::closeUndoStepAfterRelease()
{
    auto& history = processor.undoManager();
    // During a drag the changes gather in one transaction because a button is down. The first tick
    // after the release finds them and starts a new one; the next tick counts zero actions and
    // does nothing. Changes made with no button down, such as host automation, are grouped by the
    // tick that follows them.
    if (!anyMouseButtonDown() && history.getNumActionsInCurrentTransaction() > 0)
        history.beginNewTransaction();
    updateUndoRedoButtons();
}

void VorlexAudioProcessorEditor::updateUndoRedoButtons()
{
    const auto follow = [](juce::Button& button, bool enabled)
    {
        // This runs on each graph tick, so a button is touched only when its state really changes.
        if (button.isEnabled() != enabled)
        {
            button.setEnabled(enabled);
            button.repaint();
        }
    };
    follow(undoButton, processor.undoManager().canUndo());
    follow(redoButton, processor.undoManager().canRedo());
}

// ---- Window ----

void VorlexAudioProcessorEditor::setUpWindow()
{
    // Read first: setting the limits already resizes the editor, which is remembered.
    const auto size = processor.lastEditorSize().value_or(
        juce::Point<int>(EditorLayout::openingWidth, EditorLayout::openingHeight));
    setResizeLimits(EditorLayout::minimumWidth, EditorLayout::minimumHeight, EditorLayout::maximumWidth,
                    EditorLayout::maximumHeight);
    // The ratio is held by the same constrainer as the size limits, and the corner made below is
    // given it too, so dragging the corner obeys both.
    getConstrainer()->setFixedAspectRatio(EditorLayout::aspectRatio);
    // Resizable for the host, which may ask for any size (the constrainer corrects it), but without
    // the framework's visible corner: ours is invisible and active.
    setResizable(true, false);
    resizeCorner = std::make_unique<juce::ResizableCornerComponent>(this, getConstrainer());
    // Made transparent rather than hidden, because a hidden component receives no mouse events.
    resizeCorner->setAlpha(0.0f);
    addAndMakeVisible(*resizeCorner);
    // The size is set last so that any layout it triggers finds the controls and the corner in
    // place.
    setSize(size.x, size.y);
}

// Everything over the graph keeps a picture of itself and is drawn again only when it changes: each
// frame of the graph beneath it only composes those pictures over the new levels.
void VorlexAudioProcessorEditor::bufferFloatingControls()
{
    // The graph is left out because it changes with every frame, and a stored picture would only
    // add a copy. Each child takes ownership of its ControlPicture. The loop covers the children
    // present now, so one added later would not be buffered.
    for (auto* child : getChildren())
        if (child != &graph)
            child->setCachedComponentImage(new ControlPicture(*child));
}

void VorlexAudioProcessorEditor::paint(juce::Graphics& g)
{
    // The editor is declared opaque, which promises the framework that nothing behind it shows
    // through, so the whole area has to be filled before the children draw.
    g.fillAll(palette::bgColour);
}

void VorlexAudioProcessorEditor::paintOverChildren(juce::Graphics& g)
{
    // The tile is made on the first paint and then reused. This happens before the test below, so
    // the tile exists whichever side blends the grain.
    if (!noiseTile.isValid())
        noiseTile = grain::makeTile();
    // The grain must go on exactly once. It is painted here when there is no frame cache or when
    // the cache reports that it does not blend the grain itself; doing both would double its
    // strength.
    if (frameCache == nullptr || !frameCache->grainIsBlendedByCache())
        grain::paintTiles(g, noiseTile);
}

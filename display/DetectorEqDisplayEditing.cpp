// The detector display's editing: drags, wheel, keys, double-click resets, the right-click menus and
// the type-in field. Kept apart from the display's animation and painting; the arithmetic is in
// GraphInteraction, the menus in GraphMenus and the reading of typed text in ValueEntry.

#include "display/DetectorEqDisplay.h"

#include "display/GraphInteraction.h"
#include "display/GraphMenus.h"
#include "editor/lookandfeel/SharedDrawing.h"

#include <cmath>

namespace
{
constexpr float bellBoxTypingAlpha = 0.05f; // a bell readout this visible is clicked to type
// Q counts as being at its default when it lies within this distance, so the rounding of a float
// carried through the normalised range does not use up a double-click.
constexpr double bellQResetTolerance = 0.001;
// With a default of 1000 Hz, for example, 1000.4 Hz counts as already reset, and the double-click
// goes on to the gain.
constexpr double bellFrequencyResetToleranceHz = 0.5;
constexpr float lowPassFieldRoom = 32.0f; // room to the right of a typed low-pass, times s
} // namespace

// ---- Parameter writes ----

void DetectorEqDisplay::setParameterValue(juce::RangedAudioParameter* parameter, double value, bool inGesture)
{
    // A null parameter is ignored here, so callers may pass on what a lookup such as parameterOf
    // returns without testing it first.
    if (parameter == nullptr)
        return;
    // The value arrives in the parameter's own units (Hz, dB, Q or a choice index), while the host
    // is notified in 0 to 1.
    const float normalised = parameter->convertTo0to1(static_cast<float>(value));
    // One-off edits (wheel, menu, typing, reset) pass false and get a gesture of their own. Drags
    // pass true, because startDrag has already opened the gesture and endDrag will close it;
    // opening another here would nest them.
    if (!inGesture)
        parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(normalised);
    if (!inGesture)
        parameter->endChangeGesture();
}

void DetectorEqDisplay::resetParameter(juce::RangedAudioParameter* parameter)
{
    // getDefaultValue is normalised, and setParameterValue expects real units, so the default is
    // converted back before it is written.
    if (parameter != nullptr)
        setParameterValue(parameter, parameter->convertFrom0to1(parameter->getDefaultValue()), false);
}

// Takes and returns real units, not 0 to 1. Without a parameter there is no range, and the value
// comes back unchanged.
double DetectorEqDisplay::clampToRange(const juce::RangedAudioParameter* parameter, double value) const
{
    if (parameter == nullptr)
        return value;
    const auto& range = parameter->getNormalisableRange();
    return juce::jlimit(static_cast<double>(range.start), static_cast<double>(range.end), value);
}

// A missing parameter counts as being at its default, so the double-click chain in
// resetByDoubleClick passes over it to the next one.
bool DetectorEqDisplay::isAtDefault(const juce::RangedAudioParameter* parameter, double tolerance) const
{
    if (parameter == nullptr)
        return true;
    const double defaultValue = parameter->convertFrom0to1(parameter->getDefaultValue());
    return std::abs(parameterValue(parameter, defaultValue) - defaultValue) <= tolerance;
}

double DetectorEqDisplay::constrainFilterFrequency(GraphHandle filter, double frequency) const
{
    return GraphInteraction::constrainFilterFrequency(filter, frequency, geometry().parameters());
}

// Any handle but the low-pass yields the high-pass parameter, so callers must make sure first that
// they hold a filter.
juce::RangedAudioParameter* DetectorEqDisplay::frequencyParameter(GraphHandle filter) const
{
    return filter == GraphHandle::lowPass ? scLpfFreq : scHpfFreq;
}

void DetectorEqDisplay::showFilterReadout(GraphHandle filter)
{
    (filter == GraphHandle::lowPass ? animation.lowPassReadoutAlpha : animation.highPassReadoutAlpha) = 1.0f;
}

// Fields count from 1: frequency, gain, Q. Numbers outside 1 to 3 are pulled to the nearest end,
// which keeps the array index valid.
void DetectorEqDisplay::showBellReadout(int field)
{
    float* alphas[] = {&animation.bellFreqAlpha, &animation.bellGainAlpha, &animation.bellQAlpha};
    *alphas[juce::jlimit(1, 3, field) - 1] = 1.0f;
}

// ---- Drags ----

void DetectorEqDisplay::beginGesture(juce::RangedAudioParameter* parameter)
{
    if (parameter != nullptr)
        parameter->beginChangeGesture();
}

void DetectorEqDisplay::endGesture(juce::RangedAudioParameter* parameter)
{
    if (parameter != nullptr)
        parameter->endChangeGesture();
}

// Every parameter a drag may touch has its gesture opened here and closed at mouse-up, so that the
// host records the whole drag as one move.
void DetectorEqDisplay::startDrag(GraphHandle handle, juce::Point<float> at)
{
    // Resetting dragFineActive makes the first Shift movement of this drag pick up the value as it
    // is then, not one left from an earlier drag. The stored position is what that movement is
    // measured from.
    dragHandle = handle;
    dragFineActive = false;
    dragLastX = at.x;
    dragLastY = at.y;
    if (handle == GraphHandle::bell)
    {
        // The bell has no single parameter. All three gestures open at once because the modifiers
        // may change during the drag, which moves it between frequency with gain and Q alone.
        dragParameter = nullptr;
        dragQStartY = at.y;
        dragQStart = parameterValue(scBellQ, 1.0);
        dragQActive = false;
        for (auto* parameter : {scBellFreq, scBellGain, scBellQ})
            beginGesture(parameter);
        return;
    }
    const bool filter = GraphInteraction::isFilter(handle);
    dragParameter = filter ? frequencyParameter(handle) : threshold;
    // The link setting is copied for the length of the drag. endDrag goes by this copy, so it
    // closes the same gestures that were opened even if linkFilters is switched in between.
    linkedDrag = linkFilters && filter;
    if (filter)
        lastFilterHandle = handle;
    if (!linkedDrag)
    {
        beginGesture(dragParameter);
        return;
    }
    // Linked drags work from these two starting frequencies throughout, so rounding does not build
    // up from one mouse event to the next.
    const auto values = geometry().parameters();
    linkedStartHighPass = values.scHpfFreq;
    linkedStartLowPass = values.scLpfFreq;
    beginGesture(scHpfFreq);
    beginGesture(scLpfFreq);
}

void DetectorEqDisplay::endDrag()
{
    // The branches mirror those of startDrag, so each gesture opened there is closed once. The
    // handle and parameter are cleared last because the choice of branch and the closing depend on
    // them.
    if (dragHandle == GraphHandle::bell)
    {
        for (auto* parameter : {scBellFreq, scBellGain, scBellQ})
            endGesture(parameter);
    }
    else if (linkedDrag)
    {
        endGesture(scHpfFreq);
        endGesture(scLpfFreq);
        linkedDrag = false;
    }
    else
    {
        endGesture(dragParameter);
    }
    dragParameter = nullptr;
    dragHandle = GraphHandle::none;
}

// Shift drags a fifth as far as the mouse from the value Shift found; without it the tilted line
// passes through the mouse.
void DetectorEqDisplay::dragThreshold(juce::Point<float> at, bool fine)
{
    const auto graph = geometry();
    double value = GraphInteraction::thresholdThroughMouse(graph, at);
    if (fine)
    {
        // On the first Shift event the running value is taken from the parameter; later events add
        // to it. Keeping it as a double also preserves small movements that a stepped parameter
        // range would round away.
        if (!dragFineActive)
            dragFineValue = graph.parameters().threshold;
        dragFineActive = true;
        // The running value is clamped before it is stored. A mouse pushed far past the limit
        // builds up no excess, and the threshold moves as soon as the mouse turns back.
        dragFineValue =
            clampToRange(threshold, GraphInteraction::fineThreshold(graph, dragFineValue, at.y, dragLastY));
        value = dragFineValue;
    }
    else
    {
        dragFineActive = false;
    }
    setParameterValue(threshold, clampToRange(threshold, value), true);
    // Stored on plain drags too, so that when Shift goes down only the movement since the last
    // event is scaled, not the whole drag so far.
    dragLastY = at.y;
}

// Alt+Shift changes only Q; Shift moves frequency and gain a quarter as far as the mouse; a plain drag
// puts the bell under the mouse.
void DetectorEqDisplay::dragBell(juce::Point<float> at, const juce::ModifierKeys& mods)
{
    const auto graph = geometry();
    const auto& values = graph.parameters();
    if (mods.isAltDown() && mods.isShiftDown())
    {
        // The starting Q and height are taken again whenever Alt+Shift is newly held. Q therefore
        // continues from its present value, and mouse travel made before the keys went down does
        // not count.
        if (!dragQActive)
        {
            dragQStart = values.scBellQ;
            dragQStartY = at.y;
        }
        dragQActive = true;
        // Leaving the fine mode here makes a later return to Shift alone read frequency and gain
        // afresh; the other branch clears dragQActive for the same reason.
        dragFineActive = false;
        // Q follows the whole vertical distance from dragQStartY, not the step since the last
        // event, so returning the mouse to that height restores the starting Q.
        setParameterValue(
            scBellQ, clampToRange(scBellQ, GraphInteraction::bellQ(dragQStart, at.y - dragQStartY)), true);
    }
    else
    {
        dragQActive = false;
        double frequency = graph.xToFrequency(at.x);
        double gain = graph.yToResponse(at.y);
        if (mods.isShiftDown())
        {
            if (!dragFineActive)
            {
                dragFineValue = values.scBellFreq;
                dragFineGain = values.scBellGain;
            }
            dragFineActive = true;
            // Frequency is multiplied by a ratio, whereas fineBellGain works out the new gain from
            // the change in height. Both results are clamped before being kept, so nothing
            // accumulates beyond the range.
            dragFineValue = clampToRange(
                scBellFreq, dragFineValue * GraphInteraction::quarterRatio(graph, at.x, dragLastX));
            dragFineGain = clampToRange(scBellGain,
                                        GraphInteraction::fineBellGain(graph, dragFineGain, at.y, dragLastY));
            frequency = dragFineValue;
            gain = dragFineGain;
        }
        else
        {
            dragFineActive = false;
        }
        setParameterValue(scBellFreq, clampToRange(scBellFreq, frequency), true);
        setParameterValue(scBellGain, clampToRange(scBellGain, gain), true);
    }
    // Both coordinates are updated in every mode, Q included, so changing modifiers does not turn
    // earlier travel into a jump.
    dragLastX = at.x;
    dragLastY = at.y;
}

void DetectorEqDisplay::dragFilter(juce::Point<float> at, bool fine)
{
    const auto graph = geometry();
    double frequency = graph.xToFrequency(at.x);
    if (fine)
    {
        // The same scheme as the fine threshold drag: start from the present frequency, then
        // multiply by the ratio of each event.
        if (!dragFineActive)
            dragFineValue = parameterValue(dragParameter, frequency);
        dragFineActive = true;
        // The constrained frequency is what gets kept, so the next event continues from where the
        // filter really stopped.
        dragFineValue = constrainFilterFrequency(
            dragHandle, dragFineValue * GraphInteraction::quarterRatio(graph, at.x, dragLastX));
        frequency = dragFineValue;
    }
    else
    {
        dragFineActive = false;
    }
    setParameterValue(dragParameter, constrainFilterFrequency(dragHandle, frequency), true);
    dragLastX = at.x;
}

// Both filters move by the same ratio from where they started, so the band between them keeps its
// width; Shift scales the whole ratio from the start.
void DetectorEqDisplay::dragLinkedFilters(juce::Point<float> at, bool fine)
{
    // The ratio is measured from the start of the filter under the mouse, then applied to both.
    // From 100 Hz and 5000 Hz, a ratio of 2 gives 200 Hz and 10000 Hz, still a factor of 50 apart.
    const double start = dragHandle == GraphHandle::lowPass ? linkedStartLowPass : linkedStartHighPass;
    const double ratio = GraphInteraction::linkedRatio(geometry(), at.x, start, fine);
    // Each filter is clamped to its own range. If one reaches its end the other goes on and the
    // band narrows, but the original spacing returns when the mouse moves back, because both are
    // computed from their starts.
    setParameterValue(scHpfFreq, clampToRange(scHpfFreq, linkedStartHighPass * ratio), true);
    setParameterValue(scLpfFreq, clampToRange(scLpfFreq, linkedStartLowPass * ratio), true);
}

// ---- Clicks, double-clicks, wheel and keys ----

// A visible bell readout, then a filter or threshold readout, opens its type-in field.
bool DetectorEqDisplay::openTypingAt(juce::Point<float> at)
{
    const auto graph = geometry();
    // With the curves hidden the bell's boxes are not tested at all, whatever their alphas, and
    // the click falls through to the other readouts.
    if (curvesVisible)
    {
        const auto boxes = graph.bellReadoutBoxes();
        // The order must match bellReadoutBoxes and the field numbers of openBellEditor, since one
        // index serves all three. An alpha of 0.04 is passed over, while 0.06 takes the click.
        const float alphas[] = {animation.bellFreqAlpha, animation.bellGainAlpha, animation.bellQAlpha};
        for (int i = 0; i < 3; ++i)
            if (alphas[i] > bellBoxTypingAlpha && boxes[static_cast<size_t>(i)].contains(at))
            {
                openBellEditor(i + 1);
                return true;
            }
    }
    // Zero means no readout was hit; the return value tells the caller whether the click was used
    // to open a field.
    const int readout = GraphInteraction::readoutAt(graph, at);
    if (readout != 0)
        openReadoutEditor(readout);
    return readout != 0;
}

// A filter turns off, the threshold goes to 0 dB; the bell resets its Q, then its frequency, then its
// gain, one per double-click.
void DetectorEqDisplay::resetByDoubleClick(GraphHandle handle)
{
    switch (handle)
    {
        case GraphHandle::highPass:
        case GraphHandle::lowPass:
            resetParameter(frequencyParameter(handle));
            break;
        case GraphHandle::threshold:
            resetParameter(threshold);
            break;
        case GraphHandle::bell:
            // Each test runs only if the ones before it found the default. With Q and frequency
            // both changed, the first double-click resets Q, the second frequency, and from the
            // third on the gain.
            if (!isAtDefault(scBellQ, bellQResetTolerance))
                resetParameter(scBellQ);
            else if (!isAtDefault(scBellFreq, bellFrequencyResetToleranceHz))
                resetParameter(scBellFreq);
            else
                resetParameter(scBellGain);
            break;
        case GraphHandle::none:
            return;
    }
    repaint();
}

// Returns false only when there is no handle to act on. Each call writes a complete gesture of its
// own, and negative steps lower the value.
bool DetectorEqDisplay::applyWheel(GraphHandle handle, double steps, bool fine)
{
    const auto& sizes = GraphInteraction::stepSizes(fine);
    switch (handle)
    {
        case GraphHandle::threshold:
            nudgeThreshold(steps * sizes.thresholdDb);
            break;
        case GraphHandle::highPass:
        case GraphHandle::lowPass:
            nudgeFilter(handle, steps * sizes.filterOctaves);
            break;
        case GraphHandle::bell:
            setParameterValue(
                scBellGain,
                clampToRange(scBellGain, geometry().parameters().scBellGain + steps * sizes.bellGainDb),
                false);
            break;
        case GraphHandle::none:
            return false;
    }
    repaint();
    return true;
}

void DetectorEqDisplay::nudgeThreshold(double db)
{
    setParameterValue(threshold, clampToRange(threshold, geometry().parameters().threshold + db), false);
}

void DetectorEqDisplay::nudgeFilter(GraphHandle filter, double octaves)
{
    auto* parameter = frequencyParameter(filter);
    // Steps are in octaves, so they multiply: from 1000 Hz, +1 gives 2000 Hz, -1 gives 500 Hz and
    // +0.5 about 1414 Hz, before the constraint is applied.
    const double frequency = parameterValue(parameter, GraphGeometry::lowestHz) * std::exp2(octaves);
    setParameterValue(parameter, constrainFilterFrequency(filter, frequency), false);
    showFilterReadout(filter);
}

juce::String DetectorEqDisplay::tooltipAt(juce::Point<float> point) const
{
    return isActive ? GraphInteraction::tooltipAt(geometry(), point, curvesVisible) : juce::String();
}

// ---- Menus ----

juce::PopupMenu DetectorEqDisplay::contextMenu(GraphHandle handle) const
{
    switch (handle)
    {
        case GraphHandle::highPass:
            return GraphMenus::filterMenu(geometry().parameters().scHpfSlope, curvesVisible, linkFilters);
        case GraphHandle::lowPass:
            return GraphMenus::filterMenu(geometry().parameters().scLpfSlope, curvesVisible, linkFilters);
        case GraphHandle::threshold:
            return GraphMenus::thresholdMenu(geometry().parameters().tilt);
        case GraphHandle::bell:
            return GraphMenus::bellMenu(curvesVisible);
        case GraphHandle::none:
            break;
    }
    return {};
}

std::function<void(int)> DetectorEqDisplay::contextMenuHandler(GraphHandle handle)
{
    // The menu is asynchronous and its answer may come after the display has been deleted. The
    // SafePointer then reads as null and the answer is dropped; a captured raw this would dangle.
    return [display = juce::Component::SafePointer<DetectorEqDisplay>(this), handle](int result)
    {
        if (display != nullptr)
            display->applyMenuResult(handle, result);
    };
}

void DetectorEqDisplay::showContextMenu(GraphHandle handle)
{
    if (handle == GraphHandle::none)
        return;
    auto menu = contextMenu(handle);
    menu.setLookAndFeel(&menuLookAndFeel);
    // This returns at once; the choice arrives later through the handler, which keeps the handle
    // the menu was opened for.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withMousePosition(),
                       contextMenuHandler(handle));
}

// A dismissed menu (result 0) changes nothing but still repaints.
void DetectorEqDisplay::applyMenuResult(GraphHandle handle, int result)
{
    if (GraphInteraction::isFilter(handle))
        applyFilterMenuResult(handle, result);
    else if (handle == GraphHandle::threshold)
        applyThresholdMenuResult(result);
    else if (handle == GraphHandle::bell)
        applyBellMenuResult(result);
    repaint();
}

void DetectorEqDisplay::applyFilterMenuResult(GraphHandle filter, int result)
{
    using namespace GraphMenus;
    // The slope items must stay consecutive and in the order of the parameter's choices, because
    // the distance from slope12 is written as the index: slope12 gives 0, the next item 1. The
    // frequency item passes the handle's number as the readout kind, which needs high-pass to be 1
    // and low-pass 2.
    if (result >= slope12 && result <= slope48)
        setParameterValue(filter == GraphHandle::lowPass ? scLpfSlope : scHpfSlope, result - slope12, false);
    else if (result == filterEditFrequency)
        openReadoutEditor(static_cast<int>(filter));
    else if (result == filterShowCurves)
        setCurvesVisible(!curvesVisible);
    else if (result == filterLink)
        linkFilters = !linkFilters;
    else if (result == filterReset)
        resetParameter(frequencyParameter(filter));
}

void DetectorEqDisplay::applyThresholdMenuResult(int result)
{
    using namespace GraphMenus;
    if (result == flatTilt || result == pinkTilt)
        setParameterValue(tilt, result == flatTilt ? flatTiltDb : pinkTiltDb, false);
    else if (result == thresholdReset)
        resetParameter(threshold);
}

void DetectorEqDisplay::applyBellMenuResult(int result)
{
    using namespace GraphMenus;
    // The item numbers are used directly as bell fields, so the three edit items must be 1, 2 and
    // 3 in the order frequency, gain, Q. Unlike a double-click, the reset item restores all three
    // at once, each in its own gesture.
    if (result >= bellEditFrequency && result <= bellEditQ)
        openBellEditor(result);
    else if (result == bellShowCurves)
        setCurvesVisible(!curvesVisible);
    else if (result == bellReset)
        for (auto* parameter : {scBellQ, scBellFreq, scBellGain})
            resetParameter(parameter);
}

// ---- Typing values ----

ValueEntry::Field DetectorEqDisplay::fieldBeingTyped() const noexcept
{
    using ValueEntry::Field;
    constexpr Field readouts[] = {Field::none, Field::highPass, Field::lowPass, Field::threshold};
    constexpr Field bellFields[] = {Field::none, Field::bellFrequency, Field::bellGain, Field::bellQ};
    // At most one of the two indices is non-zero, because each opener sets its own and clears the
    // other. Entry 0 of the tables only makes the numbering start at 1.
    if (editingReadout >= 1 && editingReadout <= 3)
        return readouts[editingReadout];
    if (editingBellField >= 1 && editingBellField <= 3)
        return bellFields[editingBellField];
    return Field::none;
}

juce::RangedAudioParameter* DetectorEqDisplay::parameterOf(ValueEntry::Field field) const
{
    using ValueEntry::Field;
    switch (field)
    {
        case Field::highPass:
            return scHpfFreq;
        case Field::lowPass:
            return scLpfFreq;
        case Field::threshold:
            return threshold;
        case Field::bellFrequency:
            return scBellFreq;
        case Field::bellGain:
            return scBellGain;
        case Field::bellQ:
            return scBellQ;
        case Field::none:
            break;
    }
    return nullptr;
}

void DetectorEqDisplay::openReadoutEditor(int kind)
{
    using ValueEntry::Field;
    if (kind < 1 || kind > 3)
        return;
    // The indices are set before fieldBeingTyped is called, since it derives the field from them.
    editingReadout = kind;
    editingBellField = 0;
    const auto graph = geometry();
    const auto field = fieldBeingTyped();
    if (field == Field::threshold)
    {
        openEditor(field, graph.thresholdValueBox().toNearestInt());
        return;
    }
    const auto box = graph.readoutBox(kind);
    if (field == Field::highPass)
    {
        openEditor(field, box.toNearestInt());
        return;
    }
    const float s = graph.s();
    // The low-pass field starts where its text would begin if it ended at the box's right edge,
    // then extends beyond that edge. With the edge at 500, text 40 wide and s at 1, it runs from
    // 460 to 532.
    const float w =
        textWidth(ValueEntry::fontOf(field, s),
                  ValueEntry::initialText(field, parameterValue(scLpfFreq, GraphGeometry::highestHz)));
    openEditor(field, juce::Rectangle<float>(box.getRight() - w, box.getY(), w + lowPassFieldRoom * s,
                                             box.getHeight())
                          .toNearestInt());
}

void DetectorEqDisplay::openBellEditor(int field)
{
    editingBellField = juce::jlimit(1, 3, field);
    editingReadout = 0;
    // The readout is brought to full visibility first, as it may have been nearly faded out when
    // the menu opened the field.
    showBellReadout(editingBellField);
    const auto box = geometry().bellReadoutBoxes()[static_cast<size_t>(editingBellField - 1)].toNearestInt();
    openEditor(fieldBeingTyped(), box.withWidth(box.getWidth() + 2));
}

void DetectorEqDisplay::openEditor(ValueEntry::Field field, juce::Rectangle<int> bounds)
{
    auto* parameter = parameterOf(field);
    // The text and look are prepared before the field is shown. Focus comes after setVisible,
    // because a hidden component cannot take it, and selecting everything lets the first key
    // replace the old value.
    ValueEntry::prepareEditor(valueEditor, field, geometry().s(),
                              ValueEntry::initialText(field, parameterValue(parameter, 0.0)));
    valueEditor.setBounds(bounds);
    valueEditor.setVisible(true);
    valueEditor.grabKeyboardFocus();
    valueEditor.selectAll();
    repaint();
}

// A filter's readout kinds are its handle's numbers.
void DetectorEqDisplay::commitValueEditor()
{
    // Field, parameter and filter are worked out up front, because closeValueEditor clears the
    // indices they come from.
    const auto field = fieldBeingTyped();
    auto* parameter = parameterOf(field);
    const bool filter = editingReadout == 1 || editingReadout == 2;
    // Meaningful only when filter is true; for the threshold or a bell field the cast value is not
    // used.
    const auto filterHandle = static_cast<GraphHandle>(editingReadout);
    // Text that cannot be read leaves the parameter untouched, yet the readout is still shown and
    // the field still closes. A filter goes through the same constraint as a drag; other values
    // are clamped to their range.
    if (const auto typed = ValueEntry::parse(field, valueEditor.getText()))
        setParameterValue(
            parameter,
            filter ? constrainFilterFrequency(filterHandle, *typed) : clampToRange(parameter, *typed), false);
    if (filter)
        showFilterReadout(filterHandle);
    else if (editingBellField != 0)
        showBellReadout(editingBellField);
    closeValueEditor();
}

void DetectorEqDisplay::closeValueEditor()
{
    // The indices are cleared before hiding, since hiding a focused field makes it lose focus;
    // whatever runs in response already finds that nothing is being typed.
    editingReadout = 0;
    editingBellField = 0;
    valueEditor.setVisible(false);
    repaint();
}

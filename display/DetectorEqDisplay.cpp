#include "display/DetectorEqDisplay.h"

#include "display/DisplayRegistry.h"
#include "display/GraphInteraction.h"
#include "editor/GrainedFrameCache.h"
#include "plugin/PluginProcessor.h"
#include "state/ParameterIds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <tuple>

namespace
{
juce::RangedAudioParameter* lookUp(VorlexAudioProcessor& processor, const char* id)
{
    return processor.parameters().getParameter(id);
}

bool isOn(double value)
{
    return value > 0.5;
}
} // namespace

DetectorEqDisplay::DetectorEqDisplay(VorlexAudioProcessor& owner)
    : processor(owner)
    , feed(owner.engine().displayFeed().consumer())
    , scHpfFreq(lookUp(owner, ParamId::scHpfFreq))
    , scHpfSlope(lookUp(owner, ParamId::scHpfSlope))
    , scLpfFreq(lookUp(owner, ParamId::scLpfFreq))
    , scLpfSlope(lookUp(owner, ParamId::scLpfSlope))
    , threshold(lookUp(owner, ParamId::threshold))
    , tilt(lookUp(owner, ParamId::tilt))
    , extSc(lookUp(owner, ParamId::extSc))
    , linkMode(lookUp(owner, ParamId::linkMode))
    , scBellFreq(lookUp(owner, ParamId::scBellFreq))
    , scBellGain(lookUp(owner, ParamId::scBellGain))
    , scBellQ(lookUp(owner, ParamId::scBellQ))
    , animation(feed)
{
    ValueEntry::setUpEditor(valueEditor);
    valueEditor.onReturnKey = [this] { commitValueEditor(); };
    valueEditor.onFocusLost = [this] { commitValueEditor(); };
    valueEditor.onEscapeKey = [this] { closeValueEditor(); };
    addChildComponent(valueEditor);
    // The painter fills every pixel, so nothing beneath the graph is painted for its repaints.
    setOpaque(true);
    setWantsKeyboardFocus(true);
    makeActiveDisplay(this);
}

// Out of the registry first, then hand the animation back to the display that was active before.
DetectorEqDisplay::~DetectorEqDisplay()
{
    DisplayRegistry::remove(this);
    if (isLive)
        feed.setDisplayLive(false);
    if (!DisplayRegistry::displays().empty())
        makeActiveDisplay(DisplayRegistry::displays().back());
    stopTimer();
    vblankAttachment.reset();
}

// ---- Single active display ----

void DetectorEqDisplay::setActive(bool active)
{
    isActive = active;
    updateLiveState();
    repaint();
}

void DetectorEqDisplay::visibilityChanged()
{
    updateShowingState();
}

void DetectorEqDisplay::parentHierarchyChanged()
{
    updateShowingState();
}

void DetectorEqDisplay::updateShowingState()
{
    showingStateChanged(isShowing());
}

void DetectorEqDisplay::showingStateChanged(bool showing)
{
    if (showing)
    {
        hasBeenShown = true;
        if (!wasShowing)
        {
            wasShowing = true;
            makeActiveDisplay(this);
            return;
        }
    }
    wasShowing = showing;
    updateLiveState();
}

// A display that was never shown counts as showing, so an editor that is built before its window
// appears animates at once.
void DetectorEqDisplay::updateLiveState()
{
    const bool live = isActive && (wasShowing || !hasBeenShown);
    if (live == isLive)
        return;
    isLive = live;
    if (live)
    {
        feed.skipToNewest(DisplayFeed::Ring::input);
        feed.skipToNewest(DisplayFeed::Ring::sidechain);
    }
    feed.setDisplayLive(live);
    if (!live)
    {
        stopTimer();
        return;
    }
    startTimer(timerIntervalMs);
    if (vblankAttachment == nullptr)
        vblankAttachment = std::make_unique<juce::VBlankAttachment>(this, [this] { refreshFromVBlank(); });
}

// ---- Timer and refresh ----

void DetectorEqDisplay::timerCallback()
{
    animation.tick(tickInput());
    if (onTick)
        onTick();
    repaintFrame();
}

// JUCE 7 passes no timestamp to the refresh callback; the same clock stands in for it.
void DetectorEqDisplay::refreshFromVBlank()
{
    if (!isTimerRunning())
        return;
    if (animation.refresh(juce::Time::getMillisecondCounterHiRes() * 0.001))
        repaintFrame();
}

void DetectorEqDisplay::repaintFrame()
{
    drawnLevels(frameLevels);
    ++frameSerial;
    const auto graph = geometry();
    const auto now = scene();
    const AnimatedExtent& extent = painter.layOut({graph, animation, frameLevels, now, frameSerial});
    auto still = stillParts();
    if (still == lastStillParts)
        repaintMoved(lastExtent, extent);
    else
    {
        lastStillParts = std::move(still);
        changedRows.everything = true;
        repaintArea(getLocalBounds());
    }
    lastExtent = extent;
}

namespace
{
// The rows one stretch of columns repaints: those of its curves and labels, overlapping ones joined
// and in order from the top, so that the areas asked for do not overlap.
struct ColumnSpans
{
    int left = 0, right = 0;
    std::array<juce::Range<int>, AnimatedExtent::curves + 1> spans{};
    size_t count = 0;

    using CurveRows = std::array<AnimatedExtent::Rows, AnimatedExtent::curves>;

    // The columns [left, right): the labels' rows where they reach in, and each curve's rows in
    // either frame, joined.
    static ColumnSpans of(int left, int right, juce::Rectangle<int> labels, const CurveRows& before,
                          const CurveRows& now)
    {
        ColumnSpans columns;
        columns.left = left;
        columns.right = right;
        if (labels.getRight() > left && labels.getX() < right)
            columns.spans[columns.count++] = labels.getVerticalRange();
        for (size_t curve = 0; curve < AnimatedExtent::curves; ++curve)
        {
            const auto& was = before[curve];
            const auto& is = now[curve];
            if (!was.empty() || !is.empty())
                columns.spans[columns.count++] = {
                    static_cast<int>(std::floor(std::min(was.top, is.top))),
                    static_cast<int>(std::ceil(std::max(was.bottom, is.bottom)))};
        }
        columns.join();
        return columns;
    }

    void join()
    {
        // The count never exceeds the size; saying so spares GCC's bounds warning a false alarm.
        const auto first = spans.data(), last = first + std::min(count, spans.size());
        std::sort(first, last, [](auto a, auto b) { return a.getStart() < b.getStart(); });
        size_t joined = 0;
        for (size_t i = 0; i < count; ++i)
            if (joined > 0 && spans[i].getStart() <= spans[joined - 1].getEnd())
                spans[joined - 1] = spans[joined - 1].getUnionWith(spans[i]);
            else
                spans[joined++] = spans[i];
        count = joined;
    }

    // What painting an area costs besides its pixels (asking, clipping, sending it to the screen),
    // in pixels.
    static constexpr std::int64_t areaCost = 1000;
    // What composing a piece of a row costs besides its pixels (setting up its blends, copying and
    // graining it), in pixels: inside the areas the changed rows are composed in pieces this
    // much wider rather than narrower.
    static constexpr std::int64_t rowPieceCost = 8;

    // Takes the next stretch into this one when its rows pair up with these and painting the joined
    // rows costs less than an area of its own for each: a steep curve keeps its stretches narrow, a
    // flat one spans many.
    bool take(const ColumnSpans& next, std::int64_t costPerArea, std::int64_t costPerRow)
    {
        if (next.count != count || next.left != right)
            return false;
        const auto width = static_cast<std::int64_t>(right - left),
                   nextWidth = static_cast<std::int64_t>(next.right - next.left);
        std::array<juce::Range<int>, AnimatedExtent::curves + 1> joined{};
        std::int64_t extra = 0, saved = costPerArea * static_cast<std::int64_t>(count);
        for (size_t i = 0; i < count; ++i)
        {
            joined[i] = spans[i].getUnionWith(next.spans[i]);
            if (i > 0 && joined[i].getStart() <= joined[i - 1].getEnd())
                return false;
            extra += joined[i].getLength() * (width + nextWidth) - spans[i].getLength() * width -
                     next.spans[i].getLength() * nextWidth;
            saved += costPerRow * std::min(spans[i].getLength(), next.spans[i].getLength());
        }
        if (extra > saved)
            return false;
        spans = joined;
        right = next.right;
        return true;
    }
};

// Marks the repaints asked for meanwhile as a frame's, for the editor's picture cache.
struct FramingRepaints
{
    GrainedFrameCache* cache;

    explicit FramingRepaints(GrainedFrameCache* editorCache)
        : cache(editorCache)
    {
        if (cache != nullptr)
            cache->setFraming(true);
    }
    ~FramingRepaints()
    {
        if (cache != nullptr)
            cache->setFraming(false);
    }
    FramingRepaints(const FramingRepaints&) = delete;
    FramingRepaints& operator=(const FramingRepaints&) = delete;
};
} // namespace

void DetectorEqDisplay::ChangedRows::add(size_t strip, int left, int right, juce::Range<int> rows)
{
    if (rows.isEmpty())
        return;
    auto& b = strips[strip];
    b.left = left;
    b.right = right;
    // The spans stay apart: one that meets the new rows is taken out and joined into them.
    for (size_t i = 0; i < b.count;)
        if (b.spans[i].getStart() <= rows.getEnd() && rows.getStart() <= b.spans[i].getEnd())
        {
            rows = rows.getUnionWith(b.spans[i]);
            b.spans[i] = b.spans[--b.count];
            i = 0;
        }
        else
            ++i;
    if (b.count == b.spans.size())
    {
        const auto gap = [&](juce::Range<int> span)
        { return std::max(span.getStart() - rows.getEnd(), rows.getStart() - span.getEnd()); };
        const auto nearest =
            std::min_element(b.spans.begin(), b.spans.end(), [&](auto x, auto y) { return gap(x) < gap(y); });
        rows = rows.getUnionWith(*nearest);
        *nearest = b.spans[--b.count];
        // The joined rows may now reach others; the band then holds fewer spans, so this ends.
        return add(strip, left, right, rows);
    }
    b.spans[b.count++] = rows;
}

void DetectorEqDisplay::ChangedRows::clear()
{
    for (auto& strip : strips)
        strip.count = 0;
    everything = false;
}

// Each band of columns repaints the rows its curves crossed or cross now, and all between; bands
// whose rows are alike are repainted together. The size is among the still parts, so both extents
// divide the same width.
void DetectorEqDisplay::repaintMoved(const AnimatedExtent& before, const AnimatedExtent& now)
{
    const auto rows = animatedRows();
    if (before.levelsShown != now.levelsShown)
    {
        changedRows.everything = true;
        repaintArea(rows);
        return;
    }
    // The labels' tint follows the deepest reduction.
    const auto labels = before.maxReductionDb != now.maxReductionDb
                            ? GraphPainter::levelLabelsArea(geometry())
                            : juce::Rectangle<int>();
    const FramingRepaints framing(editorCache());
    const auto repaintStretch = [&](const ColumnSpans& stretch)
    {
        for (size_t i = 0; i < stretch.count; ++i)
            repaintArea(juce::Rectangle<int>(stretch.left, stretch.spans[i].getStart(),
                                             stretch.right - stretch.left, stretch.spans[i].getLength())
                            .getIntersection(rows));
    };
    ColumnSpans stretch;
    for (int band = 0; band < AnimatedExtent::bands; ++band)
    {
        // Neighbouring bands meet without overlapping; each curve reaches past its band's edges.
        const auto next = ColumnSpans::of(
            juce::roundToInt(now.bandLeft(band)), juce::roundToInt(now.bandLeft(band + 1)), labels,
            before.rows[static_cast<size_t>(band)], now.rows[static_cast<size_t>(band)]);
        if (band == 0 || !stretch.take(next, ColumnSpans::areaCost, 0))
        {
            repaintStretch(stretch);
            stretch = next;
        }
    }
    repaintStretch(stretch);
    noteChangedRows(before, now, labels);
}

// Inside the areas asked for, only the strips' rows can change.
void DetectorEqDisplay::noteChangedRows(const AnimatedExtent& before, const AnimatedExtent& now,
                                        juce::Rectangle<int> labels)
{
    const auto rows = animatedRows().getVerticalRange();
    // Each strip of a stretch takes the stretch's rows, so that the display composes them as one
    // piece.
    const auto noteStretch = [&](const ColumnSpans& stretch)
    {
        for (int strip = stretch.left / AnimatedExtent::stripWidth;
             strip * AnimatedExtent::stripWidth < stretch.right; ++strip)
            for (size_t i = 0; i < stretch.count; ++i)
                changedRows.add(static_cast<size_t>(strip), strip * AnimatedExtent::stripWidth,
                                std::min((strip + 1) * AnimatedExtent::stripWidth, stretch.right),
                                stretch.spans[i].getIntersectionWith(rows));
    };
    ColumnSpans stretch;
    const int strips = std::min((now.width + AnimatedExtent::stripWidth - 1) / AnimatedExtent::stripWidth,
                                AnimatedExtent::strips);
    for (int strip = 0; strip < strips; ++strip)
    {
        const int left = strip * AnimatedExtent::stripWidth;
        const auto next = ColumnSpans::of(left, std::min(left + AnimatedExtent::stripWidth, now.width),
                                          labels, before.stripRows[static_cast<size_t>(strip)],
                                          now.stripRows[static_cast<size_t>(strip)]);
        if (strip == 0 || !stretch.take(next, 0, ColumnSpans::rowPieceCost))
        {
            noteStretch(stretch);
            stretch = next;
        }
    }
    noteStretch(stretch);
}

// An area that waits to be painted already, inside one of the areas asked for, is not asked for
// again (the list's own test of that allocates).
void DetectorEqDisplay::repaintArea(juce::Rectangle<int> area)
{
    if (area.isEmpty() || std::any_of(pendingArea.begin(), pendingArea.end(),
                                      [area](const auto& pending) { return pending.contains(area); }))
        return;
    // A display that is not painted for long gathers no more than a few areas' worth.
    constexpr int mostAreasKept = 4 * AnimatedExtent::bands * AnimatedExtent::curves;
    pendingArea.add(area);
    if (pendingArea.getNumRectangles() > mostAreasKept)
    {
        const auto bounds = pendingArea.getBounds();
        pendingArea.clear();
        pendingArea.add(bounds);
    }
    repaint(area);
}

DetectorEqDisplay::StillParts DetectorEqDisplay::stillParts() const
{
    StillParts still;
    still.width = getWidth();
    still.height = getHeight();
    still.parameters = geometry().parameters();
    still.sampleRate = processor.getSampleRate();
    still.readoutAlphas = {animation.highPassReadoutAlpha, animation.lowPassReadoutAlpha,
                           animation.bellFreqAlpha, animation.bellGainAlpha, animation.bellQAlpha};
    still.noSidechainWarning = animation.noSidechainWarning;
    still.curvesVisible = curvesVisible;
    still.active = isActive;
    still.linkFilters = linkFilters;
    still.hoverHandle = hoverHandle;
    still.dragHandle = dragHandle;
    still.hoverReadout = hoverReadout;
    still.editingReadout = editingReadout;
    still.editingBellField = editingBellField;
    if (editingReadout != 0 || editingBellField != 0)
        still.typedText = valueEditor.getText();
    return still;
}

bool DetectorEqDisplay::StillParts::operator==(const StillParts& other) const noexcept
{
    const auto fields = [](const StillParts& p)
    {
        return std::tie(p.width, p.height, p.parameters, p.sampleRate, p.readoutAlphas, p.noSidechainWarning,
                        p.curvesVisible, p.active, p.linkFilters, p.hoverHandle, p.dragHandle, p.hoverReadout,
                        p.editingReadout, p.editingBellField, p.typedText);
    };
    return fields(*this) == fields(other);
}

// The level labels sit up to 13 s above their lines and the strokes reach a few pixels beyond the
// curves; below the plot's bottom nothing animated is drawn.
juce::Rectangle<int> DetectorEqDisplay::animatedRows() const
{
    const auto graph = geometry();
    const float margin = 16.0f * graph.s();
    const int top = static_cast<int>(std::floor(graph.levelToY(0.0) - margin));
    const int bottom = static_cast<int>(std::ceil(graph.plotBottom() + margin / 8.0f));
    return juce::Rectangle<int>(0, top, getWidth(), bottom - top).getIntersection(getLocalBounds());
}

DisplayAnimation::TickInput DetectorEqDisplay::tickInput() const
{
    DisplayAnimation::TickInput input;
    input.nowMs = juce::Time::getMillisecondCounterHiRes();
    input.externalSidechain = isOn(parameterValue(extSc, 0.0));
    input.linkState = isOn(parameterValue(linkMode, 0.0)) ? 1 : 0;

    const bool bellTouched = dragHandle == GraphHandle::bell || hoverHandle == GraphHandle::bell;
    bool inBox[3] = {false, false, false};
    if (curvesVisible)
    {
        const auto boxes = geometry().bellReadoutBoxes();
        const juce::Point<float> mouse = getMouseXYRelative().toFloat();
        for (size_t i = 0; i < boxes.size(); ++i)
            inBox[i] = boxes[i].contains(mouse);
    }
    input.highPassReadoutWanted = dragHandle == GraphHandle::highPass ||
                                  (linkedDrag && dragHandle == GraphHandle::lowPass) || hoverReadout == 1 ||
                                  editingReadout == 1;
    input.lowPassReadoutWanted = dragHandle == GraphHandle::lowPass ||
                                 (linkedDrag && dragHandle == GraphHandle::highPass) || hoverReadout == 2 ||
                                 editingReadout == 2;
    input.bellFreqWanted = bellTouched || editingBellField == 1 || inBox[0];
    input.bellGainWanted = bellTouched || editingBellField == 2 || inBox[1];
    input.bellQWanted = bellTouched || editingBellField == 3 || inBox[2];
    return input;
}

void DetectorEqDisplay::drawnLevels(DisplayAnimation::DrawnLevels& out) const
{
    animation.drawnLevels(juce::Time::getMillisecondCounterHiRes(), out);
}

// ---- Geometry ----

// A parameter's real value: its normalised value clamped, converted and snapped to a legal value.
double DetectorEqDisplay::parameterValue(const juce::RangedAudioParameter* parameter, double fallback) const
{
    return parameter != nullptr ? parameter->convertFrom0to1(parameter->getValue()) : fallback;
}

GraphGeometry DetectorEqDisplay::geometry() const
{
    GraphParameters values;
    values.scHpfFreq = parameterValue(scHpfFreq, values.scHpfFreq);
    values.scHpfSlope = juce::roundToInt(parameterValue(scHpfSlope, values.scHpfSlope));
    values.scLpfFreq = parameterValue(scLpfFreq, values.scLpfFreq);
    values.scLpfSlope = juce::roundToInt(parameterValue(scLpfSlope, values.scLpfSlope));
    values.scBellFreq = parameterValue(scBellFreq, values.scBellFreq);
    values.scBellGain = parameterValue(scBellGain, values.scBellGain);
    values.scBellQ = parameterValue(scBellQ, values.scBellQ);
    values.threshold = parameterValue(threshold, values.threshold);
    values.tilt = parameterValue(tilt, values.tilt);
    return GraphGeometry(getWidth(), getHeight(), values);
}

GraphHandle DetectorEqDisplay::handleAt(juce::Point<float> point) const
{
    return geometry().handleAt(point, curvesVisible);
}

void DetectorEqDisplay::setCurvesVisible(bool visible)
{
    if (visible == curvesVisible)
        return;
    curvesVisible = visible;
    if (onCurvesVisibleChanged)
        onCurvesVisibleChanged();
    repaint();
}

// ---- Input ----

void DetectorEqDisplay::mouseMove(const juce::MouseEvent& event)
{
    if (!isActive)
    {
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
        return;
    }
    const auto graph = geometry();
    const int readout = GraphInteraction::readoutAt(graph, event.position);
    const auto handle = graph.handleAt(event.position, curvesVisible);
    if (GraphInteraction::isFilter(handle))
        lastFilterHandle = handle;
    if (handle == hoverHandle && readout == hoverReadout)
        return;
    hoverHandle = handle;
    hoverReadout = readout;
    setMouseCursor(GraphInteraction::cursorFor(handle, readout));
    repaint();
}

void DetectorEqDisplay::mouseExit(const juce::MouseEvent&)
{
    if (hoverHandle == GraphHandle::none && hoverReadout == 0)
        return;
    hoverHandle = GraphHandle::none;
    hoverReadout = 0;
    setMouseCursor(juce::MouseCursor());
    repaint();
}

// A click anywhere on a paused display resumes it, and does nothing else. While a readout is typed a
// click only commits it.
void DetectorEqDisplay::mouseDown(const juce::MouseEvent& event)
{
    if (!isActive)
    {
        makeActiveDisplay(this);
        return;
    }
    if (editingReadout != 0)
    {
        commitValueEditor();
        return;
    }
    if (event.mods.isPopupMenu())
    {
        showContextMenu(handleAt(event.position));
        return;
    }
    if (openTypingAt(event.position))
        return;
    const auto handle = handleAt(event.position);
    if (handle != GraphHandle::none && event.getNumberOfClicks() < 2)
        startDrag(handle, event.position);
}

void DetectorEqDisplay::mouseDrag(const juce::MouseEvent& event)
{
    if (dragHandle == GraphHandle::none)
        return;
    const bool fine = event.mods.isShiftDown();
    if (dragHandle == GraphHandle::threshold)
        dragThreshold(event.position, fine);
    else if (dragHandle == GraphHandle::bell)
        dragBell(event.position, event.mods);
    else if (linkedDrag)
        dragLinkedFilters(event.position, fine);
    else
        dragFilter(event.position, fine);
    repaint();
}

void DetectorEqDisplay::mouseUp(const juce::MouseEvent&)
{
    if (dragHandle == GraphHandle::none)
        return;
    endDrag();
    repaint();
}

void DetectorEqDisplay::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (isActive)
        resetByDoubleClick(handleAt(event.position));
}

// A paused display, a display being typed into, or a wheel away from every handle leaves the wheel
// to the parent or the host.
void DetectorEqDisplay::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    const auto handle = isActive && editingReadout == 0 ? handleAt(event.position) : GraphHandle::none;
    if (!applyWheel(handle, GraphInteraction::wheelSteps(wheel), event.mods.isShiftDown()))
        juce::Component::mouseWheelMove(event, wheel);
}

// Up and Down nudge the threshold, Left and Right the filter last hovered. A paused display ignores
// every key, so that the host receives them.
bool DetectorEqDisplay::keyPressed(const juce::KeyPress& key)
{
    if (!isActive)
        return false;
    const auto& steps = GraphInteraction::stepSizes(key.getModifiers().isShiftDown());
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
        nudgeThreshold(code == juce::KeyPress::upKey ? steps.thresholdDb : -steps.thresholdDb);
    else if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
        nudgeFilter(lastFilterHandle,
                    code == juce::KeyPress::rightKey ? steps.filterOctaves : -steps.filterOctaves);
    else
        return false;
    repaint();
    return true;
}

void DetectorEqDisplay::resized()
{
    commitValueEditor();
}

juce::String DetectorEqDisplay::getTooltip()
{
    return tooltipAt(getMouseXYRelative().toFloat());
}

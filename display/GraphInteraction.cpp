/*
 * Turns pointer positions, drag distances and wheel movement into hit results, hover text and new
 * parameter values, keeping no state between calls. Readout boxes take precedence over handles for
 * both the cursor and the tooltip. Some drag functions work from the latest movement, so the
 * caller must carry the running value and the last position; others need just the drag's start or
 * the mouse position. Gains and thresholds change by adding decibels, frequencies and Q by
 * multiplying.
 */
#include "display/GraphInteraction.h"

#include <algorithm>
#include <cmath>

namespace GraphInteraction
{
namespace
{
constexpr double fineThresholdShare = 0.2; // of the mouse's level movement
constexpr double fineShare = 0.25;         // of the mouse's movement, elsewhere
constexpr float pixelsPerQDoubling = 90.0f;
} // namespace

int readoutAt(const GraphGeometry& geometry, juce::Point<float> point)
{
    // Where boxes overlap, the lowest kind wins.
    for (int kind = 1; kind <= 3; ++kind)
        if (geometry.readoutBox(kind).contains(point))
            return kind;
    return 0;
}

juce::MouseCursor::StandardCursorType cursorFor(GraphHandle handle, int readout)
{
    if (readout != 0)
        return juce::MouseCursor::PointingHandCursor;
    switch (handle)
    {
        case GraphHandle::highPass:
        case GraphHandle::lowPass:
            return juce::MouseCursor::LeftRightResizeCursor;
        case GraphHandle::threshold:
            return juce::MouseCursor::UpDownResizeCursor;
        case GraphHandle::bell:
            return juce::MouseCursor::UpDownLeftRightResizeCursor;
        case GraphHandle::none:
            break;
    }
    return juce::MouseCursor::NormalCursor;
}

juce::String tooltipAt(const GraphGeometry& geometry, juce::Point<float> point, bool curvesVisible)
{
    const int readout = readoutAt(geometry, point);
    if (readout == 3)
        return "Threshold readout - click to type a value";
    if (readout != 0)
        return "Filter readout - click to type a frequency";
    switch (geometry.handleAt(point, curvesVisible))
    {
        case GraphHandle::highPass:
            return "Detector high-pass - drag or scroll (Shift = fine), Left/Right keys nudge, double-click "
                   "= off, "
                   "right-click for slope + link";
        case GraphHandle::lowPass:
            return "Detector low-pass - drag or scroll (Shift = fine), Left/Right keys nudge, double-click = "
                   "off, "
                   "right-click for slope + link";
        case GraphHandle::threshold:
            return "Threshold - drag or scroll to set (Shift = fine), Up/Down keys nudge, double-click = 0 "
                   "dB, "
                   "right-click for tilt + gain-reduction character";
        case GraphHandle::bell:
            return "Bias bell (modulator) - drag = frequency + amount, Alt+Shift = Q, scroll = amount, "
                   "double-click resets Q then frequency then amount";
        case GraphHandle::none:
            break;
    }
    return {};
}

double constrainFilterFrequency(GraphHandle filter, double frequency, const GraphParameters& values)
{
    // The axis limit comes first, then the other filter's frequency: a high-pass asked for 500 Hz
    // with the low-pass at 300 Hz stays at 300.
    const double f = juce::jlimit(GraphGeometry::lowestHz, GraphGeometry::highestHz, frequency);
    if (filter == GraphHandle::highPass)
        return std::min(f, values.scLpfFreq);
    if (filter == GraphHandle::lowPass)
        return std::max(f, values.scHpfFreq);
    return f;
}

double thresholdThroughMouse(const GraphGeometry& geometry, juce::Point<float> mouse)
{
    const double frequency =
        juce::jlimit(GraphGeometry::lowestHz, GraphGeometry::highestHz, geometry.xToFrequency(mouse.x));
    // Subtracting the untilted threshold leaves the tilt's share at this frequency. At -3 dB per
    // octave and 2 kHz that is -3 dB, so a mouse at -20 dB gives a threshold of -17 dB.
    const double tiltAtMouse = geometry.thresholdAt(frequency) - geometry.parameters().threshold;
    return geometry.yToLevel(mouse.y) - tiltAtMouse;
}

double fineThreshold(const GraphGeometry& geometry, double running, float y, float lastY)
{
    return running + (geometry.yToLevel(y) - geometry.yToLevel(lastY)) * fineThresholdShare;
}

double fineBellGain(const GraphGeometry& geometry, double running, float y, float lastY)
{
    return running + (geometry.yToResponse(y) - geometry.yToResponse(lastY)) * fineShare;
}

double bellQ(double startQ, float deltaYFromStart)
{
    // Screen y grows downward, hence the negative divisor: from Q 1, a delta of +180 px gives
    // exp2(-2) = 0.25.
    return startQ * std::exp2(deltaYFromStart / -pixelsPerQDoubling);
}

double quarterRatio(const GraphGeometry& geometry, float x, float lastX)
{
    // A power of a ratio scales its octaves: 400 to 1600 Hz is a ratio of 4, and 4^0.25 = 1.41 is
    // half an octave instead of two. The floor of 1 Hz keeps the divisor above zero.
    return std::pow(geometry.xToFrequency(x) / std::max(geometry.xToFrequency(lastX), 1.0), fineShare);
}

double linkedRatio(const GraphGeometry& geometry, float x, double grabbedStart, bool fine)
{
    const double ratio = geometry.xToFrequency(x) / std::max(grabbedStart, 1.0);
    return fine ? std::pow(ratio, fineShare) : ratio;
}

double wheelSteps(const juce::MouseWheelDetails& wheel)
{
    const double delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    const double direction = delta > 0.0 ? 1.0 : -1.0;
    // A small delta of 0.1 would be 0.3 steps and is raised to 1, while 0.5 gives 1.5.
    return direction * std::max(3.0 * std::abs(delta), 1.0);
}
} // namespace GraphInteraction

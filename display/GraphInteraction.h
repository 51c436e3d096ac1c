#pragma once

#include "display/GraphGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The arithmetic of editing the graph with the mouse, the wheel and the keys: where the mouse is,
// what it shows there, and the value each drag step, wheel notch or key press asks for. Pure
// functions of the geometry and the input; the display keeps the drag's state and writes the values,
// clamped to their parameters' ranges.
namespace GraphInteraction
{
// How far one wheel notch or arrow key moves a value, coarse or with Shift held.
struct StepSizes
{
    double thresholdDb;
    double filterOctaves;
    double bellGainDb;
};
inline constexpr StepSizes coarseSteps{0.5, 0.1, 1.0};
inline constexpr StepSizes fineSteps{0.1, 0.02, 0.2};

inline const StepSizes& stepSizes(bool fine)
{
    return fine ? fineSteps : coarseSteps;
}

inline bool isFilter(GraphHandle handle)
{
    return handle == GraphHandle::highPass || handle == GraphHandle::lowPass;
}

// The readout box under a point, even while its text is invisible: 1 high-pass, 2 low-pass,
// 3 threshold, 0 none.
int readoutAt(const GraphGeometry& geometry, juce::Point<float> point);
// The cursor over a readout box or a handle.
juce::MouseCursor::StandardCursorType cursorFor(GraphHandle handle, int readout);
// The hover help at a point; empty where there is nothing to explain.
juce::String tooltipAt(const GraphGeometry& geometry, juce::Point<float> point, bool curvesVisible);

// A filter frequency kept on the axis and on its side of the other filter, so that the two handles
// can touch but not cross.
double constrainFilterFrequency(GraphHandle filter, double frequency, const GraphParameters& values);

// The threshold whose tilted line passes through the mouse.
double thresholdThroughMouse(const GraphGeometry& geometry, juce::Point<float> mouse);
// A fine threshold drag: the running value moved by a fifth of the mouse's vertical movement from
// lastY to y on the level scale.
double fineThreshold(const GraphGeometry& geometry, double running, float y, float lastY);
// A fine bell drag's gain: a quarter of the mouse's vertical movement on the response scale.
double fineBellGain(const GraphGeometry& geometry, double running, float y, float lastY);
// The bell's Q mode: 90 px up doubles the Q the mode started with, 90 px down halves it.
double bellQ(double startQ, float deltaYFromStart);

// The frequency ratio for a quarter of the mouse's horizontal movement in octaves.
double quarterRatio(const GraphGeometry& geometry, float x, float lastX);
// A linked filter drag: the ratio that takes the grabbed filter from its start to the mouse, a
// quarter of it in octaves when fine.
double linkedRatio(const GraphGeometry& geometry, float x, double grabbedStart, bool fine);

// The wheel's movement in steps: its sign (a zero delta counts as down) times at least one step, or
// three steps per unit of delta.
double wheelSteps(const juce::MouseWheelDetails& wheel);
} // namespace GraphInteraction

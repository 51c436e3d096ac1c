#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The graph's right-click menus, one per kind of handle, with the item ids their result handler
// acts on.
namespace GraphMenus
{
// The filter handle menu: its slope (ids slope12 + index), typing its frequency, the curves, the
// filter link and its reset.
enum FilterItem
{
    filterReset = 1,
    filterShowCurves = 2,
    filterLink = 3,
    filterEditFrequency = 4,
    slope12 = 100,
    slope48 = 103
};

// The threshold menu: its tilt and its reset.
enum ThresholdItem
{
    thresholdReset = 1,
    flatTilt = 200,
    pinkTilt = 201
};

// The bell menu: typing each of its values, the curves and its reset.
enum BellItem
{
    bellEditFrequency = 1,
    bellEditGain = 2,
    bellEditQ = 3,
    bellReset = 13,
    bellShowCurves = 20
};

// The tilts the threshold menu offers, in dB per octave, and how near the tilt must be to one of
// them for it to show ticked.
inline constexpr double flatTiltDb = 0.0;
inline constexpr double pinkTiltDb = -3.0;
inline constexpr double tiltTickTolerance = 0.26;

// slopeIndex 0...3 for 12...48 dB/oct.
juce::PopupMenu filterMenu(int slopeIndex, bool curvesVisible, bool linkFilters);
juce::PopupMenu thresholdMenu(double tilt);
juce::PopupMenu bellMenu(bool curvesVisible);
} // namespace GraphMenus

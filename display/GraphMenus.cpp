/*
 * Builds the graph's popup menus afresh from the state passed in, which decides the ticks. The
 * same id means different things in different menus (1 is a reset in two of them and a frequency
 * edit in the third), so a result must be read against the menu that produced it.
 */
#include "display/GraphMenus.h"

#include "editor/controls/LinkFiltersMenuItem.h"

#include <cmath>

namespace GraphMenus
{
namespace
{
juce::String slopeText(int index)
{
    return juce::String(12 * (index + 1)) + " dB/oct";
}

bool tiltIs(double tilt, double target)
{
    // A tilt of -2.8 ticks the pink item, while -1.5 is near neither target and ticks none.
    return std::abs(tilt - target) < tiltTickTolerance;
}
} // namespace

juce::PopupMenu filterMenu(int slopeIndex, bool curvesVisible, bool linkFilters)
{
    juce::PopupMenu menu;
    // Relies on the slope ids being consecutive: id 102 is index 2, labelled 36 dB/oct.
    for (int id = slope12; id <= slope48; ++id)
        menu.addItem(id, slopeText(id - slope12), true, id - slope12 == slopeIndex);
    menu.addSeparator();
    menu.addItem(filterEditFrequency, "Edit Frequency...");
    menu.addSeparator();
    menu.addItem(filterShowCurves, "Show Curves", true, curvesVisible);
    LinkFiltersMenuItem::addTo(menu, filterLink, linkFilters);
    menu.addSeparator();
    menu.addItem(filterReset, "Reset");
    return menu;
}

juce::PopupMenu thresholdMenu(double tilt)
{
    juce::PopupMenu menu;
    menu.addItem(flatTilt, "Flat", true, tiltIs(tilt, flatTiltDb));
    menu.addItem(pinkTilt, "Pink Tilt", true, tiltIs(tilt, pinkTiltDb));
    menu.addSeparator();
    menu.addItem(thresholdReset, "Reset Threshold");
    return menu;
}

juce::PopupMenu bellMenu(bool curvesVisible)
{
    juce::PopupMenu menu;
    menu.addItem(bellEditFrequency, "Edit Frequency...");
    menu.addItem(bellEditGain, "Edit Gain...");
    menu.addItem(bellEditQ, "Edit Q...");
    menu.addSeparator();
    menu.addItem(bellShowCurves, "Show Curves", true, curvesVisible);
    menu.addSeparator();
    menu.addItem(bellReset, "Reset Bell");
    return menu;
}
} // namespace GraphMenus

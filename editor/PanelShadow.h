#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The picture of juce::DropShadow::drawForPath, pixel for pixel: the path filled into a single-channel
// image, blurred by twice the radius of three-tap passes along the rows and then down the columns,
// and drawn in the shadow's colour. The passes down the columns here run a whole row at a time; the
// framework walks each column on its own, which keeps nothing in the cache and made the first paint
// of a large floating panel cost tens of milliseconds.
void drawShadowForPath(juce::Graphics& g, const juce::Path& path, const juce::DropShadow& shadow);

#pragma once

#include "tests/window/XWindowCapture.h"

#include <juce_graphics/juce_graphics.h>

// Checks on screenshots of real windows, by what a person would look for in them.
namespace screenshots
{
using Screenshot = XWindowCapture::Pixels;

// Where the pixels within tolerance of a colour (on each of red, green and blue) lie.
struct ColourRegion
{
    int pixelCount = 0;
    juce::Rectangle<int> bounds; // the smallest rectangle holding them all
    double meanY = 0.0;

    bool isPresent() const { return pixelCount > 0; }
};

ColourRegion findColour(const Screenshot& shot, juce::Colour colour, int tolerance);

// Where the pixels lie that show `colour` drawn over `background` with at least `minimumMix` of
// coverage, as the pixels of a thin antialiased line that straddles two rows do. The colour must be
// redder than the background.
ColourRegion findBlend(const Screenshot& shot, juce::Colour colour, juce::Colour background, float minimumMix,
                       int tolerance);

// The part of the screenshot inside `area` (clipped to it), with coordinates relative to the area.
Screenshot cropped(const Screenshot& shot, juce::Rectangle<int> area);

// The share of the screenshot's pixels that are within tolerance of the colour, 0 to 1.
double coverage(const Screenshot& shot, juce::Colour colour, int tolerance);

// The share of pixels that differ between two screenshots by more than `tolerance` on red, green or
// blue, 0 to 1; 1 when their sizes differ.
double differingPixels(const Screenshot& a, const Screenshot& b, int tolerance = 0);

// Writes the screenshot as a PNG so that a person can look at it; false if it could not be written.
bool savePng(const Screenshot& shot, const juce::File& file);
} // namespace screenshots

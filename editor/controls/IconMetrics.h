#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Sizes for icons that sit in a row of strip text: measured on the strip font (height scale × 10.5)
// so that an icon lines up with the text beside it.
struct IconMetrics
{
    float ascent = 0.0f;
    float height = 0.0f;
    float capHeight = 0.0f; // height of "?" above the baseline, at least 4
    float baselineY = 0.0f; // where a vertically centred line of the text has its baseline

    static IconMetrics forButton(float scale, int componentHeight);
};

// The backdrop behind the history and curve icons: white at 0.2 while pressed, 0.05 while hovered.
void drawHoverBackdrop(juce::Graphics& g, juce::Rectangle<float> bounds, bool highlighted, bool down);

#pragma once

#include "editor/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Drawing pieces shared by the look-and-feels, the controls, the panels and the preset bar.

// Height of the strip text (the bottom switches, the preset bar, the icon rows) at scale 1.
inline constexpr float stripTextHeight = 10.5f;

// Names of the component properties that carry drawing hints from a control to its look-and-feel.
inline constexpr const char* stripFontPxProperty = "stripFontPx";
inline constexpr const char* bipolarKnobProperty = "bipolarKnob";

// The popup menus' corner radius in pixels: 13 × the editor's scale, shared by every open editor
// (the last one laid out wins). Message thread only.
float menuScalePx();
void setMenuScalePx(float px);

// A rounded panel, translucent unless another fill is given, with a 1-pixel outline, drawn on the
// half-pixel grid.
void fillMenuPanel(juce::Graphics& g, juce::Rectangle<int> bounds, float corner,
                   juce::Colour fill = palette::translucentPanelColour());

// "caption: value" on one line, the colon ending at splitX (the area's centre when negative), or
// whichever of the two is not empty centred on its own. A non-positive fontHeight means 0.4 × the
// area's height.
void drawCaptionValue(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& caption,
                      const juce::String& value, juce::Colour captionColour, juce::Colour valueColour,
                      float fontHeight, float splitX);

// The font height drawCaptionValue uses in `area` for the given fontHeight.
float captionFontHeight(juce::Rectangle<int> area, float fontHeight);

// Width of the text's bounding box laid out on one line.
float textWidth(const juce::Font& font, const juce::String& text);

// The context's clip as a list of areas: `areas` cut to the clip when they hold all of it, otherwise
// the clip's bounds. The renderer keeps the clip to itself; this finds it out from what asked to be
// painted.
juce::RectangleList<int> clipAsAreas(const juce::Graphics& g, const juce::RectangleList<int>& areas);

// Draws `image`, one pixel per unit with its top-left corner at the origin, over the areas of
// `region` one by one. The renderer cuts a whole image against a clip of many areas at a cost that
// grows with both; each piece meets only the few areas it overlaps.
void drawImageOver(juce::Graphics& g, const juce::Image& image, const juce::RectangleList<int>& region);

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// Where every child of the editor goes, as a function of the editor's width (the height follows from
// the 16:9 ratio) and of how far the advanced panel is open. Everything is laid out in a 960 x 540
// reference space scaled uniformly to the window.
namespace EditorLayout
{
inline constexpr int referenceWidth = 960;
inline constexpr int referenceHeight = 540;
inline constexpr int minimumWidth = 720, minimumHeight = 405;
inline constexpr int maximumWidth = 2560, maximumHeight = 1440;
inline constexpr int openingWidth = 1440, openingHeight = 810;
inline constexpr double aspectRatio = 16.0 / 9.0;

// The editor's scale factor: its width over the reference width.
float scaleFor(int editorWidth);

// The pixel size of the reference length n at scale s: s × n in single precision, rounded to the
// nearest integer with ties to even.
int px(float s, float n);

// The fixed children: they depend on the editor's size only.
struct Frame
{
    juce::Rectangle<int> resizeCorner, graph, brandTab, badge;
    juce::Rectangle<int> previousPreset, presetName, nextPreset, slotA, slotB;
    juce::Rectangle<int> hoverHelp, curve, redo, undo;
    std::array<juce::Rectangle<int>, 4> bottomStrip; // auto gain, delta, sidechain, detection
};

Frame frame(int width, int height);

// The value cells' text metrics, handed to their look-and-feel.
struct CellMetrics
{
    float fontPx = 0.0f;
    float valueWidth = 0.0f;
    float captionRatio = 0.0f;
};

CellMetrics cellMetrics(float s);

// The control box and the advanced panel, which slide with the advanced panel's openness.
struct Panels
{
    juce::Rectangle<int> knobPanel, controlBoxToggle, advancedToggle, advancedPanel;
    std::array<juce::Rectangle<int>, 3> knobLabels, knobs; // threshold, attack, release
    std::array<juce::Rectangle<int>, 4> cells;             // output, depth, stereo link, mid/side
    float panelMargin = 0.0f;
    float captionFontPx = 0.0f; // the knob captions' font height, also the knobs' strip font
};

Panels panels(int width, float advancedAmount);
} // namespace EditorLayout

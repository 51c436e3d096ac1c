#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <limits>
#include <vector>

// Blends straight into the pixels of an RGB image, for the graph's large translucent areas (the
// shades, the areas under and above the output curve), its hatching and its curves. The framework's
// renderer blends those through its edge tables at several times the cost, which at full-window
// sizes would take most of a frame. Rows and columns are the image's own pixels.
namespace PixelBlend
{
// How strongly row y is blended, 0...1.
using RowOpacity = std::function<float(int y)>;

// Blends every pixel of the rows [top, bottom) toward `colour`.
void blendRows(juce::Image& image, int top, int bottom, juce::Colour colour, const RowOpacity& opacity);

// Blends toward `colour` the pixels of the rows [.., bottom) that lie below an edge: edgeY[x] is the
// edge's height over column x, in pixels; the pixel the edge crosses is blended by the part of it
// below the edge.
void blendBelowEdge(juce::Image& image, const std::vector<float>& edgeY, int bottom, juce::Colour colour,
                    const RowOpacity& opacity);

// Blends toward `colour` the pixels of the rows [.., bottom) between two edges over each column: the
// pixels the edges cross by the part of them between the edges.
void blendBetweenEdges(juce::Image& image, const std::vector<float>& upperY, const std::vector<float>& lowerY,
                       int bottom, juce::Colour colour, const RowOpacity& opacity);

// Blends toward `colour` the pixels of `area` that the stripes x + y = first + k * spacing, for k in
// [0, count), cover: each stripe `width` pixels wide across, rising 45° to the right, and each pixel
// by the part of it a stripe covers.
void blendStripes(juce::Image& image, juce::Rectangle<int> area, float first, float spacing, int count,
                  float width, juce::Colour colour);

// A stroke of a curve that runs left to right (each column crossed by one stretch of it, as every
// curve of the graph), `width` wide with round joints and ends, blended toward `colour` into the
// rows above `bottom`. The points and the width are in units of which `scale` image pixels make
// one. With `segmentOpacity`, each stretch between two neighbouring points has its own opacity,
// which the colour's alpha multiplies. `segments` is storage kept by the caller, so that after the
// first frames a stroke allocates nothing.
struct CurveStroke
{
    float scale = 1.0f;
    float width = 1.0f;
    juce::Colour colour;
    int bottom = std::numeric_limits<int>::max();
    const std::vector<float>* segmentOpacity = nullptr;
};
struct StrokeSegment
{
    juce::Point<float> start, direction; // in the image's pixels
    float length2, across, inverseDx, inverseDy;
    float left, right; // the columns its body reaches
    int samples;       // across each column it crosses
    bool roundStart;   // the joint at its start turns enough to show its round part
};
void strokeCurve(juce::Image& image, const std::vector<juce::Point<float>>& points, const CurveStroke& stroke,
                 std::vector<StrokeSegment>& segments);
} // namespace PixelBlend

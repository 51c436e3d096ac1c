#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

// Blends straight into the pixels of an RGB image, for the graph's large translucent areas (the
// shades, the area under the output curve). The framework's renderer blends those pixel by pixel
// through its edge tables at several times the cost, which at full-window sizes would take most of a
// frame. Rows and columns are the image's own pixels.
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
} // namespace PixelBlend

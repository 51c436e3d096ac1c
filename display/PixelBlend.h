#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <initializer_list>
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

// A shade laid over an image's rows after everything under it: row y blended toward `colour` by
// weights[y] / 256 (rows beyond the weights are left as they are). Blending a pixel toward c and
// then shading it comes, up to rounding, to shading it first and blending it toward c as shaded at
// its row, so an image can be shaded first and take the layers under the shade after, shaded.
struct Shade
{
    juce::Colour colour;
    std::vector<int> weights;

    int weightAt(int y) const noexcept
    {
        return y >= 0 && y < static_cast<int>(weights.size()) ? weights[static_cast<size_t>(y)] : 0;
    }
    // `c` as the shade leaves it over row y, with its alpha kept.
    juce::Colour over(juce::Colour c, int y) const;
};

// Whether the blends can write into the image's pixels.
bool canBlendInto(const juce::Image& image);

// The shade toward `colour` of the rows [0, rows), each by its opacity.
Shade makeShade(juce::Colour colour, int rows, const RowOpacity& opacity);

// Shades the pixels of `area`.
void applyShade(juce::Image& image, juce::Rectangle<int> area, const Shade& shade);

// An area between two edges over the image's pixel columns: upper[x] and lower[x] are their heights
// over column x, in pixels (no lower edge: the area reaches down to `bottom`), and the pixels an edge
// crosses are blended by the part of them inside the area. No row from `bottom` on is blended.
struct EdgeArea
{
    const std::vector<float>* upper = nullptr;
    const std::vector<float>* lower = nullptr;
    int bottom = 0;
    juce::Colour colour;
    RowOpacity opacity;
    const Shade* shade = nullptr; // laid over the image already: the colour is shaded at each row
};

// How each row blends an area, worked out once for all the pieces of a frame that an area is
// blended into: storage kept by the caller, which starts it afresh (`reset`) whenever the areas'
// colours or opacities may have changed, so that after the first frames it allocates nothing.
struct RowBlends
{
    static constexpr int chunkBytes = 48; // the blends' run of sixteen pixels, three bytes each
    struct Row
    {
        bool known = false;
        float opacity = 0.0f;
        int weight = 0;
        juce::uint8 target[chunkBytes];
        juce::uint16 keep = 0;
        juce::uint16 weighted[chunkBytes];
    };
    std::vector<Row> rows; // area after area, each the image's height
    int height = 0;

    void reset(int imageHeight, size_t areas);
};

// Copies the pixels of `region` from `source` into `target`, an image of the same size (or the same
// image), blending the areas one after the other into each row on its way: one pass over the pixels,
// where copying the image and then blending each area would take one pass each. Every pixel comes
// out as a copy of the whole image would leave it. With `rowBlends`, the rows' set-up is taken from
// (and kept in) it.
void copyBlendingAreas(const juce::Image& source, juce::Image& target, juce::Rectangle<int> region,
                       std::initializer_list<EdgeArea> areas, RowBlends* rowBlends = nullptr);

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
    const Shade* shade = nullptr; // laid over the image already: the colour is shaded at each row
    // Only the pixels inside are blended, each as the whole stroke would blend it; with `areas`, only
    // those inside the region and one of the areas.
    juce::Rectangle<int> region{0, 0, std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
    const juce::RectangleList<int>* areas = nullptr;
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

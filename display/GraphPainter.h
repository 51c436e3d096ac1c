#pragma once

#include "display/DisplayAnimation.h"
#include "display/GraphGeometry.h"
#include "display/PixelBlend.h"
#include "editor/EditorLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

// What the graph shows in one frame besides the geometry and the animated values: the interaction
// state that highlights, hides or covers its parts.
struct GraphScene
{
    double sampleRate = 0.0; // the processor's; 48 kHz when not positive
    bool curvesVisible = false;
    bool paused = false; // another display animates: the pause overlay covers this one
    GraphHandle hoverHandle = GraphHandle::none;
    GraphHandle dragHandle = GraphHandle::none;
    bool linkFilters = false;    // one filter handle moves both, so both light up together
    int editingReadout = 0;      // 1 high-pass, 2 low-pass, 3 threshold being typed
    int editingBellField = 0;    // 1 frequency, 2 gain, 3 Q being typed
    juce::String typedThreshold; // the threshold's type-in text while it is typed
};

// Everything one paint of the graph needs.
struct GraphFrame
{
    const GraphGeometry& geometry;
    const DisplayAnimation& animation;
    const DisplayAnimation::DrawnLevels& levels;
    const GraphScene& scene;
    // Names the animation's state and levels: frames with the same nonzero serial, geometry and rate
    // have the same curves, so they are laid out once. 0: not known, laid out every time.
    std::uint64_t levelsSerial = 0;
};

// Where a frame's animated parts lie: the rows that each of its moving curves (the levels' and the
// output's edges, the sidechain's and the reduction's strokes) crosses in each band of columns, and
// what tints the level labels. Pixels that no curve crosses in either of two frames, away from the
// labels, come out the same in both: between and under the edges the areas' colours depend on the
// row alone. So two extents bound what a new frame has to repaint.
struct AnimatedExtent
{
    // Across the graph's width, narrow enough that a steep curve's band holds few rows besides the
    // curve's own; the display repaints neighbouring bands whose rows are alike as one area.
    static constexpr int bands = 128;
    // Finer: strips of a few whole columns, each holding only the rows its curves cross within
    // their reach of it, which bound the pixels inside those areas that can change.
    static constexpr int stripWidth = 8;
    static constexpr int strips = (EditorLayout::maximumWidth + stripWidth - 1) / stripWidth;

    enum Curve
    {
        levelEdge,
        outputEdge,
        sidechain,
        reduction,
        curves
    };
    struct Rows
    {
        float top = std::numeric_limits<float>::max(), bottom = std::numeric_limits<float>::lowest();
        bool empty() const noexcept { return top > bottom; }
    };
    int width = 0; // the graph's, which the bands divide
    std::array<std::array<Rows, curves>, bands> rows{};
    std::array<std::array<Rows, curves>, strips> stripRows{};
    bool levelsShown = false;    // the levels' areas are painted
    float maxReductionDb = 0.0f; // tints the level labels

    // Band `band` holds the columns [bandLeft(band), bandLeft(band + 1)).
    float bandLeft(int band) const noexcept;
    void include(Curve curve, float left, float right, float top, float bottom) noexcept;
    // The stroke of the stretch from a to b, `reach` around it, in the strips it reaches.
    void includeInStrips(Curve curve, juce::Point<float> a, juce::Point<float> b, float reach) noexcept;
};

// Paints the detector graph, layer over layer: background, filter hatching and grid (kept as one
// image while the size and the filter regions stay), the detector curve and bell, the measured levels
// and the output curve, the threshold line, the filter bars, the shades, the scale labels, the filter
// flags, the readouts, the sidechain warning, the gain-reduction curve, the resize grip and, on a
// paused display, the pause overlay. The shades are laid on the kept image, and the layers under
// them are drawn in their colours as the shades leave them, which comes to the same picture.
//
// It keeps the points and paths of the last frame to reuse their storage, so that after the first
// frames a paint allocates little beyond the paths' own growth and the texts.
class GraphPainter
{
public:
    // Keeps room for the animated curves of the widest window, so that laying out a frame of the
    // live display allocates nothing.
    GraphPainter();

    // Paints the frame over the graph's region (its own units); pixels outside it may be left out,
    // so the region has to hold the graphics context's clip.
    void paint(juce::Graphics& g, const GraphFrame& frame, const juce::RectangleList<int>& region);
    // Paints the whole clip.
    void paint(juce::Graphics& g, const GraphFrame& frame);
    // Paints the frame straight into the region's pixels of a picture of the graph at one pixel per
    // unit, leaving every other pixel as it is.
    void paintInto(juce::Image& picture, const GraphFrame& frame, const juce::RectangleList<int>& region);

    // Lays out the frame's animated curves, kept for its paint, and says where they lie.
    const AnimatedExtent& layOut(const GraphFrame& frame);

    // The boxes of the level labels, which the reduction tints.
    static juce::Rectangle<int> levelLabelsArea(const GraphGeometry& geometry);

    // The deepest point of the gain-reduction curve of the last paint, positive dB. The level labels
    // of the same frame are tinted by it.
    float maxReductionDb() const noexcept { return reduction.maxReductionDb; }

    // A level label's colour: the scale's colour, glowing toward pink for labels down to the deepest
    // reduction and fading out over the next 6 dB.
    static juce::Colour levelLabelColour(int db, float maxReductionDb);

    // Drawn with a major grid line: the grid's colour lightened.
    static const juce::Colour majorGridColour;
    // The pause overlay's title: the text colour lightened.
    static const juce::Colour pauseTitleColour;

private:
    void updateBase(const GraphGeometry& geometry, float pixelScale);
    // Paints the frame over the region's pixels of `image`, which is of the base's size; false when
    // the region holds none.
    bool compose(juce::Image& image, const GraphFrame& frame, const juce::RectangleList<int>& region,
                 float pixelScale);
    void layOutLevels(const GraphFrame& frame);
    void layOutSidechainLevel(const GraphFrame& frame);
    void measureExtent(const GraphFrame& frame);
    void sampleLevelEdges(float pixelScale);
    void composeFrame(const juce::Image& source, bool withLevels, const GraphGeometry& geometry,
                      float pixelScale, juce::Rectangle<int> pixels);
    void paintDetectorCurve(const GraphFrame& frame, float pixelScale);
    void paintBell(juce::Graphics& g, const GraphFrame& frame);
    void paintLevelStrokes(const GraphFrame& frame, float pixelScale);
    void sampleColumns(const std::vector<juce::Point<float>>& curve, float pixelScale,
                       std::vector<float>& out) const;
    void paintSidechainLevel(const GraphFrame& frame, float pixelScale);
    void paintThresholdLine(juce::Graphics& g, const GraphFrame& frame);
    void paintFilterBars(juce::Graphics& g, const GraphFrame& frame);
    void paintFilterFlags(juce::Graphics& g, const GraphFrame& frame);
    void paintFilterReadouts(juce::Graphics& g, const GraphFrame& frame);
    void paintThresholdReadout(juce::Graphics& g, const GraphFrame& frame);
    void strokeOnFrame(const std::vector<juce::Point<float>>& curve, PixelBlend::CurveStroke stroke);
    void paintReductionCurve(const GraphGeometry& geometry, float pixelScale);

    // What the animated curves were last laid out for.
    struct LayoutKey
    {
        std::uint64_t levelsSerial = 0;
        int width = 0, height = 0;
        double sampleRate = 0.0;
        GraphParameters parameters;
        bool operator==(const LayoutKey& other) const noexcept;
    };
    LayoutKey layoutKey;
    AnimatedExtent extent;
    bool levelsLaidOut = false;
    // The image being painted and its pixels being painted, as areas and their bounds: strokes and
    // blends stay inside the areas.
    juce::Image* canvas = nullptr;
    const juce::RectangleList<int>* paintedAreas = nullptr;
    juce::Rectangle<int> paintedPixels;

    // The background, hatching and grid as they were last painted, and the frame painted for a
    // graphics context, both in the device's pixels.
    struct BaseKey
    {
        int width = 0, height = 0;
        float pixelScale = 0.0f;
        juce::Rectangle<int> highPassHatch, lowPassHatch;
    };
    void paintBase(const GraphGeometry& geometry, const BaseKey& key, juce::Rectangle<int> area);
    juce::Image base, frameImage;
    BaseKey baseKey;
    // The shades of the top and the bottom, laid on the base: everything drawn under them is drawn
    // in its colour as they leave it.
    PixelBlend::Shade shade;
    // The two levels' areas' rows, set up once a frame for all the pieces they are blended into.
    static constexpr size_t levelAreas = 2;
    PixelBlend::RowBlends rowBlends;

    // What the detector's response curve was last computed for.
    struct ResponseKey
    {
        int width = 0, height = 0;
        double sampleRate = 0.0;
        GraphParameters parameters;
        bool operator==(const ResponseKey& other) const noexcept;
    };
    ResponseKey responseKey;
    std::vector<juce::Point<float>> responsePoints;

    std::vector<juce::Point<float>> points, polyline, outputPoints;
    std::vector<PixelBlend::StrokeSegment> strokeSegments;
    std::vector<GraphGeometry::Cubic> cubics, sidechainCubics;
    GraphGeometry::ReductionCurve reduction;
    std::vector<float> outputEdgeY, levelEdgeY; // the curves' heights over each pixel column
    std::vector<float> chainOpacity;            // per stretch of the reduction curve being stroked
    juce::Path path, strokePath;
};

#include "display/GraphPainter.h"

#include "display/GraphTexts.h"
#include "display/PixelBlend.h"
#include "editor/EditorLayout.h"
#include "editor/Palette.h"
#include "editor/lookandfeel/SharedDrawing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace
{
using Point = juce::Point<float>;
using palette::amberColour;
using palette::blueColour;
using palette::deepColour;
using palette::greenColour;
using palette::pinkColour;
using palette::scaleTextColour;

constexpr juce::uint8 hatchFillAlpha = 13, hatchStripeAlpha = 26, minorGridAlpha = 97;
constexpr juce::uint8 detectorCurveAlpha = 229, restingBellAlpha = 178;
constexpr juce::uint8 outputAreaTopAlpha = 82, outputAreaBottomAlpha = 5, reductionBandAlpha = 28;
constexpr juce::uint8 outputCurveAlpha = 140, sidechainOutlineAlpha = 140, sidechainLevelAlpha = 242;
constexpr juce::uint8 inactiveFilterAlpha = 77, warningAlpha = 140, pauseShadeAlpha = 133;
constexpr juce::uint8 resumeTextAlpha = 230;
constexpr float inactiveFilterOpacity = 0.3f, highlightedInactiveFlagOpacity = 0.95f;
constexpr float stackedFlagOpacity = 0.35f; // the lower of two flags parked at the same edge
constexpr float visibleReadout = 0.02f;
constexpr float reductionOpacity = 0.92f;
constexpr float hatchSpacing = 9.0f;                                                      // × s
constexpr float topShadeEnd = 132.0f, bottomShadeStart = 402.0f, bottomShadeEnd = 506.0f; // × s
constexpr float outputAreaTop = 84.0f; // × s: where the area under the output curve is most opaque
constexpr float dashes[] = {7.0f, 5.0f};

constexpr int levelLabelsDb[] = {-6, -12, -18, -24, -30, -36, -42, -48};
constexpr int frequencyLabelsHz[] = {30, 50, 100, 200, 500, 1000, 2000, 5000, 10000};

constexpr float curveWidth = 1.6f, outputCurveWidth = 1.1f;
constexpr float sidechainOutlineWidth = 3.4f, sidechainLevelWidth = 1.9f;
constexpr float flatness = 0.2f; // image pixels a flattened cubic may stray from the true one
constexpr int maxPiecesPerCubic = 64;

juce::Font graphFont(float height, bool bold)
{
    return juce::Font(height, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Colour highlightedIf(juce::Colour colour, bool highlight)
{
    return highlight ? palette::highlighted(colour) : colour;
}

// The last row of image pixels above the bottom of the plot, where the levels are cut off.
int plotBottomPixel(const GraphGeometry& geometry, float pixelScale)
{
    return juce::roundToInt(geometry.plotBottom() * pixelScale);
}

int whole(float value)
{
    return static_cast<int>(std::trunc(value));
}

void drawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
              juce::Justification justification)
{
    g.drawText(text, area, justification, true);
}

Point cubicAt(const GraphGeometry::Cubic& c, float t)
{
    const float u = 1.0f - t;
    return c.start * (u * u * u) + c.control1 * (3.0f * u * u * t) + c.control2 * (3.0f * u * t * t) +
           c.end * (t * t * t);
}

// The cubics as a polyline, for the direct strokes: n even pieces of a cubic stray at most 3/4 of its
// control points' largest second difference over n² from it.
void flatten(const std::vector<GraphGeometry::Cubic>& cubics, float pixelScale, std::vector<Point>& out)
{
    out.clear();
    if (cubics.empty())
        return;
    out.push_back(cubics.front().start);
    for (const auto& c : cubics)
    {
        const Point bend1 = c.start - c.control1 * 2.0f + c.control2,
                    bend2 = c.control1 - c.control2 * 2.0f + c.end;
        const float bend =
            std::max(bend1.getDistanceFromOrigin(), bend2.getDistanceFromOrigin()) * pixelScale;
        const int pieces =
            std::clamp(static_cast<int>(std::ceil(std::sqrt(0.75f * bend / flatness))), 1, maxPiecesPerCubic);
        for (int i = 1; i <= pieces; ++i)
            out.push_back(cubicAt(c, static_cast<float>(i) / static_cast<float>(pieces)));
    }
}

// A stroke under the shades, which are laid on the frame first.
PixelBlend::CurveStroke curveStroke(float pixelScale, float width, juce::Colour colour,
                                    const PixelBlend::Shade& shade,
                                    int bottom = std::numeric_limits<int>::max())
{
    return {pixelScale, width, colour, bottom, nullptr, &shade};
}

bool bellHighlighted(const GraphScene& scene)
{
    return scene.hoverHandle == GraphHandle::bell || scene.dragHandle == GraphHandle::bell ||
           scene.editingBellField != 0;
}

bool filterHighlighted(GraphHandle filter, const GraphScene& scene)
{
    const GraphHandle other = filter == GraphHandle::highPass ? GraphHandle::lowPass : GraphHandle::highPass;
    const auto touched = [&](GraphHandle handle)
    { return scene.hoverHandle == handle || scene.dragHandle == handle; };
    return touched(filter) || (scene.linkFilters && touched(other));
}

bool filterActive(GraphHandle filter, const GraphGeometry& geometry)
{
    return filter == GraphHandle::highPass ? geometry.highPassActive() : geometry.lowPassActive();
}

float filterX(GraphHandle filter, const GraphGeometry& geometry)
{
    return filter == GraphHandle::highPass ? geometry.highPassX() : geometry.lowPassX();
}

juce::Colour filterColour(GraphHandle filter, const GraphScene& scene)
{
    return highlightedIf(blueColour, filterHighlighted(filter, scene));
}

// The image pixels that a region of the graph touches.
juce::Rectangle<int> devicePixels(juce::Rectangle<int> region, float pixelScale)
{
    return (region.toFloat() * pixelScale).getSmallestIntegerContainer();
}

juce::Rectangle<int> hatchRegion(juce::Rectangle<float> region)
{
    const auto pixels = region.toNearestInt();
    return pixels.getWidth() >= 2 ? pixels : juce::Rectangle<int>();
}

// 45° stripes rising to the right over a faint fill, clipped to the region a filter cuts away and
// to `area`, the base's pixels being painted.
void hatch(juce::Graphics& g, juce::Image& image, juce::Rectangle<int> region, juce::Rectangle<int> area,
           float s, float pixelScale)
{
    if (region.isEmpty())
        return;
    {
        const juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(region);
        g.setColour(blueColour.withAlpha(hatchFillAlpha));
        g.fillRect(region);
    }
    // The stripes from (x, bottom) to (x + h, top) for x = left - h, left - h + 9 s, ... while x < right.
    const auto left = static_cast<float>(region.getX()), h = static_cast<float>(region.getHeight());
    const float spacing = hatchSpacing * s;
    const int count = static_cast<int>(std::ceil((static_cast<float>(region.getWidth()) + h) / spacing));
    PixelBlend::blendStripes(image, devicePixels(region, pixelScale).getIntersection(area),
                             (left - h + static_cast<float>(region.getBottom())) * pixelScale,
                             spacing * pixelScale, count, pixelScale, blueColour.withAlpha(hatchStripeAlpha));
}

void paintGrid(juce::Graphics& g, const GraphGeometry& geometry)
{
    const float bottom = geometry.plotBottom();
    for (const auto& line : geometry.verticalGridLines())
    {
        g.setColour(line.major ? GraphPainter::majorGridColour
                               : palette::gridColour.withAlpha(minorGridAlpha));
        g.fillRect(juce::Rectangle<float>(std::trunc(line.position), 0.0f, 1.0f, bottom));
    }
    g.setColour(palette::gridColour);
    for (float y : geometry.horizontalGridLines())
        g.fillRect(juce::Rectangle<float>(0.0f, y, static_cast<float>(geometry.width()), 1.0f));
}

constexpr float shadeStops[] = {0.0f, 0.15f, 0.30f, 0.50f, 0.70f, 0.85f, 1.0f};

// How dark the shades make a row, from the top and bottom gradients and the opaque strip below.
float shadeOpacity(float y, float s)
{
    const auto& stops = shadeStops;
    constexpr float opacities[] = {1.0f, 0.95f, 0.84f, 0.50f, 0.16f, 0.05f, 0.0f};
    const auto fade = [&](float t)
    {
        size_t i = 1;
        while (i + 1 < std::size(stops) && t > stops[i])
            ++i;
        const float along = (t - stops[i - 1]) / (stops[i] - stops[i - 1]);
        return opacities[i - 1] + (opacities[i] - opacities[i - 1]) * std::clamp(along, 0.0f, 1.0f);
    };
    if (y < topShadeEnd * s)
        return fade(y / (topShadeEnd * s));
    if (y >= bottomShadeEnd * s)
        return 1.0f;
    if (y >= bottomShadeStart * s)
        return fade(1.0f - (y - bottomShadeStart * s) / ((bottomShadeEnd - bottomShadeStart) * s));
    return 0.0f;
}

// Darkens the top and the bottom of the plot and covers what lies below it, by the image's rows.
PixelBlend::Shade graphShade(int rows, float s, float pixelScale)
{
    return PixelBlend::makeShade(deepColour, rows,
                                 [&](int row)
                                 { return shadeOpacity((static_cast<float>(row) + 0.5f) / pixelScale, s); });
}

// Fills with `colour` as the shades leave it at each height, for what is drawn under them; from
// `fadeFrom` down to the bottom of the plot the colour fades out.
juce::ColourGradient shadedFill(juce::Colour colour, const GraphGeometry& geometry,
                                float fadeFrom = std::numeric_limits<float>::max())
{
    const float s = geometry.s(), height = static_cast<float>(geometry.height()),
                bottom = geometry.plotBottom();
    const auto colourAt = [&](float y)
    {
        const float fade =
            y <= fadeFrom ? 1.0f : std::clamp(1.0f - (y - fadeFrom) / (bottom - fadeFrom), 0.0f, 1.0f);
        return colour.interpolatedWith(deepColour.withAlpha(colour.getFloatAlpha()), shadeOpacity(y, s))
            .withMultipliedAlpha(fade);
    };
    juce::ColourGradient fill(colourAt(0.0f), 0.0f, 0.0f, colourAt(height), 0.0f, height, false);
    const auto stopAt = [&](float y)
    {
        if (y > 0.0f && y < height)
            fill.addColour(y / height, colourAt(y));
    };
    for (float t : shadeStops)
    {
        stopAt(t * topShadeEnd * s);
        stopAt((bottomShadeStart + t * (bottomShadeEnd - bottomShadeStart)) * s);
    }
    if (fadeFrom < bottom)
    {
        stopAt(fadeFrom);
        stopAt(bottom);
    }
    return fill;
}

juce::Rectangle<int> levelLabelBox(const GraphGeometry& geometry, int db)
{
    const float s = geometry.s();
    return {whole(static_cast<float>(geometry.width()) - 32.0f * s), whole(geometry.levelToY(db) - 13.0f * s),
            whole(28.0f * s), whole(11.0f * s)};
}

void paintLevelLabels(juce::Graphics& g, const GraphGeometry& geometry, float maxReductionDb)
{
    g.setFont(graphFont(10.0f * geometry.s(), false));
    for (int db : levelLabelsDb)
    {
        g.setColour(GraphPainter::levelLabelColour(db, maxReductionDb));
        drawText(g, GraphTexts::levelLabel(db), levelLabelBox(geometry, db), juce::Justification::right);
    }
}

void paintFrequencyLabels(juce::Graphics& g, const GraphGeometry& geometry)
{
    const float s = geometry.s();
    g.setFont(graphFont(10.0f * s, false));
    g.setColour(scaleTextColour);
    for (int hz : frequencyLabelsHz)
        drawText(
            g, GraphTexts::frequencyLabel(hz),
            {whole(geometry.frequencyToX(hz)) + 4, whole(494.0f * s), whole(30.0f * s), whole(11.0f * s)},
            juce::Justification::left);
}

void paintSidechainWarning(juce::Graphics& g, const GraphGeometry& geometry)
{
    const float s = geometry.s();
    g.setFont(graphFont(13.0f * s, true));
    g.setColour(greenColour.withAlpha(warningAlpha));
    drawText(g, "NO SIDECHAIN CONNECTED",
             juce::Rectangle<float>(0.0f, 84.0f * s, static_cast<float>(geometry.width()), 396.0f * s)
                 .toNearestInt(),
             juce::Justification::centred);
}

// Marks the editor's resize corner.
void paintResizeGrip(juce::Graphics& g, const GraphGeometry& geometry)
{
    const float s = geometry.s(), w = static_cast<float>(geometry.width()),
                h = static_cast<float>(geometry.height());
    juce::Path grip;
    grip.startNewSubPath(w - 13.0f * s, h - 5.0f * s);
    grip.lineTo(w - 5.0f * s, h - 5.0f * s);
    grip.lineTo(w - 5.0f * s, h - 13.0f * s);
    g.setColour(palette::dimTextColour);
    g.strokePath(grip, juce::PathStrokeType(s, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void paintPauseOverlay(juce::Graphics& g, const GraphGeometry& geometry)
{
    struct Line
    {
        const char* text;
        float centre; // × s from the middle
        float fontHeight;
        bool bold;
        float kerning;
        juce::Colour colour;
    };
    const Line lines[] = {
        {"GUI PAUSED", -34.0f, 19.0f, true, 0.22f, GraphPainter::pauseTitleColour},
        {"ANOTHER TORVEL WINDOW IS ACTIVE", -2.0f, 10.5f, false, 0.12f, palette::dimTextColour},
        {"CLICK ANYWHERE TO RESUME", 26.0f, 10.5f, false, 0.12f, blueColour.withAlpha(resumeTextAlpha)},
    };
    g.fillAll(deepColour.withAlpha(pauseShadeAlpha));
    const float s = geometry.s(), middle = static_cast<float>(geometry.height()) / 2.0f;
    for (const Line& line : lines)
    {
        auto font = graphFont(line.fontHeight * s, line.bold);
        font.setExtraKerningFactor(line.kerning);
        g.setFont(font);
        g.setColour(line.colour);
        const float c = middle + line.centre * s;
        g.drawText(
            line.text,
            juce::Rectangle<float>(0.0f, c - 13.0f * s, static_cast<float>(geometry.width()), 26.0f * s),
            juce::Justification::centred, true);
    }
}
} // namespace

const juce::Colour GraphPainter::majorGridColour{
    0xff61656a}; // each channel 1 - 0.7407407 of the way to white
const juce::Colour GraphPainter::pauseTitleColour{0xffc7ccd3}; // each channel 1 - 0.8 of the way to white

bool GraphPainter::ResponseKey::operator==(const ResponseKey& other) const noexcept
{
    const auto fields = [](const ResponseKey& k)
    {
        const GraphParameters& p = k.parameters;
        return std::tie(k.width, k.height, k.sampleRate, p.scHpfFreq, p.scHpfSlope, p.scLpfFreq, p.scLpfSlope,
                        p.scBellFreq, p.scBellGain, p.scBellQ);
    };
    return fields(*this) == fields(other);
}

juce::Colour GraphPainter::levelLabelColour(int db, float maxReductionDb)
{
    if (maxReductionDb <= 0.01f)
        return scaleTextColour;
    const float beyond = static_cast<float>(std::abs(db)) - maxReductionDb;
    const float weight = beyond <= 0.0f ? 1.0f : std::clamp(1.0f - beyond / 6.0f, 0.0f, 1.0f);
    return scaleTextColour.interpolatedWith(pinkColour, weight * std::min(maxReductionDb, 1.0f));
}

// The glyphs may reach a little beyond their boxes.
juce::Rectangle<int> GraphPainter::levelLabelsArea(const GraphGeometry& geometry)
{
    juce::Rectangle<int> area;
    for (int db : levelLabelsDb)
        area = area.isEmpty() ? levelLabelBox(geometry, db) : area.getUnion(levelLabelBox(geometry, db));
    return area.expanded(juce::roundToInt(std::ceil(2.0f * geometry.s())));
}

void GraphPainter::paint(juce::Graphics& g, const GraphFrame& frame)
{
    paint(g, frame, juce::RectangleList<int>(g.getClipBounds()));
}

void GraphPainter::paint(juce::Graphics& g, const GraphFrame& frame, const juce::RectangleList<int>& region)
{
    // The frame is painted into an image of the device's pixels and copied out at the end, so that
    // the large translucent areas can be blended into its pixels directly. Only the region's pixels
    // are painted; the rest of the image keeps what earlier frames left there and is not copied out.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    updateBase(frame.geometry, scale);
    if (frameImage.getBounds() != base.getBounds())
        frameImage = juce::Image(juce::Image::RGB, base.getWidth(), base.getHeight(), false,
                                 juce::SoftwareImageType());
    if (!compose(frameImage, frame, region, scale))
        return;
    if (scale == 1.0f)
        drawImageOver(g, frameImage, region);
    else
        g.drawImageTransformed(frameImage, juce::AffineTransform::scale(1.0f / scale));
}

void GraphPainter::paintInto(juce::Image& picture, const GraphFrame& frame,
                             const juce::RectangleList<int>& region)
{
    updateBase(frame.geometry, 1.0f);
    if (picture.getBounds() != base.getBounds())
    {
        jassertfalse;
        return;
    }
    compose(picture, frame, region, 1.0f);
}

bool GraphPainter::compose(juce::Image& image, const GraphFrame& frame,
                           const juce::RectangleList<int>& region, float scale)
{
    const GraphGeometry& geometry = frame.geometry;
    // Laid out first so that the level labels of this frame glow down to this frame's reduction.
    layOut(frame);
    canvas = &image;
    juce::RectangleList<int> pixelRegion;
    for (const auto& area : region)
        pixelRegion.add(devicePixels(area, scale).getIntersection(image.getBounds()));
    paintedPixels = pixelRegion.getBounds();
    if (paintedPixels.isEmpty())
        return false;
    paintedAreas = &pixelRegion;

    // The levels' areas are blended while the (shaded) base is copied in, under the detector curve,
    // which is blended toward the same colour so that the order does not show; only an opaque
    // highlighted bell has to stay under them. The software renderer draws at once, so the direct
    // blends and its drawing interleave; all of them stay inside the region's pixels.
    const bool levels = levelsLaidOut;
    if (levels)
    {
        sampleLevelEdges(scale);
        rowBlends.reset(image.getHeight(), levelAreas);
    }
    const bool bellUnderLevels = levels && frame.scene.curvesVisible && bellHighlighted(frame.scene);
    for (const auto& pixels : pixelRegion)
        composeFrame(base, levels && !bellUnderLevels, geometry, scale, pixels);
    juce::Graphics into(image);
    into.reduceClipRegion(pixelRegion);
    into.addTransform(juce::AffineTransform::scale(scale));
    if (frame.scene.curvesVisible)
    {
        paintDetectorCurve(frame, scale);
        paintBell(into, frame);
    }
    if (bellUnderLevels)
        for (const auto& pixels : pixelRegion)
            composeFrame(image, true, geometry, scale, pixels);
    if (levels)
        paintLevelStrokes(frame, scale);
    paintThresholdLine(into, frame);
    paintFilterBars(into, frame);
    paintLevelLabels(into, geometry, reduction.maxReductionDb);
    paintFrequencyLabels(into, geometry);
    paintFilterFlags(into, frame);
    paintFilterReadouts(into, frame);
    paintThresholdReadout(into, frame);
    if (frame.animation.noSidechainWarning)
        paintSidechainWarning(into, geometry);
    paintReductionCurve(geometry, scale);
    paintResizeGrip(into, geometry);
    if (frame.scene.paused)
        paintPauseOverlay(into, geometry);
    paintedAreas = nullptr;
    canvas = nullptr;
    return true;
}

// Background, hatching and grid change only with the size and the filters' regions, so they are
// kept painted in an image from which each frame starts. When only a filter's region moves, as while
// it is dragged, just the area it left and the area it covers now are painted afresh.
void GraphPainter::updateBase(const GraphGeometry& geometry, float scale)
{
    const BaseKey key{geometry.width(), geometry.height(), scale, hatchRegion(geometry.highPassHatch()),
                      hatchRegion(geometry.lowPassHatch())};
    const int pixelWidth = std::max(1, juce::roundToInt(static_cast<float>(key.width) * scale));
    const int pixelHeight = std::max(1, juce::roundToInt(static_cast<float>(key.height) * scale));
    if (base.getWidth() != pixelWidth || base.getHeight() != pixelHeight)
    {
        base = juce::Image(juce::Image::RGB, pixelWidth, pixelHeight, false, juce::SoftwareImageType());
        baseKey = {};
    }
    if (key.width != baseKey.width || key.height != baseKey.height || key.pixelScale != baseKey.pixelScale)
        shade = graphShade(pixelHeight, geometry.s(), scale);
    if (key.width != baseKey.width || key.height != baseKey.height || key.pixelScale != baseKey.pixelScale)
        paintBase(geometry, key, base.getBounds());
    else
        for (const auto& [before, now] : {std::pair(baseKey.highPassHatch, key.highPassHatch),
                                          std::pair(baseKey.lowPassHatch, key.lowPassHatch)})
            if (before != now)
                paintBase(geometry, key, devicePixels(before.getUnion(now), scale));
    baseKey = key;
}

// Copies `source` into the frame, with the area under the output curve (in blue fading from the
// 0 dB line downward) and the band between the levels and the output (what the dynamic EQ takes
// away) blended in on the way when `withLevels`, both cut off at the bottom of the plot.
void GraphPainter::composeFrame(const juce::Image& source, bool withLevels, const GraphGeometry& geometry,
                                float scale, juce::Rectangle<int> pixels)
{
    if (!withLevels)
    {
        PixelBlend::copyBlendingAreas(source, *canvas, pixels, {});
        return;
    }
    const float top = outputAreaTop * geometry.s(), bottom = geometry.plotBottom();
    const float topOpacity = outputAreaTopAlpha / 255.0f, bottomOpacity = outputAreaBottomAlpha / 255.0f;
    const auto outputAreaOpacity = [=](int row)
    {
        const float y = (static_cast<float>(row) + 0.5f) / scale;
        const float t = std::clamp((y - top) / (bottom - top), 0.0f, 1.0f);
        return topOpacity + (bottomOpacity - topOpacity) * t;
    };
    const int plotBottom = plotBottomPixel(geometry, scale);
    PixelBlend::copyBlendingAreas(source, *canvas, pixels,
                                  {{&outputEdgeY, nullptr, plotBottom, blueColour, outputAreaOpacity, &shade},
                                   {&levelEdgeY, &outputEdgeY, plotBottom, blueColour,
                                    [](int) { return reductionBandAlpha / 255.0f; }, &shade}},
                                  &rowBlends);
}

// The background, the hatching of both regions and the grid over one area of the base, in its pixels.
void GraphPainter::paintBase(const GraphGeometry& geometry, const BaseKey& key, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return;
    juce::Graphics into(base);
    into.reduceClipRegion(area);
    into.addTransform(juce::AffineTransform::scale(key.pixelScale));
    into.fillAll(palette::bgColour);
    for (const auto region : {key.highPassHatch, key.lowPassHatch})
        hatch(into, base, region, area, geometry.s(), key.pixelScale);
    paintGrid(into, geometry);
    PixelBlend::applyShade(base, area, shade);
}

// The response changes only with the filters, the bell, the size and the rate, so its points are kept.
void GraphPainter::paintDetectorCurve(const GraphFrame& frame, float pixelScale)
{
    const GraphGeometry& geometry = frame.geometry;
    const ResponseKey key{geometry.width(), geometry.height(), frame.scene.sampleRate, geometry.parameters()};
    if (!(key == responseKey) || responsePoints.empty())
    {
        geometry.responseCurve(frame.scene.sampleRate, responsePoints);
        responseKey = key;
    }
    strokeOnFrame(responsePoints,
                  curveStroke(pixelScale, curveWidth, blueColour.withAlpha(detectorCurveAlpha), shade));
}

void GraphPainter::paintBell(juce::Graphics& g, const GraphFrame& frame)
{
    const GraphGeometry& geometry = frame.geometry;
    const GraphScene& scene = frame.scene;
    const float s = geometry.s();
    const bool highlight = bellHighlighted(scene);
    const juce::Colour bell = highlightedIf(blueColour, highlight);

    const float radius = (highlight ? 4.5f : 3.3f) * s;
    const Point centre = geometry.bellHandlePosition();
    g.setGradientFill(shadedFill(highlight ? bell : bell.withAlpha(restingBellAlpha), geometry));
    g.fillEllipse(centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);

    const GraphParameters& p = geometry.parameters();
    const DisplayAnimation& animation = frame.animation;
    const juce::String texts[] = {GraphTexts::frequency(p.scBellFreq), GraphTexts::gain(p.scBellGain),
                                  GraphTexts::quality(p.scBellQ)};
    const float opacities[] = {animation.bellFreqAlpha, animation.bellGainAlpha, animation.bellQAlpha};
    const auto boxes = geometry.bellReadoutBoxes();
    g.setFont(graphFont(10.5f * s, true));
    for (size_t i = 0; i < boxes.size(); ++i)
        if (opacities[i] > visibleReadout && scene.editingBellField != static_cast<int>(i) + 1)
        {
            // Text takes a plain colour (the renderer strengthens light glyphs only then), shaded at its
            // middle.
            const float middle = boxes[i].getCentreY();
            g.setColour(bell.withAlpha(opacities[i])
                            .interpolatedWith(deepColour.withAlpha(opacities[i]), shadeOpacity(middle, s)));
            drawText(g, texts[i], boxes[i].toNearestInt(), juce::Justification::centred);
        }
}

// A curve over the columns has at most a point per column and one per band; the reduction's runs
// repeat a point where they meet.
GraphPainter::GraphPainter()
{
    constexpr auto bandPoints = static_cast<size_t>(DisplayFeed::maxBands) + 2;
    constexpr auto columnPoints = 2 * static_cast<size_t>(EditorLayout::maximumWidth + 1) + bandPoints;
    polyline.reserve(bandPoints);
    points.reserve(bandPoints * static_cast<size_t>(maxPiecesPerCubic) + 1);
    cubics.reserve(bandPoints);
    sidechainCubics.reserve(bandPoints);
    outputPoints.reserve(columnPoints);
    reduction.points.reserve(columnPoints);
    reduction.runs.reserve(columnPoints);
}

bool GraphPainter::LayoutKey::operator==(const LayoutKey& other) const noexcept
{
    return levelsSerial != 0 &&
           std::tie(levelsSerial, width, height, sampleRate, parameters) ==
               std::tie(other.levelsSerial, other.width, other.height, other.sampleRate, other.parameters);
}

const AnimatedExtent& GraphPainter::layOut(const GraphFrame& frame)
{
    const GraphGeometry& geometry = frame.geometry;
    const LayoutKey key{frame.levelsSerial, geometry.width(), geometry.height(), frame.scene.sampleRate,
                        geometry.parameters()};
    if (key == layoutKey)
        return extent;
    layoutKey = key;
    geometry.reductionCurve(
        {frame.levels.reduction, frame.animation.reductionBandCount, frame.animation.layout}, reduction);
    layOutLevels(frame);
    if (levelsLaidOut && frame.animation.sidechainShown)
        layOutSidechainLevel(frame);
    measureExtent(frame);
    return extent;
}

// The measured spectrum's curves, in the graph's units; none while there is no analysis yet.
void GraphPainter::layOutLevels(const GraphFrame& frame)
{
    const DisplayAnimation& animation = frame.animation;
    levelsLaidOut = animation.analysisReady && animation.analysisCount > 1;
    if (!levelsLaidOut)
        return;
    const GraphGeometry& geometry = frame.geometry;
    geometry.levelPolyline(frame.levels.level, animation.analysisCount, animation.analysisSpacing,
                           frame.scene.sampleRate, polyline);
    geometry.smoothLevelPath(polyline, cubics);
    geometry.outputCurve(cubics, {frame.levels.reduction, animation.analysisCount, animation.layout},
                         outputPoints);
}

// The external sidechain as the detector hears it, so without the bias bell's correction.
void GraphPainter::layOutSidechainLevel(const GraphFrame& frame)
{
    GraphParameters flatBell = frame.geometry.parameters();
    flatBell.scBellGain = 0.0;
    const GraphGeometry uncorrected(frame.geometry.width(), frame.geometry.height(), flatBell);
    uncorrected.levelPolyline(frame.levels.sidechainLevel, frame.animation.analysisCount,
                              frame.animation.analysisSpacing, frame.scene.sampleRate, polyline);
    uncorrected.smoothLevelPath(polyline, sidechainCubics);
}

namespace
{
// A curve's points as the columns see them: each stretch spans the columns between its ends, and
// the first and last points reach on to either side, where the columns take their heights.
void includeCurve(AnimatedExtent& extent, AnimatedExtent::Curve which, const std::vector<Point>& curve,
                  float reach)
{
    const float far = static_cast<float>(extent.width) + reach;
    for (size_t i = 0; i < curve.size(); ++i)
    {
        const Point a = curve[i], b = i + 1 < curve.size() ? curve[i + 1] : curve[i];
        const float left = i == 0 ? -reach : std::min(a.x, b.x),
                    right = i + 1 == curve.size() ? far : std::max(a.x, b.x);
        extent.include(which, left - reach, right + reach, std::min(a.y, b.y) - reach,
                       std::max(a.y, b.y) + reach);
        extent.includeInStrips(which, a, b, reach);
    }
    if (!curve.empty())
    {
        extent.includeInStrips(which, {-reach, curve.front().y}, curve.front(), reach);
        extent.includeInStrips(which, curve.back(), {far, curve.back().y}, reach);
    }
}
} // namespace

float AnimatedExtent::bandLeft(int band) const noexcept
{
    return static_cast<float>(band) * static_cast<float>(width) / static_cast<float>(bands);
}

void AnimatedExtent::include(Curve curve, float left, float right, float top, float bottom) noexcept
{
    if (width <= 0)
        return;
    const float bandWidth = static_cast<float>(width) / static_cast<float>(bands);
    const int first = std::clamp(static_cast<int>(std::floor(left / bandWidth)), 0, bands - 1);
    const int last = std::clamp(static_cast<int>(std::floor(right / bandWidth)), 0, bands - 1);
    for (int band = first; band <= last; ++band)
    {
        auto& r = rows[static_cast<size_t>(band)][curve];
        r.top = std::min(r.top, top);
        r.bottom = std::max(r.bottom, bottom);
    }
}

// Over each strip, the stretch's heights along the part of it within reach of the strip's columns.
void AnimatedExtent::includeInStrips(Curve curve, juce::Point<float> a, juce::Point<float> b,
                                     float reach) noexcept
{
    if (b.x < a.x)
        std::swap(a, b);
    const auto columns = static_cast<float>(stripWidth);
    const int last = std::min((width + stripWidth - 1) / stripWidth, strips) - 1;
    const int first = std::clamp(static_cast<int>(std::floor((a.x - reach) / columns)), 0, std::max(last, 0));
    const int end = std::clamp(static_cast<int>(std::floor((b.x + reach) / columns)), -1, last);
    const auto heightAt = [&](float x)
    { return b.x > a.x ? a.y + (b.y - a.y) * std::clamp((x - a.x) / (b.x - a.x), 0.0f, 1.0f) : a.y; };
    for (int strip = first; strip <= end; ++strip)
    {
        const float from = std::max(a.x, static_cast<float>(strip) * columns - reach),
                    to = std::min(b.x, static_cast<float>(strip + 1) * columns + reach);
        // A vertical stretch has all its heights at its one column.
        const float y1 = b.x > a.x ? heightAt(from) : a.y, y2 = b.x > a.x ? heightAt(to) : b.y;
        auto& r = stripRows[static_cast<size_t>(strip)][curve];
        r.top = std::min(r.top, std::min(y1, y2) - reach);
        r.bottom = std::max(r.bottom, std::max(y1, y2) + reach);
    }
}

// The strokes reach half their width and a pixel of smoothing beyond their curves, the areas' edges a
// pixel beyond theirs; each curve with its own reach, and a pixel more for rounding. The smooth
// curves are measured as flattened for drawing: a steep cubic's hull spans all its rows over all its
// columns, the pieces only the rows over their own.
void GraphPainter::measureExtent(const GraphFrame& frame)
{
    const GraphGeometry& geometry = frame.geometry;
    extent = {};
    extent.width = geometry.width();
    extent.levelsShown = levelsLaidOut;
    extent.maxReductionDb = reduction.maxReductionDb;
    const auto reach = [](float strokeWidth) { return 2.0f + strokeWidth / 2.0f; };
    includeCurve(extent, AnimatedExtent::reduction, reduction.points, reach(curveWidth * geometry.s()));
    if (!levelsLaidOut)
        return;
    includeCurve(extent, AnimatedExtent::outputEdge, outputPoints, reach(outputCurveWidth));
    flatten(cubics, 1.0f, points);
    includeCurve(extent, AnimatedExtent::levelEdge, points, reach(0.0f));
    if (frame.animation.sidechainShown)
    {
        flatten(sidechainCubics, 1.0f, points);
        includeCurve(extent, AnimatedExtent::sidechain, points, reach(sidechainOutlineWidth));
    }
}

// The levels' edges over each pixel column, in the frame's pixels.
void GraphPainter::sampleLevelEdges(float scale)
{
    sampleColumns(outputPoints, scale, outputEdgeY);
    flatten(cubics, scale, points);
    sampleColumns(points, scale, levelEdgeY);
}

// Over the levels' areas: the output curve and, when heard, the external sidechain, cut off at the
// bottom of the plot.
void GraphPainter::paintLevelStrokes(const GraphFrame& frame, float scale)
{
    strokeOnFrame(outputPoints, curveStroke(scale, outputCurveWidth, blueColour.withAlpha(outputCurveAlpha),
                                            shade, plotBottomPixel(frame.geometry, scale)));
    if (frame.animation.sidechainShown)
        paintSidechainLevel(frame, scale);
}

void GraphPainter::strokeOnFrame(const std::vector<Point>& curve, PixelBlend::CurveStroke stroke)
{
    stroke.region = paintedPixels;
    stroke.areas = paintedAreas;
    PixelBlend::strokeCurve(*canvas, curve, stroke, strokeSegments);
}

// The curve's height over the middle of each of the frame's pixel columns, in its pixels.
void GraphPainter::sampleColumns(const std::vector<Point>& curve, float scale, std::vector<float>& out) const
{
    out.resize(static_cast<size_t>(canvas->getWidth()));
    size_t segment = 1;
    for (size_t x = 0; x < out.size(); ++x)
    {
        const float at = (static_cast<float>(x) + 0.5f) / scale;
        while (segment + 1 < curve.size() && curve[segment].x < at)
            ++segment;
        const Point a = curve[segment - 1], b = curve[segment];
        const float t = b.x > a.x ? std::clamp((at - a.x) / (b.x - a.x), 0.0f, 1.0f) : 1.0f;
        out[x] = (a.y + (b.y - a.y) * t) * scale;
    }
}

void GraphPainter::paintSidechainLevel(const GraphFrame& frame, float scale)
{
    flatten(sidechainCubics, scale, points);
    const int plotBottom = plotBottomPixel(frame.geometry, scale);
    strokeOnFrame(points, curveStroke(scale, sidechainOutlineWidth,
                                      deepColour.withAlpha(sidechainOutlineAlpha), shade, plotBottom));
    strokeOnFrame(points, curveStroke(scale, sidechainLevelWidth, greenColour.withAlpha(sidechainLevelAlpha),
                                      shade, plotBottom));
}

void GraphPainter::paintThresholdLine(juce::Graphics& g, const GraphFrame& frame)
{
    const GraphGeometry& geometry = frame.geometry;
    const bool highlight =
        frame.scene.hoverHandle == GraphHandle::threshold || frame.scene.dragHandle == GraphHandle::threshold;
    path.clear();
    path.startNewSubPath(0.0f, geometry.thresholdToY(GraphGeometry::lowestHz));
    path.lineTo(static_cast<float>(geometry.width()), geometry.thresholdToY(GraphGeometry::highestHz));
    strokePath.clear();
    juce::PathStrokeType(highlight ? 2.0f : 1.4f)
        .createDashedStroke(strokePath, path, dashes, static_cast<int>(std::size(dashes)));
    g.setGradientFill(shadedFill(highlightedIf(amberColour, highlight), geometry));
    g.fillPath(strokePath);
}

// Bars from the top of the plot to its bottom, fading out below two thirds of the way.
void GraphPainter::paintFilterBars(juce::Graphics& g, const GraphFrame& frame)
{
    const GraphGeometry& geometry = frame.geometry;
    const float bottom = geometry.plotBottom();
    for (GraphHandle filter : {GraphHandle::highPass, GraphHandle::lowPass})
    {
        const bool highlight = filterHighlighted(filter, frame.scene);
        const float width = highlight ? 2.2f : 1.5f;
        const juce::Colour colour =
            filterColour(filter, frame.scene)
                .withAlpha(filterActive(filter, geometry) ? juce::uint8{255} : inactiveFilterAlpha);
        g.setGradientFill(shadedFill(colour, geometry, 0.68f * bottom));
        g.fillRect(juce::Rectangle<float>(filterX(filter, geometry) - width / 2.0f, 0.0f, width, bottom));
    }
}

// Flags of filters parked at the same edge overlap: the one that can be pulled out from there lies
// on top, the other shows through faintly.
void GraphPainter::paintFilterFlags(juce::Graphics& g, const GraphFrame& frame)
{
    const GraphGeometry& geometry = frame.geometry;
    const float edge = 10.0f * geometry.s(), w = static_cast<float>(geometry.width());
    const float hx = geometry.highPassX(), lx = geometry.lowPassX();
    const bool bothRight = hx >= w - edge && lx >= w - edge;
    const bool bothLeft = hx <= edge && lx <= edge;
    const GraphHandle order[] = {bothRight ? GraphHandle::lowPass : GraphHandle::highPass,
                                 bothRight ? GraphHandle::highPass : GraphHandle::lowPass};
    for (GraphHandle filter : order)
    {
        const bool highlight = filterHighlighted(filter, frame.scene);
        const float activeOpacity = filterActive(filter, geometry) ? 1.0f : inactiveFilterOpacity;
        float opacity = highlight ? std::max(highlightedInactiveFlagOpacity, activeOpacity) : activeOpacity;
        if ((bothRight || bothLeft) && filter == order[0])
            opacity *= stackedFlagOpacity;
        const auto corners = geometry.filterFlag(filter);
        path.clear();
        path.addTriangle(corners[0], corners[1], corners[2]);
        g.setColour(filterColour(filter, frame.scene).withMultipliedAlpha(opacity));
        g.fillPath(path);
    }
}

void GraphPainter::paintFilterReadouts(juce::Graphics& g, const GraphFrame& frame)
{
    const GraphGeometry& geometry = frame.geometry;
    const GraphParameters& p = geometry.parameters();
    struct Readout
    {
        int kind;
        float opacity;
        double hz;
        juce::Justification justification;
    };
    const Readout readouts[] = {
        {1, frame.animation.highPassReadoutAlpha, p.scHpfFreq, juce::Justification::centredLeft},
        {2, frame.animation.lowPassReadoutAlpha, p.scLpfFreq, juce::Justification::centredRight},
    };
    g.setFont(graphFont(10.5f * geometry.s(), true));
    for (const Readout& readout : readouts)
        if (readout.opacity > visibleReadout && frame.scene.editingReadout != readout.kind)
        {
            g.setColour(blueColour.withAlpha(readout.opacity));
            drawText(g, GraphTexts::frequency(readout.hz), geometry.readoutBox(readout.kind).toNearestInt(),
                     readout.justification);
        }
}

// "THR", the number (left out while it is typed, the editor shows it then) and the unit, which follows
// the number as drawn or as typed.
void GraphPainter::paintThresholdReadout(juce::Graphics& g, const GraphFrame& frame)
{
    const GraphGeometry& geometry = frame.geometry;
    const GraphScene& scene = frame.scene;
    const float s = geometry.s();
    const bool highlight =
        scene.hoverHandle == GraphHandle::threshold || scene.dragHandle == GraphHandle::threshold;
    const bool typing = scene.editingReadout == 3;
    const juce::Font font = geometry.thresholdReadoutFont();
    const int y = whole(geometry.readoutBox(3).getY()), height = whole(12.0f * s);
    const float valueX = geometry.thresholdValueBox().getX();
    const juce::String value =
        typing ? scene.typedThreshold : GraphTexts::thresholdValue(geometry.parameters().threshold);

    g.setFont(font);
    g.setColour(highlightedIf(amberColour, highlight));
    drawText(g, "THR ", {whole(16.0f * s), y, whole(std::max(valueX - 16.0f * s, 1.0f)), height},
             juce::Justification::left);
    if (!typing)
        drawText(g, value, {whole(valueX), y, whole(60.0f * s), height}, juce::Justification::left);
    drawText(g, GraphTexts::thresholdUnit(geometry.parameters().tilt),
             {whole(valueX + textWidth(font, value)), y, whole(160.0f * s), height},
             juce::Justification::left);
}

// The curve's strength follows its depth: shallow reduction faint, 1 dB and deeper at full strength,
// in 100 steps. Runs that continue one another are stroked as one curve whose stretches each have
// their run's opacity, so that neighbouring buckets meet without overlapping.
void GraphPainter::paintReductionCurve(const GraphGeometry& geometry, float scale)
{
    const PixelBlend::CurveStroke stroke{scale, curveWidth * geometry.s(), pinkColour,
                                         std::numeric_limits<int>::max(), &chainOpacity};
    points.clear();
    chainOpacity.clear();
    for (const auto& run : reduction.runs)
    {
        const Point start = reduction.points[static_cast<size_t>(run.first)];
        if (points.empty() || start != points.back())
        {
            strokeOnFrame(points, stroke);
            points.assign(1, start);
            chainOpacity.clear();
        }
        const float opacity =
            pinkColour.withAlpha(static_cast<float>(run.bucket + 1) / 100.0f * reductionOpacity)
                .getFloatAlpha();
        for (int i = 1; i < run.count; ++i)
        {
            points.push_back(reduction.points[static_cast<size_t>(run.first + i)]);
            chainOpacity.push_back(opacity);
        }
    }
    strokeOnFrame(points, stroke);
}

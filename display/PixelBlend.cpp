#include "display/PixelBlend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr int fullWeight = 256;
constexpr int bytesPerPixel = 3; // juce::Image::RGB in software
constexpr int chunkPixels = 16;
static_assert(PixelBlend::RowBlends::chunkBytes == chunkPixels * bytesPerPixel);

// The target colour repeated over a chunk of pixels in the image's byte order, so that a span is
// blended as a plain run of bytes, which the compiler turns into vector code.
struct Target
{
    juce::uint8 bytes[chunkPixels * bytesPerPixel]{};

    Target() = default;
    explicit Target(juce::Colour colour)
    {
        for (int i = 0; i < chunkPixels; ++i)
            inImageOrder(colour, bytes + i * bytesPerPixel);
    }

    static void inImageOrder(juce::Colour colour, juce::uint8* pixel)
    {
        pixel[juce::PixelRGB::indexR] = colour.getRed();
        pixel[juce::PixelRGB::indexG] = colour.getGreen();
        pixel[juce::PixelRGB::indexB] = colour.getBlue();
    }
};

int weightOf(float opacity)
{
    return static_cast<int>(std::clamp(opacity, 0.0f, 1.0f) * fullWeight + 0.5f);
}

// A target weighted for blending spans toward it by weight / 256, worked out once for all the spans
// of a row. Each byte p becomes p + ((t - p) · weight >> 8), computed as (p · (256 - weight) +
// t · weight) >> 8: the same value, which never needs more than 16 bits, so the compiler's vector
// code blends eight bytes at once.
struct WeightedTarget
{
    juce::uint16 weighted[chunkPixels * bytesPerPixel];
    juce::uint16 keep;

    WeightedTarget(const Target& target, int weight)
        : keep(static_cast<juce::uint16>(fullWeight - weight))
    {
        for (size_t i = 0; i < std::size(weighted); ++i)
            weighted[i] = static_cast<juce::uint16>(target.bytes[i] * weight);
    }
};

// Blends `count` pixels from `pixel` on toward the weighted target (a WeightedTarget or a row's
// set-up, which hold the same).
template<typename Weighted>
void blendSpan(juce::uint8* pixel, int count, const Weighted& target)
{
    constexpr int chunkBytes = chunkPixels * bytesPerPixel;
    const auto blendBytes = [&](juce::uint8* pixels, int n)
    {
        for (int i = 0; i < n; ++i)
            pixels[i] = static_cast<juce::uint8>(
                static_cast<juce::uint16>(static_cast<juce::uint16>(pixels[i] * target.keep) +
                                          target.weighted[i]) >>
                8);
    };
    for (; count >= chunkPixels; count -= chunkPixels, pixel += chunkBytes)
        blendBytes(pixel, chunkBytes);
    blendBytes(pixel, count * bytesPerPixel);
}

// Blends one pixel toward the target colour's bytes, in the image's order, by weight / 256, to the
// same value as blendSpan.
inline void blendPixel(juce::uint8* pixel, const juce::uint8* target, int weight)
{
    for (int i = 0; i < bytesPerPixel; ++i)
        pixel[i] = static_cast<juce::uint8>(pixel[i] + (((target[i] - pixel[i]) * weight) >> 8));
}

// The blends write three bytes a pixel, as the software renderer lays out juce::Image::RGB.
bool blendable(const juce::Image& image, const juce::Image::BitmapData& pixels)
{
    return image.getFormat() == juce::Image::RGB && pixels.pixelStride == bytesPerPixel;
}

// Calls blendRow(line, y) for each row y in [top, bottom) that the image has, with `line` pointing at
// the row's first pixel; does nothing when the image is not laid out as the blends expect.
template<typename RowBlend>
void forEachRow(juce::Image& image, int top, int bottom, int width, RowBlend&& blendRow)
{
    top = std::max(top, 0);
    bottom = std::min(bottom, image.getHeight());
    if (top >= bottom || width <= 0)
        return;
    const juce::Image::BitmapData pixels(image, 0, top, width, bottom - top,
                                         juce::Image::BitmapData::readWrite);
    if (!blendable(image, pixels))
    {
        jassertfalse;
        return;
    }
    for (int y = top; y < bottom; ++y)
        blendRow(pixels.getLinePointer(y - top), y);
}

// The edges' extremes over one chunk of columns, so that a row the chunk lies wholly inside (or
// outside) of is blended (or skipped) as a whole.
struct ChunkBounds
{
    float upperLow, upperHigh, lowerLow, lowerHigh;
};

// The image is composed in strips of columns as wide as any window, whose chunks' bounds are found
// once for all rows.
constexpr int maxStripChunks = 256;
constexpr size_t maxAreas = 2;

float lowerEdgeAt(const PixelBlend::EdgeArea& area, int x)
{
    return area.lower != nullptr ? (*area.lower)[static_cast<size_t>(x)] : std::numeric_limits<float>::max();
}

// The columns [0, n) over which both edges of the area are known, of the image's `width`.
int edgeColumns(const PixelBlend::EdgeArea& area, int width)
{
    const size_t known =
        std::min(area.upper->size(), area.lower != nullptr ? area.lower->size() : area.upper->size());
    return std::min(width, static_cast<int>(known));
}

// One area over the columns [left, right) of a strip: its chunks' bounds and the rows [top, end) it
// reaches there.
struct AreaStrip
{
    const PixelBlend::EdgeArea* area = nullptr;
    Target target;
    int left = 0, right = 0, top = 0, end = 0;
    ChunkBounds chunks[maxStripChunks];

    void measure(const PixelBlend::EdgeArea& edges, int from, int to)
    {
        area = &edges;
        target = Target(edges.colour);
        left = from;
        right = to;
        float highest = std::numeric_limits<float>::max(), lowest = std::numeric_limits<float>::lowest();
        for (int x = left; x < right; ++x)
        {
            auto& chunk = chunks[(x - left) / chunkPixels];
            const float up = (*edges.upper)[static_cast<size_t>(x)], down = lowerEdgeAt(edges, x);
            if ((x - left) % chunkPixels == 0)
                chunk = {up, up, down, down};
            chunk = {std::min(chunk.upperLow, up), std::max(chunk.upperHigh, up),
                     std::min(chunk.lowerLow, down), std::max(chunk.lowerHigh, down)};
            highest = std::min(highest, up);
            lowest = std::max(lowest, down);
        }
        top = right > left ? std::max(0, static_cast<int>(std::floor(highest))) : 0;
        end = right > left ? std::min(edges.bottom, lowest >= static_cast<float>(edges.bottom)
                                                        ? edges.bottom
                                                        : static_cast<int>(std::ceil(lowest)))
                           : 0;
    }

    // How row y blends the area: its opacity, and its colour (shaded at the row) weighted by it.
    void setUp(PixelBlend::RowBlends::Row& row, int y) const
    {
        row.known = true;
        row.opacity = area->opacity(y);
        row.weight = weightOf(row.opacity);
        const bool shaded = area->shade != nullptr && area->shade->weightAt(y) > 0;
        const Target rowTarget = shaded ? Target(area->shade->over(area->colour, y)) : target;
        const WeightedTarget weighted(rowTarget, row.weight);
        std::copy(std::begin(rowTarget.bytes), std::end(rowTarget.bytes), row.target);
        std::copy(std::begin(weighted.weighted), std::end(weighted.weighted), row.weighted);
        row.keep = weighted.keep;
    }

    // Blends the area's part of row y, whose first pixel `line` points at; `known` holds the row's
    // set-up when it was worked out before.
    // Pixels wholly inside the area are blended in runs as long as they go, across chunks.
    void blendRow(juce::uint8* line, int y, PixelBlend::RowBlends::Row* known) const
    {
        if (y < top || y >= end)
            return;
        PixelBlend::RowBlends::Row scratch;
        auto& row = known != nullptr ? *known : scratch;
        if (!row.known)
            setUp(row, y);
        if (row.weight == 0)
            return;
        const float rowOpacity = row.opacity;
        const auto& rowBlend = row;
        const auto rowTop = static_cast<float>(y), rowBottom = rowTop + 1.0f;
        int run = -1; // the first of the wholly covered pixels not blended yet
        const auto endRun = [&](int x)
        {
            if (run >= 0)
                blendSpan(line + run * bytesPerPixel, x - run, rowBlend);
            run = -1;
        };
        for (int from = left; from < right; from += chunkPixels)
        {
            const auto& chunk = chunks[(from - left) / chunkPixels];
            const int to = std::min(right, from + chunkPixels);
            if (chunk.upperLow >= rowBottom || chunk.lowerHigh <= rowTop)
            {
                endRun(from);
                continue;
            }
            if (chunk.upperHigh <= rowTop && chunk.lowerLow >= rowBottom)
            {
                run = run >= 0 ? run : from;
                continue;
            }
            for (int x = from; x < to; ++x)
            {
                const float up = (*area->upper)[static_cast<size_t>(x)], down = lowerEdgeAt(*area, x);
                if (up <= rowTop && down >= rowBottom)
                {
                    run = run >= 0 ? run : x;
                    continue;
                }
                endRun(x);
                const float covered = std::min(down, rowBottom) - std::max(up, rowTop);
                if (covered > 0.0f)
                    blendPixel(line + x * bytesPerPixel, row.target, weightOf(rowOpacity * covered));
            }
        }
        endRun(right);
    }
};

// The part of a pixel's area where x + y, less its value at the pixel's top-left corner, is below v:
// over a pixel x + y spreads from 0 to 2 as a triangle.
float coveredBelow(float v)
{
    if (v <= 0.0f)
        return 0.0f;
    if (v <= 1.0f)
        return v * v / 2.0f;
    if (v < 2.0f)
        return 1.0f - (2.0f - v) * (2.0f - v) / 2.0f;
    return 1.0f;
}

// The stroke of a curve is drawn column by column: each column is sampled at a few positions across
// it, and at each the stroke covers one vertical stretch, exact in height, whose overlap with each
// row of the column gives the row's coverage.
constexpr int maxStrokeSamples = 8; // per pixel column, where the curve runs steeply

struct Span
{
    float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
    void include(float from, float to)
    {
        low = std::min(low, from);
        high = std::max(high, to);
    }
    bool empty() const { return high <= low; }
};

void includeDisc(Span& span, juce::Point<float> centre, float x, float radius)
{
    const float dx = x - centre.x;
    if (std::abs(dx) <= radius)
    {
        const float h = std::sqrt(radius * radius - dx * dx);
        span.include(centre.y - h, centre.y + h);
    }
}

// Joints that turn less than this (the sine of the angle) need no disc: the segments' bodies leave
// out less of the round joint than a pixel's coverage can show.
constexpr float smoothTurn = 0.05f;

int samplesFor(juce::Point<float> d)
{
    const float dx = std::abs(d.x), dy = std::abs(d.y);
    if (dy >= maxStrokeSamples * dx)
        return maxStrokeSamples;
    if (2.0f * dy <= dx)
        return 1; // a shallow stretch's coverage is linear enough across a column for its middle
    // One sample more than the rows the stretch crosses in a column.
    return std::clamp(static_cast<int>(std::ceil(dy / dx)) + 1, 2, maxStrokeSamples);
}

bool needsDisc(juce::Point<float> before, juce::Point<float> after)
{
    const float cross = before.x * after.y - before.y * after.x;
    const float dot = before.x * after.x + before.y * after.y;
    return dot <= 0.0f || cross * cross > smoothTurn * smoothTurn * before.getDistanceSquaredFromOrigin() *
                                              after.getDistanceSquaredFromOrigin();
}

// Narrows span to the heights y at which from <= c + slope * y <= to; false when there are none.
bool keepWhere(Span& span, float c, float slope, float inverseSlope, float from, float to)
{
    if (slope == 0.0f)
        return c >= from && c <= to;
    const float y1 = (from - c) * inverseSlope, y2 = (to - c) * inverseSlope;
    span.low = std::max(span.low, std::min(y1, y2));
    span.high = std::min(span.high, std::max(y1, y2));
    return true;
}

// Adds the heights at which the column x lies within the radius of the segment's body: along it,
// 0 <= (p - a)·d <= |d|², and across it, |d × (p - a)| <= radius·|d|.
void includeBody(Span& span, const PixelBlend::StrokeSegment& segment, float x)
{
    if (x < segment.left || x > segment.right)
        return;
    const auto a = segment.start, d = segment.direction;
    const float ax = x - a.x;
    Span body{std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max()};
    if (keepWhere(body, ax * d.x - a.y * d.y, d.y, segment.inverseDy, 0.0f, segment.length2) &&
        keepWhere(body, -ax * d.y - a.y * d.x, d.x, segment.inverseDx, -segment.across, segment.across) &&
        !body.empty())
        span.include(body.low, body.high);
}

// The curve's segments in the image's pixels, with what finding the heights of their stroke takes.
void prepare(std::vector<PixelBlend::StrokeSegment>& segments, const std::vector<juce::Point<float>>& points,
             float scale, float radius)
{
    segments.resize(points.size() - 1);
    for (size_t k = 0; k < segments.size(); ++k)
    {
        auto& segment = segments[k];
        segment.start = points[k] * scale;
        segment.direction = points[k + 1] * scale - segment.start;
        const auto d = segment.direction;
        segment.length2 = d.x * d.x + d.y * d.y;
        segment.across = radius * std::sqrt(segment.length2);
        // The body reaches sideways beyond the ends by the radius times the sine of the slope.
        const float overhang =
            segment.length2 > 0.0f ? radius * std::abs(d.y) / std::sqrt(segment.length2) : -1.0f;
        segment.left = std::min(segment.start.x, segment.start.x + d.x) - overhang;
        segment.right = std::max(segment.start.x, segment.start.x + d.x) + overhang;
        segment.inverseDx = d.x != 0.0f ? 1.0f / d.x : 0.0f;
        segment.inverseDy = d.y != 0.0f ? 1.0f / d.y : 0.0f;
        segment.samples = samplesFor(d);
        segment.roundStart = k == 0 || needsDisc(segments[k - 1].direction, d);
    }
}

// One column of a stroke: its sample positions, the stroke's heights at each, their opacities.
struct ColumnSamples
{
    int count = 1;
    float x[maxStrokeSamples];
    Span spans[maxStrokeSamples];
    size_t own[maxStrokeSamples]; // the segment each lies on

    // The union of the stroke's parts around the segments [first, last) at each sample; the curve's
    // end is round when `last` is its last segment.
    ColumnSamples(const std::vector<PixelBlend::StrokeSegment>& segments, int column, size_t first,
                  size_t last, float radius)
    {
        for (size_t k = first; k < last; ++k)
            count = std::max(count, segments[k].samples);
        for (int i = 0; i < count; ++i)
        {
            x[i] = static_cast<float>(column) + (static_cast<float>(i) + 0.5f) / static_cast<float>(count);
            own[i] = first;
        }
        for (size_t k = first; k < last; ++k)
        {
            const auto& segment = segments[k];
            for (int i = 0; i < count; ++i)
            {
                if (segment.roundStart)
                    includeDisc(spans[i], segment.start, x[i], radius);
                includeBody(spans[i], segment, x[i]);
                if (segment.start.x <= x[i])
                    own[i] = k;
            }
        }
        if (last == segments.size())
            for (int i = 0; i < count; ++i)
                includeDisc(spans[i], segments.back().start + segments.back().direction, x[i], radius);
    }

    Span extent() const
    {
        Span all;
        for (int i = 0; i < count; ++i)
            if (!spans[i].empty())
                all.include(spans[i].low, spans[i].high);
        return all;
    }

    // How much of the row [y, y + 1) the stroke covers, each sample weighted by its share of the
    // column's opacity (its opacity over the count, so that no row divides).
    float coverage(int y, const float* shares) const
    {
        const auto rowTop = static_cast<float>(y), rowBottom = rowTop + 1.0f;
        float covered = 0.0f;
        for (int i = 0; i < count; ++i)
            covered += shares[i] *
                       std::max(0.0f, std::min(spans[i].high, rowBottom) - std::max(spans[i].low, rowTop));
        return covered;
    }
};

} // namespace

namespace PixelBlend
{
juce::Colour Shade::over(juce::Colour c, int y) const
{
    const int weight = weightAt(y);
    const auto mix = [weight](juce::uint8 from, juce::uint8 to)
    { return static_cast<juce::uint8>(from + (((to - from) * weight) >> 8)); };
    return juce::Colour(mix(c.getRed(), colour.getRed()), mix(c.getGreen(), colour.getGreen()),
                        mix(c.getBlue(), colour.getBlue()), c.getAlpha());
}

bool canBlendInto(const juce::Image& image)
{
    return image.isValid() &&
           blendable(image, juce::Image::BitmapData(image, juce::Image::BitmapData::readOnly));
}

Shade makeShade(juce::Colour colour, int rows, const RowOpacity& opacity)
{
    Shade shade{colour, std::vector<int>(static_cast<size_t>(std::max(rows, 0)))};
    for (int y = 0; y < rows; ++y)
        shade.weights[static_cast<size_t>(y)] = weightOf(opacity(y));
    return shade;
}

void applyShade(juce::Image& image, juce::Rectangle<int> area, const Shade& shade)
{
    area = area.getIntersection(image.getBounds());
    const Target target(shade.colour);
    forEachRow(image, area.getY(), std::min(area.getBottom(), static_cast<int>(shade.weights.size())),
               area.getRight(),
               [&](juce::uint8* line, int y)
               {
                   if (const int weight = shade.weights[static_cast<size_t>(y)]; weight > 0)
                       blendSpan(line + area.getX() * bytesPerPixel, area.getWidth(),
                                 WeightedTarget(target, weight));
               });
}

void RowBlends::reset(int imageHeight, size_t areas)
{
    height = std::max(imageHeight, 0);
    rows.resize(static_cast<size_t>(height) * areas);
    for (auto& row : rows)
        row.known = false;
}

void copyBlendingAreas(const juce::Image& source, juce::Image& target, juce::Rectangle<int> region,
                       std::initializer_list<EdgeArea> areas, RowBlends* rowBlends)
{
    region = region.getIntersection(target.getBounds());
    if (region.isEmpty())
        return;
    if (source.getBounds() != target.getBounds() || areas.size() > maxAreas)
    {
        jassertfalse;
        return;
    }
    const juce::Image::BitmapData from(source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to(target, juce::Image::BitmapData::readWrite);
    if (!blendable(source, from) || !blendable(target, to))
    {
        jassertfalse;
        return;
    }
    const int width = target.getWidth();
    const bool keeping = rowBlends != nullptr && rowBlends->height == target.getHeight() &&
                         rowBlends->rows.size() >= areas.size() * static_cast<size_t>(rowBlends->height);
    jassert(rowBlends == nullptr || keeping);
    const auto kept = [&](size_t area, int y)
    {
        return keeping
                   ? &rowBlends->rows[area * static_cast<size_t>(rowBlends->height) + static_cast<size_t>(y)]
                   : nullptr;
    };
    for (int stripLeft = region.getX(); stripLeft < region.getRight();
         stripLeft += maxStripChunks * chunkPixels)
    {
        const int stripRight = std::min(region.getRight(), stripLeft + maxStripChunks * chunkPixels);
        AreaStrip strips[maxAreas];
        size_t count = 0;
        for (const EdgeArea& area : areas)
            strips[count++].measure(area, stripLeft,
                                    std::max(stripLeft, std::min(stripRight, edgeColumns(area, width))));
        const auto bytes = static_cast<size_t>((stripRight - stripLeft) * bytesPerPixel);
        for (int y = region.getY(); y < region.getBottom(); ++y)
        {
            juce::uint8* line = to.getLinePointer(y);
            const juce::uint8* sourceLine = from.getLinePointer(y);
            if (line != sourceLine)
                std::memcpy(line + stripLeft * bytesPerPixel, sourceLine + stripLeft * bytesPerPixel, bytes);
            for (size_t i = 0; i < count; ++i)
                strips[i].blendRow(line, y, kept(i, y));
        }
    }
}

// Per row, only the few pixels each stripe crosses are visited.
void blendStripes(juce::Image& image, juce::Rectangle<int> area, float first, float spacing, int count,
                  float width, juce::Colour colour)
{
    area = area.getIntersection(image.getBounds());
    if (area.isEmpty() || count <= 0 || spacing <= 0.0f)
        return;
    const Target target(colour.withAlpha(juce::uint8{255}));
    const float opacity = colour.getFloatAlpha(), half = width * juce::MathConstants<float>::sqrt2 / 2.0f;
    forEachRow(
        image, area.getY(), area.getBottom(), area.getRight(),
        [&](juce::uint8* line, int y)
        {
            // Stripe k reaches the pixels whose x + y at the top-left lies in (c - half - 2, c + half).
            const auto lowest = static_cast<float>(area.getX() + y),
                       highest = static_cast<float>(area.getRight() + y);
            const int k0 = std::max(0, static_cast<int>(std::floor((lowest - half - first) / spacing)));
            for (int k = k0; k < count; ++k)
            {
                const float c = first + static_cast<float>(k) * spacing;
                if (c - half - 2.0f >= highest)
                    break;
                const int from = std::max(area.getX(), static_cast<int>(std::floor(c - half - 2.0f)) - y);
                const int to = std::min(area.getRight(), static_cast<int>(std::ceil(c + half)) - y);
                for (int x = from; x < to; ++x)
                {
                    const auto corner = static_cast<float>(x + y);
                    const float covered = coveredBelow(c + half - corner) - coveredBelow(c - half - corner);
                    if (const int weight = weightOf(opacity * covered); weight > 0)
                        blendPixel(line + x * bytesPerPixel, target.bytes, weight);
                }
            }
        });
}

// Per sample position, the stretch is the union of the stroke's parts around the segments within
// reach; its opacity that of the segment the position lies on (of the nearest one past the ends).
void strokeCurve(juce::Image& image, const std::vector<juce::Point<float>>& points, const CurveStroke& stroke,
                 std::vector<StrokeSegment>& segments)
{
    const size_t n = points.size();
    const int top = std::max(stroke.region.getY(), 0);
    const int bottom = std::min({stroke.bottom, stroke.region.getBottom(), image.getHeight()});
    if (n < 2 || bottom <= top)
        return;
    const float radius = stroke.width * stroke.scale / 2.0f, alpha = stroke.colour.getFloatAlpha();
    const auto region = stroke.region.getIntersection(image.getBounds());
    const int left =
        std::max(region.getX(), static_cast<int>(std::floor(points.front().x * stroke.scale - radius)));
    const int right =
        std::min(region.getRight(), static_cast<int>(std::ceil(points.back().x * stroke.scale + radius)));
    if (left >= right)
        return;
    prepare(segments, points, stroke.scale, radius);
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
    if (!blendable(image, pixels))
    {
        jassertfalse;
        return;
    }

    const Target target(stroke.colour),
        shadeTarget(stroke.shade != nullptr ? stroke.shade->colour : juce::Colour());
    const size_t count = segments.size();
    // The columns [from, to) over the rows [rowsFrom, rowsTo).
    const auto strokeColumns = [&](int from, int to, int rowsFrom, int rowsTo)
    {
        // The segments [first, last) reach into the column. The curve runs left to right, so the
        // first column's are found by halving, which matters when many small areas are stroked.
        const auto endsLeftOf = [&](const StrokeSegment& segment, float reach)
        { return segment.start.x + segment.direction.x < reach; };
        size_t first = static_cast<size_t>(
            std::partition_point(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(count - 1),
                                 [&](const StrokeSegment& segment)
                                 { return endsLeftOf(segment, static_cast<float>(from) - radius); }) -
            segments.begin());
        size_t last = first;
        for (int x = from; x < to; ++x)
        {
            const auto reachLeft = static_cast<float>(x) - radius,
                       reachRight = static_cast<float>(x + 1) + radius;
            while (first + 1 < count && endsLeftOf(segments[first], reachLeft))
                ++first;
            last = std::max(last, first + 1);
            while (last < count && segments[last].start.x <= reachRight)
                ++last;
            const ColumnSamples samples(segments, x, first, last, radius);
            const Span extent = samples.extent();
            if (extent.empty())
                continue;
            float shares[maxStrokeSamples];
            const float share = alpha / static_cast<float>(samples.count);
            for (int i = 0; i < samples.count; ++i)
                shares[i] =
                    share *
                    (stroke.segmentOpacity != nullptr ? (*stroke.segmentOpacity)[samples.own[i]] : 1.0f);
            const int rowFrom = std::max(rowsFrom, static_cast<int>(std::floor(extent.low)));
            const int end = std::min(rowsTo, static_cast<int>(std::ceil(extent.high)));
            for (int y = rowFrom; y < end; ++y)
                if (const int weight = weightOf(samples.coverage(y, shares)); weight > 0)
                {
                    // The colour shaded at the row: blended toward the shade's colour as a pixel is.
                    const int shading = stroke.shade != nullptr ? stroke.shade->weightAt(y) : 0;
                    juce::uint8 shaded[bytesPerPixel];
                    std::copy(target.bytes, target.bytes + bytesPerPixel, shaded);
                    if (shading > 0)
                        blendPixel(shaded, shadeTarget.bytes, shading);
                    blendPixel(pixels.getPixelPointer(x, y), shaded, weight);
                }
        }
    };
    if (stroke.areas == nullptr)
        return strokeColumns(left, right, top, bottom);
    for (const auto& area : *stroke.areas)
        strokeColumns(std::max(left, area.getX()), std::min(right, area.getRight()),
                      std::max(top, area.getY()), std::min(bottom, area.getBottom()));
}
} // namespace PixelBlend

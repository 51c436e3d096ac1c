/*
 * Converts detector settings and measured levels into pixel coordinates and curves for a graph,
 * and finds which handle lies under a point. Construction fixes the scales from the width, and the
 * mappings in both directions build on them. Band levels go through levelPolyline to points and
 * through smoothLevelPath to cubics, which outputCurve samples and lowers by the combined response
 * of the reduction bells; reductionCurve traces that same response alone. The curve builders clear
 * the vectors they are given before filling them, so a caller can reuse its storage.
 */
#include "display/GraphGeometry.h"

#include "editor/lookandfeel/SharedDrawing.h"
#include "engine/CurveFunctions.h"

#include <algorithm>
#include <cmath>

namespace
{
// Layout units equal pixels at this width; a display 480 wide has a scale of 0.5.
constexpr double referenceWidth = 960.0;
constexpr double topDbY = 84.0;     // 0 dB on the level and response scales, in units of k or s
constexpr double levelSpan = 396.0; // 0 ... -48 dB
constexpr double levelRangeDb = 48.0;
constexpr double responseCentre = 282.0;
constexpr double responseHalfSpan = 196.0;
constexpr double responseRangeDb = 20.0;
constexpr double plotBottomUnits = 512.0;
constexpr double pivotHz = 1000.0;
constexpr double fallbackRate = 48000.0;
constexpr double bellGainEpsilon = 0.001;
// A band with less reduction than this gets no bell, which spares evaluating it at each point of a
// curve.
constexpr double activeReductionDb = 0.02;
constexpr double visibleDepthDb = 0.01;
constexpr int maxSections = 4;

double effectiveRate(double sampleRate) noexcept
{
    return sampleRate > 0.0 ? sampleRate : fallbackRate;
}

// The angle of a frequency at a rate, kept inside the band the filters are defined in.
double angleAt(double frequency, double sampleRate) noexcept
{
    // At 48000 Hz the highest angle is that of 23952 Hz, just short of pi. The rate is a divisor
    // here and must be above zero.
    return twoPi * std::clamp(frequency, 1.0, 0.499 * sampleRate) / sampleRate;
}

// Frequency and Q are limited before the design: at 48000 Hz a bell set to 22000 Hz is designed at
// 21600 Hz. The gain passes through unchanged.
BiquadCoefficients biasBell(const GraphParameters& p, double fs) noexcept
{
    return peakingDesign(fs, std::clamp(p.scBellFreq, 20.0, 0.45 * fs), std::clamp(p.scBellQ, 0.1, 12.0),
                         p.scBellGain);
}

bool bellActive(const GraphParameters& p) noexcept
{
    return std::abs(p.scBellGain) > bellGainEpsilon;
}

// Index 0 gives one section and index 3 gives four; an index outside that range takes the nearer
// end, so the count never exceeds maxSections.
int sectionCount(int slopeIndex) noexcept
{
    return std::clamp(slopeIndex + 1, 1, maxSections);
}

using Point = GraphGeometry::Point;

// Weighs the four points with the Bernstein polynomials, whose sum is 1: t = 0 gives the start,
// and t = 0.5 weighs them 0.125, 0.375, 0.375 and 0.125.
Point cubicAt(const GraphGeometry::Cubic& c, float t) noexcept
{
    const float u = 1.0f - t;
    const float a = u * u * u, b = 3.0f * u * u * t, d = 3.0f * u * t * t, e = t * t * t;
    return {a * c.start.x + b * c.control1.x + d * c.control2.x + e * c.end.x,
            a * c.start.y + b * c.control1.y + d * c.control2.y + e * c.end.y};
}
} // namespace

// The three scales have different lower limits, so text boxes and handles stay usable on a small
// display. Width 960 gives kScale 1, sScale 1 and r 8; width 240 gives 0.25, 0.5 and 6.
GraphGeometry::GraphGeometry(int width, int height, const GraphParameters& parameters) noexcept
    : w(width)
    , h(height)
    , p(parameters)
    , kScale(static_cast<float>(width / referenceWidth))
    , sScale(std::max(static_cast<float>(width / referenceWidth), 0.5f))
    , r(8.0f * std::max(static_cast<float>(width / referenceWidth), 0.75f))
{
}

float GraphGeometry::frequencyToX(double frequency) const noexcept
{
    // Raising the frequency to lowestHz first keeps the logarithm defined for zero or negative
    // input, which lands on the left edge.
    const double octaves = std::log2(std::max(frequency, lowestHz) / lowestHz);
    return static_cast<float>(w * std::clamp(octaves / octavesAcross, 0.0, 1.0));
}

double GraphGeometry::xToFrequency(float x) const noexcept
{
    // A display of no width reads as lowestHz instead of dividing by zero.
    const double t = w > 0 ? std::clamp(static_cast<double>(x) / w, 0.0, 1.0) : 0.0;
    return lowestHz * std::exp2(t * octavesAcross);
}

float GraphGeometry::levelToY(double db) const noexcept
{
    // At width 960, -24 dB is half the range and gives 84 + 198 = 282. Levels above 0 dB or below
    // -48 dB stay on the end of the scale.
    return static_cast<float>(kScale * (topDbY + levelSpan * std::clamp(-db / levelRangeDb, 0.0, 1.0)));
}

float GraphGeometry::responseToY(double db) const noexcept
{
    // Zero lies at the centre and positive gain goes up: with sScale 1, +10 dB gives 282 - 98 =
    // 184. The clamp holds steep filter slopes at the plot's bottom.
    const double y = sScale * (responseCentre - responseHalfSpan * db / responseRangeDb);
    return static_cast<float>(std::clamp(y, topDbY * sScale, plotBottomUnits * sScale));
}

// The tilt is in dB per octave around 1 kHz: a threshold of -20 dB with a tilt of 1.5 is -17 dB at
// 4 kHz. The frequency must be above zero.
double GraphGeometry::thresholdAt(double frequency) const noexcept
{
    return p.threshold + p.tilt * std::log2(frequency / pivotHz);
}

float GraphGeometry::thresholdToY(double frequency) const noexcept
{
    // Unlike levelToY this does not clamp, so a tilted line keeps its slope where it runs past the
    // ends of the level scale.
    return static_cast<float>(kScale * (topDbY + levelSpan * (-thresholdAt(frequency) / levelRangeDb)));
}

// The level scale's factor is kept off zero so that a display of no width still reads a level.
double GraphGeometry::yToLevel(float y) const noexcept
{
    return -(y / std::max(static_cast<double>(kScale), 0.001) - topDbY) / levelSpan * levelRangeDb;
}

double GraphGeometry::yToResponse(float y) const noexcept
{
    // Inverts responseToY without its clamp: with sScale 1, y = 184 gives 98 / 196 * 20 = +10 dB,
    // and a point outside the scale gives a gain beyond 20 dB, which the caller has to limit.
    return (responseCentre * sScale - y) / (responseHalfSpan * sScale) * responseRangeDb;
}

GraphGeometry::Point GraphGeometry::bellHandlePosition() const noexcept
{
    return {frequencyToX(p.scBellFreq), responseToY(p.scBellGain)};
}

std::array<GraphGeometry::Rect, 3> GraphGeometry::bellReadoutBoxes() const noexcept
{
    const Point bell = bellHandlePosition();
    const float top = bell.y - 27.0f * sScale, boxWidth = 58.0f * sScale, boxHeight = 14.0f * sScale;
    std::array<Rect, 3> boxes;
    // Each offset is one box width of 58 from the next, so the three boxes touch and the middle
    // one is centred on the handle.
    const float lefts[3] = {-87.0f, -29.0f, 29.0f};
    for (size_t i = 0; i < boxes.size(); ++i)
        boxes[i] = {bell.x + lefts[i] * sScale, top, boxWidth, boxHeight};
    return boxes;
}

GraphGeometry::Rect GraphGeometry::readoutBox(int kind) const noexcept
{
    const float s = sScale;
    const float filterTop = 99.0f * s;
    switch (kind)
    {
        case 1:
            return {highPassX() + 13.0f * s, filterTop, 70.0f * s, 15.0f * s};
        case 2:
            return {lowPassX() - 13.0f * s - 70.0f * s, filterTop, 70.0f * s, 15.0f * s};
        case 3:
        {
            // The box sits 15 units above the threshold line at the left edge, and the limits of
            // 84 and 465 keep it on the level scale when the line leaves it.
            const float y = std::clamp(thresholdToY(lowestHz) - 15.0f * s, 84.0f * s, 480.0f * s - 15.0f * s);
            return {16.0f * s, y, 92.0f * s, 14.0f * s};
        }
        default:
            return {};
    }
}

juce::Font GraphGeometry::thresholdReadoutFont() const
{
    return juce::Font(11.0f * sScale, juce::Font::bold);
}

GraphGeometry::Rect GraphGeometry::thresholdValueBox() const
{
    const juce::Font font = thresholdReadoutFont();
    const Rect readout = readoutBox(3);
    // The width of "-0.0" is the minimum, so the box does not shrink for a narrower text such as
    // "0.0".
    const float valueWidth = std::max(textWidth(font, juce::String(p.threshold, 1)), textWidth(font, "-0.0"));
    return {readout.getX() + textWidth(font, "THR "), readout.getY(), 4.0f * sScale + valueWidth,
            12.0f * sScale};
}

GraphGeometry::Rect GraphGeometry::highPassHatch() const noexcept
{
    return highPassActive() ? Rect(0.0f, 0.0f, highPassX(), plotBottom()) : Rect();
}

GraphGeometry::Rect GraphGeometry::lowPassHatch() const noexcept
{
    const float x = lowPassX();
    return lowPassActive() ? Rect(x, 0.0f, static_cast<float>(w) - x, plotBottom()) : Rect();
}

std::array<GraphGeometry::Point, 3> GraphGeometry::filterFlag(GraphHandle filter) const noexcept
{
    const float s = sScale;
    const bool highPass = filter == GraphHandle::highPass;
    const float x = highPass ? highPassX() : lowPassX();
    // The flag points into the range its filter passes, right for the high-pass and left for the
    // low-pass. Within 10 units of the edge ahead it turns round, so that its tip stays inside the
    // display.
    float direction = highPass ? 1.0f : -1.0f;
    if (highPass && x > static_cast<float>(w) - 10.0f * s)
        direction = -1.0f;
    if (!highPass && x < 10.0f * s)
        direction = 1.0f;
    return {Point(x, 84.0f * s), Point(x, 98.0f * s), Point(x + direction * 10.0f * s, 91.0f * s)};
}

// Filter bars parked on top of each other at an edge: the one that can be pulled back into the plot
// from there wins (a low-pass at the far left, a high-pass at the far right).
GraphHandle GraphGeometry::handleAt(Point point, bool curvesVisible) const noexcept
{
    // The bell is tested first and with a larger reach, 13.6 pixels when r is 8, so it wins where
    // it overlaps a filter bar or the threshold line.
    if (curvesVisible && point.getDistanceFrom(bellHandlePosition()) < 1.7f * r)
        return GraphHandle::bell;

    const float hx = highPassX(), lx = lowPassX();
    const float dh = std::abs(point.x - hx), dl = std::abs(point.x - lx);
    if (dh < r || dl < r)
    {
        const float e = 12.0f * sScale;
        const bool lowAtLeft = lx<e, highAtRight = hx> static_cast<float>(w) - e;
        if (lowAtLeft && !highAtRight)
            return GraphHandle::lowPass;
        if (!lowAtLeft && highAtRight)
            return GraphHandle::highPass;
        // With neither or both bars at their edges the nearer one wins, and a tie goes to the
        // high-pass.
        return dl < dh ? GraphHandle::lowPass : GraphHandle::highPass;
    }

    const double f = std::clamp(xToFrequency(point.x), lowestHz, highestHz);
    if (std::abs(point.y - thresholdToY(f)) < r - 1.0f)
        return GraphHandle::threshold;
    return GraphHandle::none;
}

void GraphGeometry::responseCurve(double sampleRate, std::vector<Point>& out) const
{
    const double fs = effectiveRate(sampleRate);
    // One point for every two pixels; the minimum of two keeps the divisor n - 1 above zero.
    const int n = std::max(w / 2, 2);

    BiquadCoefficients highPass[maxSections], lowPass[maxSections];
    int highPassCount = 0, lowPassCount = 0;
    if (highPassActive())
    {
        const ButterworthQs& qs = butterworthQs(sectionCount(p.scHpfSlope));
        for (; highPassCount < qs.count; ++highPassCount)
            highPass[highPassCount] =
                highPassDesign(fs, std::min(p.scHpfFreq, 0.45 * fs), qs.q[highPassCount]);
    }
    // A low-pass at or above 0.45 of the rate is left out, whereas the high-pass above is pulled
    // down to that limit. At 44100 Hz the limit is 19845 Hz.
    if (lowPassActive() && p.scLpfFreq < 0.45 * fs)
    {
        const ButterworthQs& qs = butterworthQs(sectionCount(p.scLpfSlope));
        for (; lowPassCount < qs.count; ++lowPassCount)
            lowPass[lowPassCount] = lowPassDesign(fs, p.scLpfFreq, qs.q[lowPassCount]);
    }
    const bool withBell = bellActive(p);
    const BiquadCoefficients bell = biasBell(p, fs);

    out.clear();
    for (int i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i) / (n - 1);
        const double omega = angleAt(lowestHz * std::exp2(t * octavesAcross), fs);
        // Sections in series multiply their power gains, so one logarithm per point is enough. The
        // floor of 1e-12, or -120 dB, keeps that logarithm finite.
        double power = 1.0;
        for (int j = 0; j < highPassCount; ++j)
            power *= biquadMagnitudeSquared(highPass[j], omega);
        for (int j = 0; j < lowPassCount; ++j)
            power *= biquadMagnitudeSquared(lowPass[j], omega);
        if (withBell)
            power *= biquadMagnitudeSquared(bell, omega);
        out.emplace_back(static_cast<float>(t * w), responseToY(10.0 * std::log10(std::max(power, 1e-12))));
    }
}

// The bias bell's gain in dB at a frequency, 0 while the bell is flat.
double GraphGeometry::bellGainAt(double frequency, double sampleRate) const noexcept
{
    if (!bellActive(p))
        return 0.0;
    const double fs = effectiveRate(sampleRate);
    return 10.0 *
           std::log10(std::max(biquadMagnitudeSquared(biasBell(p, fs), angleAt(frequency, fs)), 1e-12));
}

// Levels keep falling below -48 dB down to the bottom of the plot.
float GraphGeometry::levelPointY(double db) const noexcept
{
    // With sScale 1, -48 dB gives 480, and the bottom at 512 is reached near -51.9 dB. Levels
    // above 0 dB stay at the top.
    const double y = sScale * (topDbY + levelSpan * std::max(-db / levelRangeDb, 0.0));
    return static_cast<float>(std::min(y, plotBottomUnits * sScale));
}

void GraphGeometry::levelPolyline(const float* levelsDb, int count, double spacing, double sampleRate,
                                  std::vector<Point>& out) const
{
    out.clear();
    if (count <= 1)
        return;
    float y = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const double centre = lowestHz * std::exp2(i * spacing);
        // The bell's gain is taken off the level: -12 dB under a bell of +6 dB is drawn at -18 dB.
        y = levelPointY(levelsDb[i] - bellGainAt(centre, sampleRate));
        // The first and last levels are repeated at x = 0 and x = w, so the line spans the full
        // width even when the last band's centre falls short of the right edge. Two bands thus
        // give four points.
        if (i == 0)
            out.emplace_back(0.0f, y);
        out.emplace_back(frequencyToX(centre), y);
    }
    out.emplace_back(static_cast<float>(w), y);
}

void GraphGeometry::smoothLevelPath(const std::vector<Point>& q, std::vector<Cubic>& out) const
{
    out.clear();
    const int n = static_cast<int>(q.size());
    const float top = 84.0f * sScale, bottom = plotBottom();
    auto at = [&](int i) { return q[static_cast<size_t>(std::clamp(i, 0, n - 1))]; };
    // A cubic stays within the hull of its four points, so limiting the control points stops the
    // smoothing from overshooting the plot while the end points lie inside it.
    auto keepInPlot = [&](Point c) { return Point(c.x, std::clamp(c.y, top, bottom)); };
    // Catmull-Rom tangents as Bezier controls: each control lies a sixth of the distance between a
    // point's two neighbours away from it. At the ends, at() repeats the outermost point as the
    // missing neighbour. Fewer than two points give no segments.
    for (int k = 0; k + 1 < n; ++k)
        out.push_back({at(k), keepInPlot(at(k) + (at(k + 1) - at(k - 1)) / 6.0f),
                       keepInPlot(at(k + 1) - (at(k + 2) - at(k)) / 6.0f), at(k + 1)});
}

double GraphGeometry::eqResponseDb(double frequency, const Reductions& reductions) noexcept
{
    return EqResponse(reductions).atDb(frequency);
}

GraphGeometry::EqResponse::EqResponse(const Reductions& reductions) noexcept
    : sampleRate(reductions.layout.sampleRate)
{
    const DisplayFeed::BandLayout& layout = reductions.layout;
    const int bands = std::min(layout.count, reductions.count);
    // Reductions are positive dB, so each is negated to make a cutting bell. Bands are packed
    // without gaps, and count ends as the number of bells atDb has to visit.
    for (int b = 0; b < bands; ++b)
        if (reductions.reductionDb[b] >= activeReductionDb)
            bells[count++] = peakingFromAmplitude(layout.cosW0[b], layout.alpha[b],
                                                  gainToA(-static_cast<double>(reductions.reductionDb[b])));
}

// The product of the bands' power ratios is taken to dB before it could leave the doubles' range.
double GraphGeometry::EqResponse::atDb(double frequency) const noexcept
{
    if (count == 0)
        return 0.0;
    const double omega = sampleRate > 0.0 ? angleAt(frequency, sampleRate) : 0.0;
    const double cosW = std::cos(omega), sinW = std::sin(omega);
    // The double-angle identities give the second-order terms without further trigonometric calls,
    // and all bells share the four values.
    const double cos2W = 2.0 * cosW * cosW - 1.0, sin2W = 2.0 * sinW * cosW;
    constexpr double floor = 1e-30, renormaliseBelow = 1e-200;
    double decibels = 0.0, product = 1.0;
    for (int b = 0; b < count; ++b)
    {
        const BiquadCoefficients& c = bells[b];
        const double numRe = c.b0 + c.b1 * cosW + c.b2 * cos2W, numIm = c.b1 * sinW + c.b2 * sin2W;
        const double denRe = 1.0 + c.a1 * cosW + c.a2 * cos2W, denIm = c.a1 * sinW + c.a2 * sin2W;
        product *=
            std::max(floor, numRe * numRe + numIm * numIm) / std::max(floor, denRe * denRe + denIm * denIm);
        if (product < renormaliseBelow)
        {
            // The logarithm of a product is the sum of the logarithms, so nothing is lost: a
            // product of 1e-210 adds -2100 dB and the product starts again from 1.
            decibels += 10.0 * std::log10(product);
            product = 1.0;
        }
    }
    return decibels + 10.0 * std::log10(product);
}

void GraphGeometry::outputCurve(const std::vector<Cubic>& path, const Reductions& reductions,
                                std::vector<Point>& out) const
{
    out.clear();
    const float step = std::max(2.5f * sScale, 1.0f);
    // This is the level scale's own slope, 396 units over 48 dB, so a response of -4 dB lowers the
    // curve by 33 pixels when sScale is 1.
    const float pixelsPerDb = 8.25f * sScale;
    const EqResponse eq(reductions);
    auto lowered = [&](Point at)
    {
        const double response = eq.atDb(xToFrequency(at.x));
        return Point(at.x, std::min(static_cast<float>(at.y - response * pixelsPerDb), plotBottom()));
    };
    for (const Cubic& segment : path)
    {
        // Each segment gives its start but not its end, which the next one supplies; the last end
        // is added after the loop. A segment 10 pixels wide with a step of 2.5 gives four points.
        // The minimum of one covers segments of no width, such as the doubled first point from
        // levelPolyline.
        const int m = std::max(static_cast<int>(std::ceil((segment.end.x - segment.start.x) / step)), 1);
        for (int j = 0; j < m; ++j)
            out.push_back(lowered(cubicAt(segment, static_cast<float>(j) / m)));
    }
    if (!path.empty())
        out.push_back(lowered(path.back().end));
}

// Splits the curve into runs of equal depth bucket, each naming its bucket, its first index in the
// shared point list and its point count. Stretches of no visible depth belong to no run.
void GraphGeometry::reductionCurve(const Reductions& reductions, ReductionCurve& out) const
{
    out.points.clear();
    out.runs.clear();
    const float step = std::max(2.0f * sScale, 1.0f);
    double deepest = 0.0;
    int previousBucket = -1;
    Point previous;
    const EqResponse eq(reductions);
    for (float x = 0.0f; x <= static_cast<float>(w) + 0.5f; x += step)
    {
        const double v = eq.atDb(xToFrequency(x));
        const Point point(x, levelToY(std::clamp(v, -levelRangeDb, 0.0)));
        const double depth = -v;
        deepest = std::max(deepest, depth);
        // Depth is graded up to 1 dB and rounded: 0.25 dB gives floor(25.25) = 25, and 1 dB or
        // more gives 99. Depths up to 0.01 dB give -1.
        const int bucket =
            depth > visibleDepthDb
                ? std::clamp(static_cast<int>(std::floor(std::min(depth, 1.0) * 99.0 + 0.5)), 0, 99)
                : -1;
        if (bucket >= 0 && bucket == previousBucket)
        {
            out.points.push_back(point);
            ++out.runs.back().count;
        }
        else if (bucket >= 0)
        {
            const int first = static_cast<int>(out.points.size());
            // The previous point is stored again so that neighbouring runs meet without a gap.
            // Buckets 25, 25, 30 store points 0, 1, 1, 2, and the second run starts at index 2
            // with a count of 2.
            if (previousBucket >= 0)
                out.points.push_back(previous);
            out.points.push_back(point);
            out.runs.push_back({bucket, first, static_cast<int>(out.points.size()) - first});
        }
        previousBucket = bucket;
        previous = point;
    }
    out.maxReductionDb = static_cast<float>(deepest);
}

std::vector<GraphGeometry::GridLine> GraphGeometry::verticalGridLines() const
{
    std::vector<GridLine> lines;
    // The lines start at 30 Hz and follow the digits of each decade; the flag marks the powers of
    // ten.
    for (double decade : {10.0, 100.0, 1000.0})
        for (int digit = decade == 10.0 ? 3 : 1; digit <= 9; ++digit)
            lines.push_back({frequencyToX(decade * digit), digit == 1});
    lines.push_back({frequencyToX(10000.0), true});
    return lines;
}

std::vector<float> GraphGeometry::horizontalGridLines() const
{
    std::vector<float> lines;
    for (int db = -6; db >= -48; db -= 6)
        lines.push_back(std::trunc(levelToY(db)));
    return lines;
}

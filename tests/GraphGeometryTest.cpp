/*
 * Checks the graph's arithmetic without a display: a GraphGeometry is built from a width, a height
 * and GraphParameters, and its positions, hit tests, boxes and curves are compared with
 * hand-worked numbers or a second calculation. Conversions and hit tests run as tables whose rows
 * hold a function of the geometry. Curves are written into containers that the caller passes in
 * and reuses. The output, reduction and equaliser curves also need the band layout of a prepared
 * engine, which a fixture copies out of a processor.
 */
#include "display/GraphGeometry.h"
#include "engine/CurveFunctions.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Point = GraphGeometry::Point;

GraphParameters with(std::function<void(GraphParameters&)> change)
{
    GraphParameters p;
    change(p);
    return p;
}

const GraphParameters defaults;
// Threshold -48 dB tilted +6 dB/oct: -81.9 dB at 20 Hz, far below the -48 dB line.
const GraphParameters steepLow = with([](GraphParameters& p) { p.threshold = -48.0, p.tilt = 6.0; });
const GraphParameters bothLeft = with([](GraphParameters& p) { p.scHpfFreq = 20.0, p.scLpfFreq = 20.0; });
const GraphParameters bothRight =
    with([](GraphParameters& p) { p.scHpfFreq = 20000.0, p.scLpfFreq = 20000.0; });
const GraphParameters stacked = with([](GraphParameters& p) { p.scHpfFreq = 1000.0, p.scLpfFreq = 1000.0; });
const GraphParameters filtersIn = with([](GraphParameters& p) { p.scHpfFreq = 100.0, p.scLpfFreq = 5000.0; });

// One conversion and the number it must give. The parameters are held by reference, so the set a
// row names has to outlive the table, as the constants above do.
struct ValueCase
{
    const char* name;
    int width;
    const GraphParameters& parameters;
    std::function<double(const GraphGeometry&)> value;
    double expected;
};

// One mouse position and the handle it must find. The point is a function of the geometry because
// bars, line and bell move with the width and the parameters.
struct HitCase
{
    const char* name;
    int width;
    const GraphParameters& parameters;
    std::function<Point(const GraphGeometry&)> point;
    bool curvesVisible;
    GraphHandle expected;
};

TEST(GraphGeometry, ConversionsAndHitTestsAtTheirEdges)
{
    // The level scale's factor at 400 px, 400 / 960 = 0.4167. It takes the 0 dB line from y 84 to
    // 35, while the response centre, held at 0.5, goes from 282 to 141.
    const double k400 = 400.0 / 960.0;
    // The rows at 960 px fix the two vertical scales: 0 and -48 dB at y 84 and 480 make 8.25 px
    // per dB of level, and +20 and -20 dB at 86 and 478 make 9.8 px per dB of response around y
    // 282. The threshold line alone may leave the plot: the tilted one is at -81.9 dB at 20 Hz,
    // about y 759 on a 540 px graph.
    const ValueCase values[] = {
        {"below 20 Hz pins to the left edge", 960, defaults, [](auto& g) { return g.frequencyToX(10.0); },
         0.0},
        {"above 20 kHz pins to the right edge", 960, defaults,
         [](auto& g) { return g.frequencyToX(40000.0); }, 960.0},
        {"1 kHz", 960, defaults, [](auto& g) { return g.frequencyToX(1000.0); },
         960.0 * std::log2(50.0) / std::log2(1000.0)},
        {"left of the plot is 20 Hz", 960, defaults, [](auto& g) { return g.xToFrequency(-5.0f); }, 20.0},
        {"right of the plot is 20 kHz", 960, defaults, [](auto& g) { return g.xToFrequency(965.0f); },
         20000.0},
        {"level above 0 dB pins to the top line", 960, defaults, [](auto& g) { return g.levelToY(6.0); },
         84.0},
        {"level below -48 dB pins to the bottom line", 960, defaults,
         [](auto& g) { return g.levelToY(-60.0); }, 480.0},
        {"+20 dB response", 960, defaults, [](auto& g) { return g.responseToY(20.0); }, 86.0},
        {"-20 dB response", 960, defaults, [](auto& g) { return g.responseToY(-20.0); }, 478.0},
        {"response clamps to the plot", 960, defaults, [](auto& g) { return g.responseToY(-40.0); }, 512.0},
        // Below W = 480 the level scale shrinks with k while every other size stays at s = 0.5.
        {"k below 480", 400, defaults, [](auto& g) { return g.k(); }, k400},
        {"s below 480", 400, defaults, [](auto& g) { return g.s(); }, 0.5},
        {"0 dB line uses k", 400, defaults, [](auto& g) { return g.levelToY(0.0); }, 84.0 * k400},
        {"grid uses k", 400, defaults, [](auto& g) { return g.horizontalGridLines().back(); },
         std::trunc(480.0 * k400)},
        {"response centre uses s", 400, defaults, [](auto& g) { return g.responseToY(0.0); }, 141.0},
        {"filter readouts use s", 400, defaults, [](auto& g) { return g.readoutBox(1).getY(); }, 49.5},
        {"hit radius at 400", 400, defaults, [](auto& g) { return g.hitRadius(); }, 6.0},
        {"hit radius at 1920", 1920, defaults, [](auto& g) { return g.hitRadius(); }, 16.0},
        {"tilted threshold at 20 Hz", 960, steepLow, [](auto& g) { return g.thresholdAt(20.0); },
         -48.0 + 6.0 * std::log2(0.02)},
        {"the threshold line is not clamped", 960, steepLow, [](auto& g) { return g.thresholdToY(20.0); },
         84.0 + 396.0 * (48.0 - 6.0 * std::log2(0.02)) / 48.0},
        {"threshold readout stays on the plot", 960, steepLow, [](auto& g) { return g.readoutBox(3).getY(); },
         465.0},
    };
    for (const ValueCase& c : values)
        EXPECT_NEAR(c.value(GraphGeometry(c.width, 540, c.parameters)), c.expected, 1e-3) << c.name;

    auto at = [](float x, float y) { return [=](const GraphGeometry&) { return Point(x, y); }; };
    // Puts the point dy px below the threshold line. The line is evaluated at the frequency under
    // x, so the offset holds on a tilted line too.
    auto onThreshold = [](float x, float dy)
    { return [=](const GraphGeometry& g) { return Point(x, g.thresholdToY(g.xToFrequency(x)) + dy); }; };
    auto besideBell = [](float dx)
    { return [=](const GraphGeometry& g) { return g.bellHandlePosition() + Point(dx, 0.0f); }; };
    // At 960 px the radius r is 8, and the rows sit 0.1 px either side of each limit: 8 for a bar,
    // 7 for the threshold, 13.6 for the bell. Where both bars share an edge, the one that can
    // still leave it has to win: the filters may not pass each other, so at 20 Hz only the
    // low-pass can move and at 20 kHz only the high-pass.
    const HitCase hits[] = {
        {"both bars at the left edge: the low-pass", 960, bothLeft, at(3.0f, 300.0f), false,
         GraphHandle::lowPass},
        {"both bars at the right edge: the high-pass", 960, bothRight, at(957.0f, 300.0f), false,
         GraphHandle::highPass},
        {"separate bars: the nearer one", 960, filtersIn,
         [](const GraphGeometry& g) { return Point(g.highPassX() + 3.0f, 300.0f); }, false,
         GraphHandle::highPass},
        {"a tie picks the high-pass", 960, stacked,
         [](const GraphGeometry& g) { return Point(g.lowPassX() + 2.0f, 300.0f); }, false,
         GraphHandle::highPass},
        {"within the radius of a bar", 960, filtersIn,
         [](const GraphGeometry& g) { return Point(g.lowPassX() - 7.9f, 200.0f); }, false,
         GraphHandle::lowPass},
        {"just outside the radius of a bar", 960, filtersIn,
         [](const GraphGeometry& g) { return Point(g.lowPassX() - 8.1f, 200.0f); }, false, GraphHandle::none},
        {"threshold within r - 1", 960, defaults, onThreshold(480.0f, 6.9f), false, GraphHandle::threshold},
        {"threshold beyond r - 1", 960, defaults, onThreshold(480.0f, 7.1f), false, GraphHandle::none},
        {"the unclamped threshold is hit below -48 dB", 960, steepLow, onThreshold(60.0f, 2.0f), false,
         GraphHandle::threshold},
        {"bell within 1.7 r while the curves are shown", 960, defaults, besideBell(13.5f), true,
         GraphHandle::bell},
        {"bell beyond 1.7 r", 960, defaults, besideBell(13.7f), true, GraphHandle::none},
        {"no bell while the curves are hidden", 960, defaults, besideBell(0.0f), false, GraphHandle::none},
        {"smaller radius on a small graph", 400, filtersIn,
         [](const GraphGeometry& g) { return Point(g.lowPassX() - 6.1f, 100.0f); }, false, GraphHandle::none},
    };
    for (const HitCase& c : hits)
    {
        const GraphGeometry g(c.width, 540, c.parameters);
        EXPECT_EQ(g.handleAt(c.point(g), c.curvesVisible), c.expected) << c.name;
    }
}

// A filter at its own end of the axis, 20 Hz for the high-pass and 20 kHz for the low-pass, counts
// as inactive. Point 2 of a flag lies 10 px from its bar on the side that has room: at x 10 for a
// high-pass at 0, but at 950 for one parked at 960.
TEST(GraphGeometry, BoxesFlagsAndHatching)
{
    const GraphGeometry parked(960, 540, bothRight);
    EXPECT_FALSE(parked.highPassHatch().isEmpty());
    EXPECT_TRUE(parked.lowPassHatch().isEmpty()) << "an inactive filter hatches nothing";
    EXPECT_EQ(parked.filterFlag(GraphHandle::highPass)[2].x, 950.0f) << "the flag turns back into the plot";

    const GraphGeometry ends(960, 540, defaults);
    EXPECT_TRUE(ends.highPassHatch().isEmpty());
    EXPECT_TRUE(ends.lowPassHatch().isEmpty());
    EXPECT_EQ(ends.filterFlag(GraphHandle::highPass)[2].x, 10.0f);
    EXPECT_EQ(ends.filterFlag(GraphHandle::lowPass)[2].x, 950.0f);

    const GraphGeometry g(960, 540, filtersIn);
    const auto boxes = g.bellReadoutBoxes();
    const Point bell = g.bellHandlePosition();
    EXPECT_FLOAT_EQ(boxes[1].getCentreX(), bell.x) << "the gain box sits over the handle";
    EXPECT_FLOAT_EQ(boxes[0].getRight(), boxes[1].getX());
    EXPECT_FLOAT_EQ(boxes[0].getY(), bell.y - 27.0f);
    EXPECT_FLOAT_EQ(g.readoutBox(2).getRight(), g.lowPassX() - 13.0f);

    const auto value = g.thresholdValueBox();
    EXPECT_GT(value.getX(), g.readoutBox(3).getX()) << "after the THR caption";
    EXPECT_GT(value.getWidth(), 4.0f);
    EXPECT_FLOAT_EQ(value.getHeight(), 12.0f);
}

// At 960 px the curve has one point for every two pixels, 480 in all, with a floor of two points.
// The same vector goes into several calls, so responseCurve has to replace its contents: the
// second call must leave 480 points, not 482.
TEST(GraphGeometry, ResponseCurve)
{
    std::vector<Point> curve;
    GraphGeometry(3, 540, defaults).responseCurve(48000.0, curve);
    ASSERT_EQ(curve.size(), 2u) << "a very narrow graph still gets two points";
    EXPECT_EQ(curve.back().x, 3.0f);

    // Both filters at their ends and a flat bell: a flat line at 0 dB.
    GraphGeometry(960, 540, defaults).responseCurve(0.0, curve);
    // The sample rate passed here was 0. With both filters at their ends and no bell gain the
    // result must not depend on it.
    ASSERT_EQ(curve.size(), 480u);
    for (const Point& p : curve)
        ASSERT_FLOAT_EQ(p.y, 282.0f);

    // A bell gain within 0.001 dB counts as flat: the filters alone.
    std::vector<Point> nearlyFlatBell;
    GraphGeometry(960, 540, with([](GraphParameters& p) { p.scHpfFreq = 200.0, p.scBellGain = 0.0009; }))
        .responseCurve(48000.0, nearlyFlatBell);
    GraphGeometry(960, 540, with([](GraphParameters& p) { p.scHpfFreq = 200.0; }))
        .responseCurve(48000.0, curve);
    // Exact equality is meant: a bell this small has to be left out altogether, not merely add
    // very little.
    for (size_t i = 0; i < curve.size(); ++i)
        ASSERT_EQ(nearlyFlatBell[i].y, curve[i].y) << i;
    EXPECT_FLOAT_EQ(curve.front().y, 512.0f) << "far below the cutoff";
    EXPECT_NEAR(curve.back().y, 282.0f, 0.01f);

    // A 12 dB bell reaches +12 dB at its centre.
    const GraphGeometry boosted(960, 540, with([](GraphParameters& p) { p.scBellGain = 12.0; }));
    boosted.responseCurve(48000.0, curve);
    // Smaller y is higher, so the search starts at the plot's lower clamp, 512, and takes the
    // minimum. The peak belongs at 282 - 12 * 9.8 = 164.4; half a pixel allows for points 2 px
    // apart that miss the exact centre.
    float highest = 512.0f;
    for (const Point& p : curve)
        highest = std::min(highest, p.y);
    EXPECT_NEAR(highest, boosted.responseToY(12.0), 0.5f);
}

// Holds the band layout of an engine prepared at 48 kHz. copyLayout fills the fixture's own
// struct, so the processor can go at the end of the constructor. The tests rely on band 15 being
// centred on 640 Hz.
struct PreparedLayout : ::testing::Test
{
    DisplayFeed::BandLayout layout;

    PreparedLayout()
    {
        VorlexAudioProcessor processor;
        processor.prepareToPlay(48000.0, 512);
        processor.engine().displayFeed().consumer().copyLayout(layout);
    }
};

TEST_F(PreparedLayout, LevelAndOutputCurves)
{
    const GraphGeometry g(960, 540, defaults);
    float levels[30], reductions[30] = {};
    for (int i = 0; i < 30; ++i)
        levels[i] = -12.0f;
    std::vector<Point> polyline;
    g.levelPolyline(levels, 1, 1.0 / 3.0, 48000.0, polyline);
    EXPECT_TRUE(polyline.empty()) << "one band draws no curve";

    g.levelPolyline(levels, 30, 1.0 / 3.0, 48000.0, polyline);
    // Thirty bands a third of an octave apart, plus one point at each edge of the plot, so band b
    // is point b + 1.
    ASSERT_EQ(polyline.size(), 32u);
    EXPECT_EQ(polyline.front().x, 0.0f);
    EXPECT_EQ(polyline.back().x, 960.0f);
    for (const Point& p : polyline)
        ASSERT_FLOAT_EQ(p.y, 84.0f + 396.0f / 4.0f);

    // The bias bell's boost is taken out of the drawn level.
    const GraphGeometry biased(960, 540,
                               with([](GraphParameters& p) { p.scBellFreq = 640.0, p.scBellGain = 6.0; }));
    std::vector<Point> corrected;
    biased.levelPolyline(levels, 30, 1.0 / 3.0, 48000.0, corrected);
    // Point 16 is band 15. Taking 6 dB out of its level moves it down by 6 * 8.25 = 49.5 px.
    EXPECT_NEAR(corrected[16].y - polyline[16].y, 6.0f * 8.25f, 0.05f) << "band 15 at 640 Hz";

    std::vector<GraphGeometry::Cubic> path;
    g.smoothLevelPath(polyline, path);
    ASSERT_EQ(path.size(), polyline.size() - 1);
    std::vector<Point> output;
    g.outputCurve(path, {reductions, 30, layout}, output);
    for (const Point& p : output)
        ASSERT_FLOAT_EQ(p.y, polyline[0].y) << "no reduction: the output lies on the levels";

    reductions[15] = 6.0f;
    g.outputCurve(path, {reductions, 30, layout}, output);
    // The lowest place on the screen has the largest y, so the search starts from 0. The levels
    // lie at y 183, and 6 dB of reduction takes the output to about 232.5.
    float lowest = 0.0f;
    for (const Point& p : output)
        lowest = std::max(lowest, p.y);
    EXPECT_NEAR(lowest - polyline[0].y, 6.0f * 8.25f, 0.5f) << "6 dB lower where the band reduces";
    EXPECT_FLOAT_EQ(output.back().x, 960.0f);
}

// A run is a stretch of points in one bucket, given as a first index and a count into
// curve.points. Buckets grow by about 100 to the dB and stop at 99, so 0.5 dB lands near 50.
TEST_F(PreparedLayout, ReductionCurveBuckets)
{
    const GraphGeometry g(960, 540, defaults);
    float reductions[30] = {};
    GraphGeometry::ReductionCurve curve;
    g.reductionCurve({reductions, 30, layout}, curve);
    EXPECT_TRUE(curve.runs.empty());
    EXPECT_EQ(curve.maxReductionDb, 0.0f);

    reductions[15] = 0.5f;
    g.reductionCurve({reductions, 30, layout}, curve);
    EXPECT_NEAR(curve.maxReductionDb, 0.5f, 0.02f);
    int deepestBucket = 0;
    for (const auto& run : curve.runs)
        deepestBucket = std::max(deepestBucket, run.bucket);
    EXPECT_NEAR(deepestBucket, 50, 2);

    reductions[15] = 6.0f;
    g.reductionCurve({reductions, 30, layout}, curve);
    EXPECT_NEAR(curve.maxReductionDb, 6.0f, 0.1f);
    ASSERT_GT(curve.runs.size(), 2u);
    // Neighbours in the same bucket would have been one run. A run stored directly after another
    // repeats its last point, so that each can be drawn as a line by itself without a gap between
    // them.
    for (size_t i = 1; i < curve.runs.size(); ++i)
    {
        const auto& before = curve.runs[i - 1];
        const auto& run = curve.runs[i];
        ASSERT_NE(run.bucket, before.bucket);
        if (run.first == before.first + before.count)
            EXPECT_EQ(curve.points[(size_t)run.first],
                      curve.points[(size_t)(before.first + before.count - 1)])
                << "a run that continues another starts where it ended";
    }
    bool deepReached = false;
    for (const auto& run : curve.runs)
        deepReached |= run.bucket == 99;
    EXPECT_TRUE(deepReached) << "1 dB and more is bucket 99";
    // The curve hangs from the 0 dB line on the level scale, so 6 dB is y 84 + 49.5 = 133.5.
    float bottom = 0.0f;
    for (const Point& p : curve.points)
        bottom = std::max(bottom, p.y);
    EXPECT_NEAR(bottom, g.levelToY(-6.0), 1.0f);

    // Without a layout rate every bell is evaluated at 0 Hz, where it is flat.
    DisplayFeed::BandLayout noRate = layout;
    noRate.sampleRate = 0.0;
    // The curve still holds the runs of the 6 dB case, so finding none afterwards also shows that
    // the call clears what it is given.
    g.reductionCurve({reductions, 30, noRate}, curve);
    EXPECT_TRUE(curve.runs.empty());
    EXPECT_NEAR(curve.maxReductionDb, 0.0f, 1e-6f);
}

// The response as the sum of each reducing band's bell in dB, as the engine's helper gives it.
double summedBellsDb(double frequency, const float* reductions, const DisplayFeed::BandLayout& layout)
{
    const double omega = twoPi * frequency / layout.sampleRate;
    double total = 0.0;
    // Bands under 0.02 dB are skipped because EqResponse is expected to skip them too; the 0.019
    // dB case fails if the two limits drift apart. Reductions are positive numbers, so the sign is
    // turned to make a cut.
    for (int b = 0; b < layout.count; ++b)
        if (reductions[b] >= 0.02f)
            total += bellMagnitudeDb(layout.cosW0[b], layout.alpha[b], std::cos(omega), std::sin(omega),
                                     -reductions[b]);
    return total;
}

// EqResponse is built once for a set of reductions and then asked at many frequencies. The plain
// sum above is the reference for whatever way it combines the bands.
TEST_F(PreparedLayout, EqResponseIsTheSumOfTheReducingBells)
{
    struct Case
    {
        const char* name;
        std::function<float(int band)> reduction;
    };
    const Case cases[] = {
        {"one band", [](int b) { return b == 15 ? 6.0f : 0.0f; }},
        {"every band a little", [](int) { return 0.5f; }},
        {"every band deep", [](int) { return 48.0f; }},
        {"below the active depth", [](int b) { return b % 2 == 0 ? 0.019f : 3.0f; }},
    };
    for (const Case& c : cases)
    {
        float reductions[DisplayFeed::maxBands] = {};
        for (int b = 0; b < layout.count; ++b)
            reductions[b] = c.reduction(b);
        const GraphGeometry::EqResponse response({reductions, layout.count, layout});
        for (double f = 20.0; f <= 20000.0; f *= 1.1)
            ASSERT_NEAR(response.atDb(f), summedBellsDb(f, reductions, layout), 1e-6)
                << c.name << " at " << f;
        EXPECT_DOUBLE_EQ(response.atDb(1000.0),
                         GraphGeometry::eqResponseDb(1000.0, {reductions, layout.count, layout}))
            << c.name;
    }

    // Every band on one frequency and at full depth: the product of the bands' power ratios leaves
    // the doubles' range long before the last band.
    DisplayFeed::BandLayout stackedBands = layout;
    stackedBands.count = DisplayFeed::maxBands;
    float deep[DisplayFeed::maxBands];
    for (int b = 0; b < stackedBands.count; ++b)
    {
        stackedBands.cosW0[b] = layout.cosW0[15];
        stackedBands.alpha[b] = layout.alpha[15];
        // At the centre 60 dB is a power ratio of 1e-6, so a product over some fifty bands passes
        // the smallest normal double, about 1e-308.
        deep[b] = 60.0f;
    }
    const GraphGeometry::EqResponse stackedResponse({deep, stackedBands.count, stackedBands});
    for (double f : {100.0, 640.0, 5000.0})
    {
        // The tolerance is relative because the sum grows with the band count: at 640 Hz each band
        // adds -60 dB, which is already -1800 dB for 30 bands.
        const double expected = summedBellsDb(f, deep, stackedBands);
        EXPECT_NEAR(stackedResponse.atDb(f), expected, 1e-6 * std::abs(expected)) << f;
    }
}

// The 26 lines are 7 from 30 to 90 Hz, 9 from 100 to 900 Hz, 9 from 1 to 9 kHz, and 10 kHz. The
// three major ones match the decades 100 Hz, 1 kHz and 10 kHz.
TEST(GraphGeometry, GridLines)
{
    const GraphGeometry g(960, 540, defaults);
    const auto vertical = g.verticalGridLines();
    ASSERT_EQ(vertical.size(), 26u);
    EXPECT_FLOAT_EQ(vertical.front().position, g.frequencyToX(30.0));
    EXPECT_FLOAT_EQ(vertical.back().position, g.frequencyToX(10000.0));
    int majors = 0;
    for (size_t i = 0; i < vertical.size(); ++i)
    {
        majors += vertical[i].major;
        if (i > 0)
            EXPECT_GT(vertical[i].position, vertical[i - 1].position);
    }
    EXPECT_EQ(majors, 3);
    const auto horizontal = g.horizontalGridLines();
    ASSERT_EQ(horizontal.size(), 8u);
    // Eight lines divide 48 dB into steps of 6 dB, with none at 0 dB itself. Positions are cut to
    // whole pixels: 133.5 becomes 133.
    EXPECT_EQ(horizontal.front(), std::trunc(84.0f + 396.0f / 8.0f));
}
} // namespace

/*
 * Renders the graph into off-screen images and judges it by its pixels, which are counted or
 * searched inside rectangles whose place comes from fixed coordinates or from the graph's
 * geometry. Tests on the painter fixture change parameters, levels or animation flags, call
 * paint() and measure the image. The geometry is built afresh from the current parameters, so
 * these must be set before paint() and geometry() are called. Text and colour functions are
 * checked without an image, and the pause overlay is checked on two complete displays.
 */
#include "display/DetectorEqDisplay.h"
#include "display/DisplayRegistry.h"
#include "display/GraphPainter.h"
#include "display/GraphTexts.h"
#include "editor/Palette.h"
#include "tests/GuiTestSupport.h"
#include "tests/TestSupport.h"

#include <cmath>
#include <memory>

using namespace testing_support;

namespace
{
constexpr int bandAt640Hz = 15; // engine band 15 is centred at 20 * 2^5 Hz

// High for amber, about zero for the greys of the graph, negative for its blues.
int amberness(juce::Colour c)
{
    // The channels are promoted to int, so the result can be negative. A grey gives 0 because red
    // plus green equals twice blue; (255, 190, 0) gives 445 and pure blue gives -510.
    return c.getRed() + c.getGreen() - 2 * c.getBlue();
}

bool isPink(juce::Colour c)
{
    // Greys fail however bright they are, since their red does not lead their green. The floor of
    // 120 keeps out dark reds.
    return c.getRed() > 120 && c.getRed() - c.getGreen() > 80;
}

// A painter fed by the animation of a prepared processor's display feed after one tick, with the drawn
// levels, reductions and the scene set by each test.
struct PaintedGraph : ::testing::Test
{
    // Declared before the animation and so destroyed after it, because the animation is built on a
    // feed reached through this processor's engine.
    std::unique_ptr<VorlexAudioProcessor> processor = std::make_unique<VorlexAudioProcessor>();
    std::unique_ptr<DisplayAnimation> animation;
    DisplayAnimation::DrawnLevels levels{};
    GraphParameters parameters;
    GraphScene scene;
    GraphPainter painter;

    void SetUp() override
    {
        // The order matters: the processor is prepared first, then its feed is set live, and only
        // then is the animation built and ticked. The assertions below stop a test early if that
        // one tick did not make the analysis ready or if band 15, which the tests write to, does
        // not exist.
        processor->prepareToPlay(48000.0, 512);
        auto& feed = processor->engine().displayFeed().consumer();
        feed.setDisplayLive(true);
        animation = std::make_unique<DisplayAnimation>(feed);
        DisplayAnimation::TickInput input;
        input.nowMs = 33.0;
        animation->tick(input);
        ASSERT_TRUE(animation->analysisReady);
        ASSERT_GT(animation->reductionBandCount, bandAt640Hz);
        scene.sampleRate = 48000.0;
        // Silence is the drawn floor and not zero, which would be a level of 0 dB, so both level
        // arrays are filled explicitly.
        std::fill(std::begin(levels.level), std::end(levels.level), DisplayAnimation::drawnFloorDb);
        std::fill(std::begin(levels.sidechainLevel), std::end(levels.sidechainLevel),
                  DisplayAnimation::drawnFloorDb);
    }

    GraphGeometry geometry(int width = 960, int height = 540) const { return {width, height, parameters}; }

    juce::Image paint(int width = 960, int height = 540)
    {
        const GraphGeometry frameGeometry = geometry(width, height);
        return gui_test::render(width, height,
                                [&](juce::Graphics& g) {
                                    painter.paint(g, {frameGeometry, *animation, levels, scene});
                                });
    }
};

TEST(GraphTexts, FormatsReadoutsLabelsAndTheThresholdCaption)
{
    struct Case
    {
        juce::String text, expected;
    };
    // The format is chosen from the value before rounding. So 999.6 stays in Hz and reads "1000
    // Hz", and 9999 keeps the two decimals used below 10 kHz and reads "10.00 kHz", while 12345
    // gets one decimal. Gains carry a plus sign, even at zero, but a positive tilt does not. A
    // tilt of 0.005 counts as none and leaves the bare unit.
    const Case cases[] = {
        {GraphTexts::frequency(632.0), "632 Hz"},
        {GraphTexts::frequency(12345.0), "12.3 kHz"},
        {GraphTexts::frequency(1234.0), "1.23 kHz"},
        {GraphTexts::frequency(999.6), "1000 Hz"},
        {GraphTexts::frequency(20.0), "20 Hz"},
        {GraphTexts::frequency(9999.0), "10.00 kHz"},
        {GraphTexts::gain(0.0), "+0.0 dB"},
        {GraphTexts::gain(4.26), "+4.3 dB"},
        {GraphTexts::gain(-3.5), "-3.5 dB"},
        {GraphTexts::quality(1.0), "Q 1.00"},
        {GraphTexts::quality(0.707), "Q 0.71"},
        {"THR " + GraphTexts::thresholdValue(-24.0) + GraphTexts::thresholdUnit(0.0), "THR -24.0 dB"},
        {"THR " + GraphTexts::thresholdValue(-24.0) + GraphTexts::thresholdUnit(-1.5),
         "THR -24.0 dB   -1.5 dB/oct"},
        {GraphTexts::thresholdUnit(0.005), " dB"},
        {GraphTexts::thresholdUnit(1.5), " dB   1.5 dB/oct"},
        {GraphTexts::levelLabel(-24), "-24"},
        {GraphTexts::frequencyLabel(30), "30"},
        {GraphTexts::frequencyLabel(500), "500"},
        {GraphTexts::frequencyLabel(1000), "1k"},
        {GraphTexts::frequencyLabel(10000), "10k"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

TEST(GraphPainterColours, DerivedShadesAndLevelLabelTints)
{
    // Written out as fixed ARGB values, so a change to either shade shows up here.
    EXPECT_EQ(GraphPainter::majorGridColour, juce::Colour(0xff61656a));
    EXPECT_EQ(GraphPainter::pauseTitleColour, juce::Colour(0xffc7ccd3));

    struct Case
    {
        int db;
        float maxReductionDb, pinkShare;
    };
    // Each label takes its tint over the 6 dB that lead to it: at 8 dB of reduction "-12" gets (8
    // - 6) / 6 = 1/3, and "-6" is held at 1. A shallow reduction is weakened further: 0.5 dB would
    // give "-6" a share of 0.5 / 6, but half of that is expected.
    const Case cases[] = {
        {-6, 0.0f, 0.0f},         {-6, 0.01f, 0.0f}, // no reduction: no tint
        {-6, 3.0f, 0.5f},         {-12, 3.0f, 0.0f}, // 3 dB: "-6" halfway, "-12" untouched
        {-6, 8.0f, 1.0f},         {-12, 8.0f, 1.0f / 3.0f},
        {-6, 0.5f, 0.5f / 12.0f}, // shallow reduction glows less
        {-48, 60.0f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GraphPainter::levelLabelColour(c.db, c.maxReductionDb),
                  palette::scaleTextColour.interpolatedWith(palette::pinkColour, c.pinkShare))
            << c.db << " dB with " << c.maxReductionDb << " dB of reduction";
}

// The threshold line is dashed: in each column where a dash lies, the most amber pixel must sit on
// the row the geometry gives for that column's frequency.
TEST_F(PaintedGraph, ThresholdLineIsAmberAtTheRowOfItsFrequency)
{
    struct Case
    {
        double threshold, tilt;
    };
    // Two flat lines at different heights and a tilted one, for which the expected row changes
    // from column to column.
    for (const Case c : {Case{-12.0, 0.0}, Case{-30.0, 0.0}, Case{-24.0, 3.0}})
    {
        SCOPED_TRACE(juce::String(c.threshold) + " dB, tilt " + juce::String(c.tilt));
        parameters.threshold = c.threshold;
        parameters.tilt = c.tilt;
        const juce::Image image = paint();
        gui_test::keepForViewing(image,
                                 "threshold " + juce::String(c.threshold) + " " + juce::String(c.tilt));
        const GraphGeometry g = geometry();
        int columns = 0, dashed = 0;
        // The column count rises in the loop header, so columns skipped as gaps are counted too:
        // 650 in all.
        for (int x = 250; x < 900; ++x, ++columns)
        {
            // Half a pixel is added to the column here and to the row below, because the geometry
            // works with continuous coordinates and a pixel's centre lies half a pixel in.
            const float expectedY = g.thresholdToY(g.xToFrequency(static_cast<float>(x) + 0.5f));
            // The starting score lies below the lowest possible one, -510, so a row is always
            // found. Among equal scores the topmost row wins.
            int bestRow = -1, bestAmber = -1000;
            for (int y = 0; y < 500; ++y)
                if (const int score = amberness(image.getPixelAt(x, y)); score > bestAmber)
                    bestAmber = score, bestRow = y;
            if (bestAmber < 100)
                continue; // between two dashes
            ++dashed;
            EXPECT_NEAR(bestRow + 0.5f, expectedY, 1.5f) << "column " << x;
        }
        // 7 of 12 px is about 58 percent, or some 379 of the 650 columns. The limits of 260 and
        // 585 leave room for softened dash ends and still catch a solid or a mostly missing line.
        EXPECT_GT(dashed, columns * 4 / 10) << "dashes of 7 px every 12 px";
        EXPECT_LT(dashed, columns * 9 / 10) << "the line is dashed";
    }
}

TEST_F(PaintedGraph, HatchingCoversOnlyTheRegionOfAnActiveFilter)
{
    struct Case
    {
        double highPassHz, lowPassHz;
        bool lowEndHatched, highEndHatched;
    };
    // A filter at its end of the range, 20 Hz or 20000 Hz, counts as off and must leave its side
    // bare.
    const Case cases[] = {
        {200.0, 20000.0, true, false},
        {20.0, 5000.0, false, true},
        {200.0, 5000.0, true, true},
        {20.0, 20000.0, false, false}, // both parked at their ends
    };
    const auto patchLooksBare = [](const juce::Image& image, juce::Rectangle<int> patch)
    {
        // Gives 1 if all pixels show the background, 0 if none does and -1 for a mixture. As -1
        // equals neither expected value, a partly covered patch fails either way, and a hatched
        // one must be tinted between its strokes too.
        const int bare = gui_test::countPixels(image, gui_test::nearColour(palette::bgColour, 2), patch);
        return bare == patch.getWidth() * patch.getHeight() ? 1 : bare == 0 ? 0 : -1;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(juce::String(c.highPassHz) + " Hz to " + juce::String(c.lowPassHz) + " Hz");
        parameters.scHpfFreq = c.highPassHz;
        parameters.scLpfFreq = c.lowPassHz;
        const juce::Image image = paint();
        const GraphGeometry g = geometry();
        // Between grid lines and dB labels, away from the shades and the filter bars.
        const auto patch = [&](double fromHz, double toHz)
        {
            // The patch is drawn in by 2 px on each side, to stay clear of whatever is drawn at
            // the two frequencies themselves.
            const int left = static_cast<int>(g.frequencyToX(fromHz)) + 2;
            return juce::Rectangle<int>(left, 236, static_cast<int>(g.frequencyToX(toHz)) - 2 - left, 30);
        };
        // 40 to 50 Hz lies below the 200 Hz high-pass, and 11 to 19 kHz lies above the 5 kHz
        // low-pass, so each patch is inside its filter's region when that filter is active.
        EXPECT_EQ(patchLooksBare(image, patch(40.0, 50.0)), c.lowEndHatched ? 0 : 1);
        EXPECT_EQ(patchLooksBare(image, patch(11000.0, 19000.0)), c.highEndHatched ? 0 : 1);
    }
}

TEST_F(PaintedGraph, ReductionCurveShowsOnlyWhileReducingAndHangsToItsDepth)
{
    // The labels turn pink as well and would be counted with the curve. The position of this
    // rectangle is added back to bounds found in the clipped image, whose coordinates start at
    // zero.
    const juce::Rectangle<int> plot(0, 60, 900, 420); // without the dB labels at the right
    const juce::Image idle = paint();
    EXPECT_EQ(gui_test::countPixels(idle, isPink, plot), 0);
    // The painter works this value out while painting, so it is read after paint() and describes
    // the latest picture.
    EXPECT_EQ(painter.maxReductionDb(), 0.0f);

    levels.reduction[bandAt640Hz] = 6.0f;
    const juce::Image reducing = paint();
    gui_test::keepForViewing(reducing, "reduction 6 dB at 640 Hz");
    EXPECT_NEAR(painter.maxReductionDb(), 6.0f, 0.05f);
    EXPECT_GT(gui_test::countPixels(reducing, isPink, plot), 150);

    // The deepest pink lies at the band's frequency, 6 dB down the level scale, and the curve
    // spreads from there toward the 0 dB line.
    const auto pinkBounds = gui_test::boundsOf(reducing.getClippedImage(plot), isPink) + plot.getPosition();
    const GraphGeometry g = geometry();
    // Rows grow downward, so the bottom of the pink area is the deepest point of the curve. The
    // tolerance allows for the thickness of the stroke.
    EXPECT_NEAR(static_cast<float>(pinkBounds.getBottom()), g.levelToY(-6.0), 2.5f);
    // The top of the pink must lie above the -1 dB row but at most 2 px above the 0 dB line, so
    // the curve reaches up to that line without passing it.
    EXPECT_LT(static_cast<float>(pinkBounds.getY()), g.levelToY(-1.0));
    EXPECT_GT(static_cast<float>(pinkBounds.getY()), g.levelToY(0.0) - 2.0f);
    EXPECT_NEAR(static_cast<float>(pinkBounds.getCentreX()), g.frequencyToX(640.0), 8.0f);

    // A reduction too small to count draws nothing.
    levels.reduction[bandAt640Hz] = 0.01f;
    EXPECT_EQ(gui_test::countPixels(paint(), isPink, plot), 0);
}

// The glyphs' cores carry the label's colour: the most colourful pixel of each label's box.
TEST_F(PaintedGraph, LevelLabelsGlowPinkDownToTheDeepestReduction)
{
    // Larger glyphs have cores wide enough to show the pure text colour; in small ones, smoothing
    // blends it with the background.
    const int width = 1920, height = 1080;
    const GraphGeometry g = geometry(width, height);
    const float s = g.s();
    const auto labelCore = [&](const juce::Image& image, int db)
    {
        // The box sits just above the row of its level, at the right edge. It ends 2 units above
        // that row and 4 units before the edge, all scaled by s, which keeps a line drawn at the
        // level out of it.
        const juce::Rectangle<int> box(static_cast<int>(width - 32.0f * s),
                                       static_cast<int>(g.levelToY(db) - 13.0f * s),
                                       static_cast<int>(28.0f * s), static_cast<int>(11.0f * s));
        juce::Colour core;
        int brightest = -1;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                const juce::Colour c = image.getPixelAt(x, y);
                // The core is taken as the pixel with the largest channel sum: the text is lighter
                // than the ground, and its blended edges are darker than its core. Starting from
                // -1 lets even a black pixel be taken.
                const int brightness = c.getRed() + c.getGreen() + c.getBlue();
                if (brightness > brightest)
                    brightest = brightness, core = c;
            }
        return core;
    };

    const juce::Image plain = paint(width, height);
    for (int db : {-6, -24})
        EXPECT_TRUE(gui_test::near(labelCore(plain, db), palette::scaleTextColour, 12)) << db;

    levels.reduction[bandAt640Hz] = 8.0f;
    const juce::Image glowing = paint(width, height);
    gui_test::keepForViewing(glowing, "labels glowing at 8 dB");
    // The expected colours are worked out from the measured maximum and not from the nominal 8 dB,
    // since the drawn curve may differ a little from the band's value.
    const float deepest = painter.maxReductionDb();
    ASSERT_NEAR(deepest, 8.0f, 0.1f);
    // At 8 dB the three labels cover each case: "-6" is fully pink, "-12" a third of the way and
    // "-24" still plain.
    for (int db : {-6, -12, -24})
        EXPECT_TRUE(gui_test::near(labelCore(glowing, db), GraphPainter::levelLabelColour(db, deepest), 12))
            << db << " dB label: " << labelCore(glowing, db).toDisplayString(false);
    EXPECT_TRUE(isPink(labelCore(glowing, -6)));
}

TEST_F(PaintedGraph, SidechainWarningAndLevelsDrawOnlyWhenTheirStateSaysSo)
{
    const juce::Rectangle<int> middle(200, 250, 560, 60);
    const auto green = [](juce::Colour c) { return c.getGreen() - c.getRed() > 40 && c.getGreen() > 80; };
    EXPECT_EQ(gui_test::countPixels(paint(), green, middle), 0);
    // The flag is set directly on the animation. No tick follows that could work it out again, so
    // it holds until it is cleared below.
    animation->noSidechainWarning = true;
    EXPECT_GT(gui_test::countPixels(paint(), green, middle), 100) << "NO SIDECHAIN CONNECTED";
    animation->noSidechainWarning = false;

    // Levels at -24 dB fill the plot below them in blue; at the floor nothing shows above the bottom.
    const juce::Rectangle<int> belowLevels(300, 340, 400, 40);
    const auto blue = [](juce::Colour c) { return c.getBlue() - c.getRed() > 12; };
    // The same area is counted at the floor first, so the blue found afterwards can only come from
    // the levels.
    EXPECT_EQ(gui_test::countPixels(paint(), blue, belowLevels), 0);
    std::fill(std::begin(levels.level), std::end(levels.level), -24.0f);
    const juce::Image withLevels = paint();
    gui_test::keepForViewing(withLevels, "levels at -24 dB");
    // The fill must have no gaps: all 400 * 40 = 16000 pixels have to be blue.
    EXPECT_EQ(gui_test::countPixels(withLevels, blue, belowLevels),
              belowLevels.getWidth() * belowLevels.getHeight());
    EXPECT_EQ(gui_test::countPixels(withLevels, blue, {300, 200, 400, 40}), 0) << "nothing above the levels";
}

// Two instances, as a host with two open editors has them.
struct TwoDisplays : ::testing::Test
{
    // As members of the fixture the processors outlive the displays, which are local to the test
    // and refer to them.
    VorlexAudioProcessor first, second;

    // The registry is shared by the whole process, so a display left over from another test would
    // upset which one is active.
    void SetUp() override { ASSERT_TRUE(DisplayRegistry::displays().empty()); }
};

TEST_F(TwoDisplays, APausedDisplayIsDarkenedUnderThePauseTexts)
{
    auto older = std::make_unique<DetectorEqDisplay>(first);
    older->setSize(960, 540);
    // Taken before the second display exists, while this one is still running, to serve as the
    // reference for the darkened picture.
    const juce::Image live = gui_test::render(*older);

    // Creating a second display is enough to pause the first; nothing else is called on either of
    // them.
    auto newer = std::make_unique<DetectorEqDisplay>(second);
    ASSERT_FALSE(older->isActiveDisplay());
    const juce::Image paused = gui_test::render(*older);
    gui_test::keepForViewing(paused, "paused display");

    // Away from the texts, the last picture shows through the overlay.
    for (const auto at : {juce::Point<int>(40, 300), juce::Point<int>(700, 420), juce::Point<int>(480, 60)})
        EXPECT_TRUE(gui_test::near(
            paused.getPixelAt(at.x, at.y),
            live.getPixelAt(at.x, at.y).interpolatedWith(palette::deepColour, 133.0f / 255.0f), 3))
            << at.toString();

    struct Text
    {
        float centre; // from the middle, at s = 1
        std::function<bool(juce::Colour)> ink;
    };
    const Text texts[] = {
        {-34.0f, gui_test::nearColour(GraphPainter::pauseTitleColour, 24)},
        {-2.0f, gui_test::nearColour(palette::dimTextColour, 24)},
        {26.0f, [](juce::Colour c) { return c.getBlue() > 150 && c.getBlue() - c.getRed() > 60; }},
    };
    for (const Text& text : texts)
    {
        // 270 is the middle of the 540 px height. The bands cover rows 223 to 248, 255 to 280 and
        // 283 to 308, so they do not overlap and each text is counted on its own.
        const juce::Rectangle<int> band(0, static_cast<int>(270.0f + text.centre - 13.0f), 960, 26);
        EXPECT_GT(gui_test::countPixels(paused, text.ink, band), 40) << "line at " << text.centre;
        // The live picture has none of this ink in the same band, which proves that the pixels
        // counted above belong to the pause texts and not to the graph beneath.
        EXPECT_EQ(gui_test::countPixels(live, text.ink, band), 0) << "line at " << text.centre;
    }
}
} // namespace

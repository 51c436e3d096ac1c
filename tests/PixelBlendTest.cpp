#include "display/PixelBlend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int side = 40;

juce::Image blackImage()
{
    return {juce::Image::RGB, side, side, true, juce::SoftwareImageType()};
}

// How far toward white a pixel of a black image was blended, 0...1.
float blended(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getFloatRed();
}

using Points = std::vector<juce::Point<float>>;

void stroke(juce::Image& image, const Points& points, float scale, float width,
            const std::vector<float>* segmentOpacity = nullptr)
{
    std::vector<PixelBlend::StrokeSegment> storage;
    PixelBlend::strokeCurve(image, points, {scale, width, juce::Colours::white, side, segmentOpacity},
                            storage);
}
} // namespace

// A stroke covers each pixel by the part of it within half the width of the curve: across a flat
// stroke the rows it half covers are half blended, whatever the scale; across a vertical one, the
// columns.
TEST(PixelBlendStroke, CoversThePixelsByTheirPartWithinHalfTheWidth)
{
    struct Case
    {
        const char* name;
        Points points;
        float scale, width;
        int alongX, alongY; // a pixel of the middle row or column of the stroke
        int stepX, stepY;   // toward its edge
    };
    const Case cases[] = {
        {"flat", {{0.0f, 10.5f}, {40.0f, 10.5f}}, 1.0f, 2.0f, 20, 10, 0, 1},
        {"flat at scale 2", {{0.0f, 5.25f}, {20.0f, 5.25f}}, 2.0f, 1.0f, 20, 10, 0, 1},
        {"vertical", {{20.5f, -5.0f}, {20.5f, 45.0f}}, 1.0f, 2.0f, 20, 20, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto image = blackImage();
        stroke(image, c.points, c.scale, c.width);
        EXPECT_NEAR(blended(image, c.alongX, c.alongY), 1.0f, 0.01f);
        for (int sign : {-1, 1})
        {
            EXPECT_NEAR(blended(image, c.alongX + sign * c.stepX, c.alongY + sign * c.stepY), 0.5f, 0.02f);
            EXPECT_EQ(blended(image, c.alongX + 2 * sign * c.stepX, c.alongY + 2 * sign * c.stepY), 0.0f);
        }
    }
}

// A sharp corner is filled round on its outside, as a stroke with round joints is, and each stretch
// takes its own opacity.
TEST(PixelBlendStroke, RoundsItsCornersAndGivesEachStretchItsOpacity)
{
    auto corner = blackImage();
    stroke(corner, {{0.0f, 30.5f}, {20.5f, 10.5f}, {40.0f, 30.5f}}, 1.0f, 4.0f);
    // Straight above the peak, within 1.5 px of it: inside the round joint, beyond both segments' ends.
    EXPECT_NEAR(blended(corner, 20, 9), 1.0f, 0.01f);
    EXPECT_EQ(blended(corner, 20, 6), 0.0f);

    auto halves = blackImage();
    const std::vector<float> opacities{1.0f, 0.5f};
    stroke(halves, {{0.0f, 10.5f}, {20.0f, 10.5f}, {40.0f, 10.5f}}, 1.0f, 2.0f, &opacities);
    EXPECT_NEAR(blended(halves, 10, 10), 1.0f, 0.01f);
    EXPECT_NEAR(blended(halves, 30, 10), 0.5f, 0.01f);
}

TEST(PixelBlendAreas, BlendsBetweenTwoEdgesAndAlongStripes)
{
    const auto source = blackImage();
    auto band = blackImage();
    band.clear(band.getBounds(), juce::Colours::red); // all of it is copied over from the source
    const std::vector<float> upper(side, 5.5f), lower(side, 8.0f);
    PixelBlend::copyBlendingAreas(source, band, band.getBounds(),
                                  {{&upper, &lower, side, juce::Colours::white, [](int) { return 1.0f; }}});
    const float expected[] = {0.0f, 0.5f, 1.0f, 1.0f, 0.0f}; // rows 4 to 8
    for (int row = 4; row <= 8; ++row)
        EXPECT_NEAR(blended(band, 12, row), expected[row - 4], 0.01f) << "row " << row;
    for (const auto& [x, y] : {std::pair(0, 0), std::pair(side - 1, side - 1), std::pair(12, 2)})
        EXPECT_EQ(band.getPixelAt(x, y), juce::Colours::black) << x << ", " << y;
    EXPECT_EQ(source.getPixelAt(12, 6), juce::Colours::black);

    // One stripe x + y = 20, one pixel wide along a row: the pixel whose x + y runs from 19 to 21 has
    // three quarters of its area within it; a second stripe would lie beyond the count.
    auto stripes = blackImage();
    PixelBlend::blendStripes(stripes, stripes.getBounds(), 20.0f, 10.0f, 1, std::sqrt(0.5f),
                             juce::Colours::white);
    EXPECT_NEAR(blended(stripes, 10, 9), 0.75f, 0.01f);
    EXPECT_NEAR(blended(stripes, 4, 15), 0.75f, 0.01f);
    EXPECT_EQ(blended(stripes, 10, 12), 0.0f);
    EXPECT_EQ(blended(stripes, 15, 14), 0.0f); // x + y = 29 lies on no stripe of the count
}

// Areas are blended one over the other in their order, each cut off at its bottom row, also when
// the image is blended in place; an area under a lower edge only reaches down to its bottom.
TEST(PixelBlendAreas, BlendsAreasInTheirOrderDownToTheirBottoms)
{
    const std::vector<float> top(side, 10.0f), middle(side, 20.0f);
    const auto half = [](int) { return 0.5f; };
    for (bool inPlace : {false, true})
    {
        SCOPED_TRACE(inPlace ? "in place" : "copied");
        const auto source = blackImage();
        auto image = blackImage();
        const juce::Image& from = inPlace ? image : source;
        PixelBlend::copyBlendingAreas(from, image, image.getBounds(),
                                      {{&top, nullptr, 30, juce::Colours::white, half},
                                       {&top, &middle, side, juce::Colours::red, [](int) { return 1.0f; }}});
        EXPECT_EQ(image.getPixelAt(5, 5), juce::Colours::black);
        EXPECT_EQ(image.getPixelAt(5, 15), juce::Colours::red); // the second area covers the first
        const auto below = image.getPixelAt(5, 25);             // only the first, half way
        EXPECT_NEAR(below.getFloatRed(), 0.5f, 0.01f);
        EXPECT_NEAR(below.getFloatBlue(), 0.5f, 0.01f);
        EXPECT_EQ(image.getPixelAt(5, 30), juce::Colours::black); // its bottom row is not blended
    }
}

// Layers drawn under a shade that was laid on the image first, in their colours as the shade
// leaves them, come out as if the shade had been laid over them afterwards.
TEST(PixelBlendShade, LayersUnderAShadeLaidFirstMatchTheShadeLaidAfter)
{
    const auto shade =
        PixelBlend::makeShade(juce::Colours::black, side, [](int y) { return static_cast<float>(y) / side; });
    const std::vector<float> edge(side, 4.5f);
    const Points curve{{0.0f, 20.0f}, {40.0f, 34.0f}};
    const auto paintLayers = [&](juce::Image& image, const PixelBlend::Shade* under)
    {
        PixelBlend::copyBlendingAreas(
            image, image, image.getBounds(),
            {{&edge, nullptr, side, juce::Colours::white, [](int) { return 0.5f; }, under}});
        std::vector<PixelBlend::StrokeSegment> storage;
        PixelBlend::strokeCurve(image, curve, {1.0f, 3.0f, juce::Colours::red, side, nullptr, under},
                                storage);
    };
    const auto greyImage = []
    {
        auto image = blackImage();
        image.clear(image.getBounds(), juce::Colour(0xff808080));
        return image;
    };
    auto unshaded = greyImage(), shadedAfter = greyImage(), shadedFirst = greyImage();
    paintLayers(unshaded, nullptr);
    paintLayers(shadedAfter, nullptr);
    PixelBlend::applyShade(shadedAfter, shadedAfter.getBounds(), shade);
    PixelBlend::applyShade(shadedFirst, shadedFirst.getBounds(), shade);
    paintLayers(shadedFirst, &shade);

    int largest = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const auto a = shadedAfter.getPixelAt(x, y), b = shadedFirst.getPixelAt(x, y);
            largest = std::max({largest, std::abs(a.getRed() - b.getRed()),
                                std::abs(a.getGreen() - b.getGreen()), std::abs(a.getBlue() - b.getBlue())});
        }
    EXPECT_LE(largest, 2); // rounding only
    // The stroke's row 30 and the area's row 10 are darkened by the shade, the top row not at all.
    EXPECT_LT(shadedFirst.getPixelAt(29, 30).getRed(), unshaded.getPixelAt(29, 30).getRed() - 40);
    EXPECT_LT(shadedFirst.getPixelAt(5, 10).getBlue(), unshaded.getPixelAt(5, 10).getBlue() - 20);
    EXPECT_EQ(shadedFirst.getPixelAt(5, 0), unshaded.getPixelAt(5, 0));
}

// Painting an image region by region gives each region's pixels exactly as one paint of the whole
// image does, and leaves the pixels outside the regions as they were.
TEST(PixelBlendRegions, ARegionsPixelsComeOutAsTheWholeImagesAndNothingElseChanges)
{
    std::vector<float> upper(side), lower(side);
    for (int x = 0; x < side; ++x)
    {
        upper[static_cast<size_t>(x)] = 8.0f + 10.0f * std::sin(static_cast<float>(x) * 0.3f) + 10.0f;
        lower[static_cast<size_t>(x)] = upper[static_cast<size_t>(x)] + 6.3f;
    }
    const Points curve{{0.0f, 30.0f}, {9.0f, 5.0f}, {22.0f, 33.0f}, {40.0f, 12.0f}};
    const auto source = []
    {
        auto image = blackImage();
        image.clear(image.getBounds(), juce::Colour(0xff405060));
        return image;
    }();
    const auto paintOver = [&](juce::Image& image, juce::Rectangle<int> region)
    {
        PixelBlend::copyBlendingAreas(source, image, region,
                                      {{&upper, nullptr, 36, juce::Colours::white,
                                        [](int y) { return 0.2f + 0.01f * static_cast<float>(y); }},
                                       {&upper, &lower, side, juce::Colours::red, [](int) { return 0.4f; }}});
        std::vector<PixelBlend::StrokeSegment> storage;
        PixelBlend::CurveStroke stroke{1.0f, 2.5f, juce::Colours::yellow.withAlpha(0.7f), 34};
        stroke.region = region;
        PixelBlend::strokeCurve(image, curve, stroke, storage);
    };
    auto whole = blackImage();
    paintOver(whole, whole.getBounds());

    const juce::Rectangle<int> regions[] = {{3, 4, 7, 20}, {10, 0, 13, 40}, {31, 17, 9, 5}};
    auto inParts = blackImage();
    inParts.clear(inParts.getBounds(), juce::Colours::green);
    for (const auto& region : regions)
        paintOver(inParts, region);
    int inside = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const bool painted = std::any_of(std::begin(regions), std::end(regions),
                                             [&](const auto& r) { return r.contains(x, y); });
            inside += painted ? 1 : 0;
            EXPECT_EQ(inParts.getPixelAt(x, y), painted ? whole.getPixelAt(x, y) : juce::Colours::green)
                << x << ", " << y;
        }
    EXPECT_GT(inside, 500);
}

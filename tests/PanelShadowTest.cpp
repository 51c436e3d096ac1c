#include "editor/PanelShadow.h"
#include "tests/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using gui_test::differingPixels;

struct ShadowCase
{
    const char* name;
    juce::Rectangle<float> shape; // a rounded rectangle, or an ellipse when cornerSize is negative
    float cornerSize;
    int radius;
    juce::Point<int> offset;
    juce::Rectangle<int> clip; // the context's clip, inside a 760 x 300 picture
};

// The knob panel's shadow at the opening size, the smallest radius, a shape whose blurred area is
// just three pixels wide, an offset up and left, and clips that cut the shadow's area.
const ShadowCase shadowCases[] = {
    {"knob panel at 1440 wide", {36.0f, 36.0f, 600.0f, 141.0f}, 19.5f, 24, {0, 6}, {0, 0, 760, 300}},
    {"radius one", {10.0f, 10.0f, 40.0f, 20.0f}, 3.0f, 1, {1, 1}, {0, 0, 760, 300}},
    {"three pixels wide", {100.0f, 100.0f, 0.5f, 30.0f}, 0.0f, 1, {0, 0}, {0, 0, 760, 300}},
    {"ellipse moved up and left", {300.0f, 80.0f, 120.0f, 90.0f}, -1.0f, 9, {-5, -3}, {0, 0, 760, 300}},
    {"clipped through the middle", {36.0f, 36.0f, 600.0f, 141.0f}, 19.5f, 24, {0, 6}, {200, 50, 97, 300}},
    {"clipped to the corner", {36.0f, 36.0f, 600.0f, 141.0f}, 19.5f, 16, {0, 4}, {0, 0, 40, 40}},
};

juce::Image render(const ShadowCase& c, bool framework)
{
    juce::Path path;
    if (c.cornerSize < 0.0f)
        path.addEllipse(c.shape);
    else
        path.addRoundedRectangle(c.shape, c.cornerSize);
    const juce::DropShadow shadow(juce::Colour(0x80000000), c.radius, c.offset);
    juce::Image picture(juce::Image::ARGB, 760, 300, true);
    juce::Graphics g(picture);
    g.fillAll(juce::Colour(0xff3a4f2c)); // a background the shadow darkens, so every level shows
    g.reduceClipRegion(c.clip);
    if (framework)
        shadow.drawForPath(g, path);
    else
        drawShadowForPath(g, path, shadow);
    return picture;
}
} // namespace

TEST(PanelShadow, DrawsTheFrameworksShadowPixelForPixel)
{
    for (const auto& c : shadowCases)
    {
        const auto expected = render(c, true);
        const auto drawn = render(c, false);
        EXPECT_EQ(differingPixels(expected, drawn), 0) << c.name;
        // The case draws a shadow at all: somewhere the background is darkened.
        EXPECT_NE(differingPixels(expected, render({c.name, {}, 0.0f, 1, {}, c.clip}, true)), 0) << c.name;
    }
}

/*
 * Searches, compares, crops and saves screenshots held as rows of packed pixels, with red in bits
 * 16 to 23, green in 8 to 15 and blue in 0 to 7. The colour searches differ only in the test they
 * pass to findWhere(), which scans the whole image and gathers count, bounds and mean height.
 * Tolerances apply to each channel separately, not to a sum over the three.
 */
#include "tests/window/Screenshots.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <numeric>

namespace screenshots
{
namespace
{
int channelDistance(std::uint32_t a, std::uint32_t b, int shift)
{
    // The channels become signed before the subtraction; unsigned values would wrap whenever b's
    // channel is the larger.
    return std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff));
}

bool isNear(std::uint32_t a, std::uint32_t b, int tolerance)
{
    return channelDistance(a, b, 16) <= tolerance && channelDistance(a, b, 8) <= tolerance &&
           channelDistance(a, b, 0) <= tolerance;
}
} // namespace

Screenshot cropped(const Screenshot& shot, juce::Rectangle<int> area)
{
    // Clipping to the image keeps the index below within the pixel data; an area wholly outside
    // gives an empty screenshot.
    area = area.getIntersection({shot.width, shot.height});
    Screenshot part;
    part.width = area.getWidth();
    part.height = area.getHeight();
    part.rgb.reserve(static_cast<std::size_t>(part.width * part.height));
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            part.rgb.push_back(shot.rgb[static_cast<std::size_t>(y * shot.width + x)]);
    return part;
}

namespace
{
ColourRegion findWhere(const Screenshot& shot, const std::function<bool(std::uint32_t)>& matches)
{
    ColourRegion region;
    // The limits start beyond the opposite edges, so the first match sets all four. They are
    // meaningful only if something matched, hence the check before they are used.
    int left = shot.width, top = shot.height, right = -1, bottom = -1;
    double sumY = 0.0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (matches(shot.rgb[static_cast<std::size_t>(y * shot.width + x)]))
            {
                ++region.pixelCount;
                sumY += y;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (region.isPresent())
    {
        // The right and bottom edges of a rectangle are exclusive, so a single match at x = 4
        // gives left 4, right 5 and width 1.
        region.bounds = juce::Rectangle<int>::leftTopRightBottom(left, top, right + 1, bottom + 1);
        region.meanY = sumY / region.pixelCount;
    }
    return region;
}
} // namespace

ColourRegion findColour(const Screenshot& shot, juce::Colour colour, int tolerance)
{
    const auto wanted = colour.getARGB() & 0xffffff;
    return findWhere(shot, [&](std::uint32_t pixel) { return isNear(pixel, wanted, tolerance); });
}

ColourRegion findBlend(const Screenshot& shot, juce::Colour colour, juce::Colour background, float minimumMix,
                       int tolerance)
{
    // The mix is read off the channel in which the two colours differ most.
    const int span = colour.getRed() - background.getRed();
    return findWhere(shot,
                     [&](std::uint32_t pixel)
                     {
                         const int red = static_cast<int>((pixel >> 16) & 0xff);
                         const float mix =
                             static_cast<float>(red - background.getRed()) / static_cast<float>(span);
                         if (mix < minimumMix)
                             return false;
                         // The mix predicts the other channels as well. If red is 20 in the
                         // background and 220 in the colour, a pixel with red 120 has mix 0.5 and
                         // must also lie near the midpoint in green and blue. A mix above 1 is
                         // compared with the full colour.
                         const auto expected = background.interpolatedWith(colour, std::min(mix, 1.0f));
                         return isNear(pixel, expected.getARGB() & 0xffffff, tolerance);
                     });
}

double coverage(const Screenshot& shot, juce::Colour colour, int tolerance)
{
    return shot.rgb.empty()
               ? 0.0
               : findColour(shot, colour, tolerance).pixelCount / static_cast<double>(shot.rgb.size());
}

double differingPixels(const Screenshot& a, const Screenshot& b, int tolerance)
{
    // Screenshots of different sizes, or empty ones, count as wholly different. The check also
    // keeps the pairwise walk below from running past the end of b.
    if (a.width != b.width || a.height != b.height || a.rgb.empty())
        return 1.0;
    const auto differing = std::inner_product(
        a.rgb.begin(), a.rgb.end(), b.rgb.begin(), std::size_t{0}, std::plus<>(),
        [tolerance](std::uint32_t x, std::uint32_t y) { return !isNear(x, y, tolerance); });
    return static_cast<double>(differing) / static_cast<double>(a.rgb.size());
}

bool savePng(const Screenshot& shot, const juce::File& file)
{
    if (shot.rgb.empty())
        return false;
    juce::Image image(juce::Image::RGB, shot.width, shot.height, false);
    {
        // The inner scope ends the pixel access before the image is encoded.
        juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                data.setPixelColour(
                    x, y, juce::Colour(0xff000000 | shot.rgb[static_cast<std::size_t>(y * shot.width + x)]));
    }
    file.getParentDirectory().createDirectory();
    // A JUCE FileOutputStream appends to an existing file, so an old image has to be removed
    // first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}
} // namespace screenshots

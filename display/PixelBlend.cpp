#include "display/PixelBlend.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int fullWeight = 256;
constexpr int bytesPerPixel = 3; // juce::Image::RGB in software
constexpr int chunkPixels = 16;

// The target colour repeated over a chunk of pixels in the image's byte order, so that a span is
// blended as a plain run of bytes, which the compiler turns into vector code.
struct Target
{
    juce::uint8 bytes[chunkPixels * bytesPerPixel];

    explicit Target(juce::Colour colour)
    {
        for (int i = 0; i < chunkPixels; ++i)
        {
            bytes[i * bytesPerPixel + juce::PixelRGB::indexR] = colour.getRed();
            bytes[i * bytesPerPixel + juce::PixelRGB::indexG] = colour.getGreen();
            bytes[i * bytesPerPixel + juce::PixelRGB::indexB] = colour.getBlue();
        }
    }
};

int weightOf(float opacity)
{
    return static_cast<int>(std::clamp(opacity, 0.0f, 1.0f) * fullWeight + 0.5f);
}

inline void blendBytes(juce::uint8* pixels, const juce::uint8* target, int count, int weight)
{
    for (int i = 0; i < count; ++i)
        pixels[i] = static_cast<juce::uint8>(pixels[i] + (((target[i] - pixels[i]) * weight) >> 8));
}

// Blends `count` pixels from `pixel` on toward the target by weight / 256.
void blendSpan(juce::uint8* pixel, int count, const Target& target, int weight)
{
    constexpr int chunkBytes = chunkPixels * bytesPerPixel;
    for (; count >= chunkPixels; count -= chunkPixels, pixel += chunkBytes)
        blendBytes(pixel, target.bytes, chunkBytes, weight);
    blendBytes(pixel, target.bytes, count * bytesPerPixel, weight);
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
} // namespace

namespace PixelBlend
{
void blendRows(juce::Image& image, int top, int bottom, juce::Colour colour, const RowOpacity& opacity)
{
    const Target target(colour);
    const int width = image.getWidth();
    forEachRow(image, top, bottom, width,
               [&](juce::uint8* line, int y)
               {
                   if (const int weight = weightOf(opacity(y)); weight > 0)
                       blendSpan(line, width, target, weight);
               });
}

// Per row, the columns whose edge lies above the row are blended as whole spans, and the pixels the
// edge crosses one by one.
void blendBelowEdge(juce::Image& image, const std::vector<float>& edgeY, int bottom, juce::Colour colour,
                    const RowOpacity& opacity)
{
    const int width = std::min(image.getWidth(), static_cast<int>(edgeY.size()));
    if (width <= 0)
        return;
    const float highest = *std::min_element(edgeY.begin(), edgeY.begin() + width);
    const Target target(colour);
    forEachRow(image, static_cast<int>(std::floor(highest)), bottom, width,
               [&](juce::uint8* line, int y)
               {
                   const float rowOpacity = opacity(y);
                   const int rowWeight = weightOf(rowOpacity);
                   const auto rowTop = static_cast<float>(y), rowBottom = rowTop + 1.0f;
                   for (int x = 0; x < width;)
                   {
                       const float edge = edgeY[static_cast<size_t>(x)];
                       if (edge <= rowTop)
                       {
                           int end = x + 1;
                           while (end < width && edgeY[static_cast<size_t>(end)] <= rowTop)
                               ++end;
                           blendSpan(line + x * bytesPerPixel, end - x, target, rowWeight);
                           x = end;
                           continue;
                       }
                       if (edge < rowBottom)
                           blendSpan(line + x * bytesPerPixel, 1, target,
                                     weightOf(rowOpacity * (rowBottom - edge)));
                       ++x;
                   }
               });
}
} // namespace PixelBlend

#include "editor/PanelShadow.h"

#include <cstdint>
#include <vector>

namespace
{
// Samples of a single-channel picture: `width` of them to a line, lines `stride` apart.
struct Lines
{
    std::uint8_t* data;
    int width, height, stride;

    std::uint8_t* line(int y) const { return data + static_cast<std::ptrdiff_t>(y) * stride; }
};

// The framework's rounding of a three-tap average.
inline std::uint8_t average(unsigned a, unsigned b, unsigned c)
{
    return static_cast<std::uint8_t>((a + b + c + 1) / 3);
}

// One pass across the lines: every sample becomes the average of itself and its neighbours in the
// lines above and below as they were before the pass, a missing neighbour counting as zero. A whole
// line at a time, keeping the line above as it was, so that the compiler runs many samples at once.
void blurAcrossLines(const Lines& lines, std::vector<std::uint8_t>& above)
{
    const int width = lines.width;
    auto* first = lines.line(0);
    above.assign(first, first + width);
    const auto* second = lines.line(1);
    for (int x = 0; x < width; ++x)
        first[x] = average(first[x], second[x], 0);
    for (int y = 1; y < lines.height - 1; ++y)
    {
        auto* row = lines.line(y);
        const auto* below = lines.line(y + 1);
        for (int x = 0; x < width; ++x)
        {
            const std::uint8_t original = row[x];
            row[x] = average(above[static_cast<size_t>(x)], original, below[x]);
            above[static_cast<size_t>(x)] = original;
        }
    }
    auto* last = lines.line(lines.height - 1);
    for (int x = 0; x < width; ++x)
        last[x] = average(above[static_cast<size_t>(x)], last[x], 0);
}

void blurAcrossLines(const Lines& lines, int passes)
{
    std::vector<std::uint8_t> above;
    for (int i = 0; i < passes; ++i)
        blurAcrossLines(lines, above);
}

// The picture's columns as the lines of another.
void transpose(const Lines& from, const Lines& to)
{
    for (int y = 0; y < from.height; ++y)
    {
        const auto* row = from.line(y);
        for (int x = 0; x < from.width; ++x)
            to.line(x)[y] = row[x];
    }
}

// The framework's blur of a shadow with this radius, for pictures more than two pixels each way:
// its passes along the rows, run across the lines of the transposed picture, then its passes down
// the columns. Every pass sees the same samples in the same order, so every sample comes out the same.
void blurShadow(juce::Image& image, int radius)
{
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
    const Lines picture{pixels.data, pixels.width, pixels.height, pixels.lineStride};
    std::vector<std::uint8_t> transposed(static_cast<size_t>(pixels.width) *
                                         static_cast<size_t>(pixels.height));
    const Lines columns{transposed.data(), pixels.height, pixels.width, pixels.height};
    const int passes = 2 * radius;
    transpose(picture, columns);
    blurAcrossLines(columns, passes);
    transpose(columns, picture);
    blurAcrossLines(picture, passes);
}
} // namespace

void drawShadowForPath(juce::Graphics& g, const juce::Path& path, const juce::DropShadow& shadow)
{
    const auto area = (path.getBounds().getSmallestIntegerContainer() + shadow.offset)
                          .expanded(shadow.radius + 1)
                          .getIntersection(g.getClipBounds().expanded(shadow.radius + 1));
    if (area.getWidth() <= 2 || area.getHeight() <= 2)
        return;
    juce::Image shape(juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics into(shape);
        into.setColour(juce::Colours::white);
        into.fillPath(path,
                      juce::AffineTransform::translation(static_cast<float>(shadow.offset.x - area.getX()),
                                                         static_cast<float>(shadow.offset.y - area.getY())));
    }
    blurShadow(shape, shadow.radius);
    g.setColour(shadow.colour);
    g.drawImageAt(shape, area.getX(), area.getY(), true);
}

#include "editor/GrainedFrameCache.h"

#include "editor/lookandfeel/SharedDrawing.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace grain
{
namespace
{
constexpr juce::int64 seed = 296611853;
constexpr float peakAlpha = 2.3f / 255.0f;

// The tile as source bytes for a destination of the given pixel stride, row after row: premultiplied
// white has every component equal to its alpha, so each byte of a pixel gets the tile's alpha.
std::vector<std::uint8_t> tileBytes(const juce::Image& tile, int stride)
{
    const juce::Image::BitmapData pixels(tile, juce::Image::BitmapData::readOnly);
    std::vector<std::uint8_t> bytes(static_cast<size_t>(tileSize * tileSize * stride));
    auto* out = bytes.data();
    for (int y = 0; y < tileSize; ++y)
        for (int x = 0; x < tileSize; ++x)
        {
            const auto alpha =
                reinterpret_cast<const juce::PixelARGB*>(pixels.getPixelPointer(x, y))->getAlpha();
            for (int k = 0; k < stride; ++k)
                *out++ = alpha;
        }
    return bytes;
}

// The software renderer's blend of a premultiplied source byte s over a destination byte d:
// s + d * (256 - s) / 256, rounded down; never above 255 for the tile's alphas. The product fits in
// 16 bits, which lets the compiler blend many bytes at once.
void blendBytes(std::uint8_t* destination, const std::uint8_t* source, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const auto s = static_cast<std::uint16_t>(source[i]);
        const auto product = static_cast<std::uint16_t>(destination[i] * static_cast<std::uint16_t>(256 - s));
        destination[i] = static_cast<std::uint8_t>(s + (product >> 8));
    }
}
} // namespace

juce::Image makeTile()
{
    juce::Image tile(juce::Image::ARGB, tileSize, tileSize, true);
    juce::Random random(seed);
    for (int y = 0; y < tileSize; ++y)
        for (int x = 0; x < tileSize; ++x)
        {
            const int alpha = juce::jlimit(0, 255, juce::roundToInt(random.nextFloat() * peakAlpha * 255.0f));
            tile.setPixelAt(x, y, juce::Colours::white.withAlpha(static_cast<juce::uint8>(alpha)));
        }
    return tile;
}

// The tiles one by one: the same picture as a tiled fill anchored at (0, 0), at a fraction of its cost.
void paintTiles(juce::Graphics& g, const juce::Image& tile)
{
    const auto clip = g.getClipBounds();
    for (int y = clip.getY() - clip.getY() % tileSize; y < clip.getBottom(); y += tileSize)
        for (int x = clip.getX() - clip.getX() % tileSize; x < clip.getRight(); x += tileSize)
            g.drawImageAt(tile, x, y);
}

TileBlend::TileBlend(const juce::Image& tile, int pixelStride)
    : stride(pixelStride)
    , bytes(tileBytes(tile, pixelStride))
{
}

void TileBlend::blendInto(juce::Image& image, juce::Rectangle<int> area) const
{
    area = area.getIntersection(image.getBounds());
    if (area.isEmpty())
        return;
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
    jassert(pixels.pixelStride == stride);
    const int rowBytes = tileSize * stride;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const auto* row = bytes.data() + (y % tileSize) * rowBytes;
        for (int x = area.getX(); x < area.getRight();)
        {
            const int column = x % tileSize;
            const int run = juce::jmin(area.getRight() - x, tileSize - column);
            blendBytes(pixels.getPixelPointer(x, y), row + column * stride, run * stride);
            x += run;
        }
    }
}

void blendInto(juce::Image& image, const juce::Image& tile, juce::Rectangle<int> area)
{
    if (image.isValid() && tile.isValid())
        TileBlend(tile, juce::Image::BitmapData(image, juce::Image::BitmapData::readOnly).pixelStride)
            .blendInto(image, area);
}
} // namespace grain

GrainedFrameCache::GrainedFrameCache(juce::Component& ownerToCache, const juce::Image& grainTile)
    : owner(ownerToCache)
    , tile(grainTile)
{
}

void GrainedFrameCache::paint(juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto bounds = owner.getLocalBounds();
    const auto pictureBounds = bounds * scale;
    if (picture.isNull() || picture.getBounds() != pictureBounds)
    {
        const bool opaque = owner.isOpaque();
        picture = juce::Image(opaque ? juce::Image::RGB : juce::Image::ARGB,
                              juce::jmax(1, pictureBounds.getWidth()),
                              juce::jmax(1, pictureBounds.getHeight()), !opaque);
        grainBlend.reset();
        validArea.clear();
        askedByOthers = bounds;
    }

    juce::RectangleList<int> stale(bounds);
    stale.subtract(validArea);
    if (!stale.isEmpty())
        render(stale, scale);
    validArea = bounds;
    askedByOthers.clear();

    g.setColour(juce::Colours::black.withAlpha(owner.getAlpha()));
    // What a window asks to be painted is what was invalidated, except after an exposure.
    if (scale == 1.0f && picture.getBounds() == bounds)
    {
        drawImageOver(g, picture, clipAsAreas(g, stale));
        return;
    }
    g.drawImageTransformed(
        picture,
        juce::AffineTransform::scale(
            static_cast<float>(bounds.getWidth()) / static_cast<float>(picture.getWidth()),
            static_cast<float>(bounds.getHeight()) / static_cast<float>(picture.getHeight())),
        false);
}

// Only the stale area is painted, and the grain is blended into exactly that area, so no pixel gets
// it twice.
void GrainedFrameCache::render(const juce::RectangleList<int>& stale, float scale)
{
    const bool onePixelPerUnit = scale == 1.0f;
    {
        juce::Graphics into(picture);
        auto& context = into.getInternalContext();
        context.addTransform(juce::AffineTransform::scale(scale));
        context.clipToRectangleList(stale);
        if (!owner.isOpaque())
        {
            context.setFill(juce::Colours::transparentBlack);
            context.fillRect(owner.getLocalBounds(), true);
            context.setFill(juce::Colours::black);
        }
        const juce::ScopedValueSetter<bool> blending(blendingGrain, onePixelPerUnit);
        const juce::ScopedValueSetter<const juce::RectangleList<int>*> painting(
            paintingAreas,
            onePixelPerUnit && picture.getBounds() == owner.getLocalBounds() ? &stale : nullptr);
        grainOnlyPainted = false;
        owner.paintEntireComponent(into, true);
    }
    const bool grainPainted = std::exchange(grainOnlyPainted, false);
    if (!onePixelPerUnit || !tile.isValid())
        return;
    // The owner makes its tile on its first paint, so the tile's bytes are laid out after it.
    if (!grainBlend)
        grainBlend.emplace(tile,
                           juce::Image::BitmapData(picture, juce::Image::BitmapData::readOnly).pixelStride);
    for (const auto& area : grainPainted ? grainedAreas : stale)
        grainBlend->blendInto(picture, area);
}

// Cleared, not assigned, so that the list keeps its storage from frame to frame.
void GrainedFrameCache::paintedOnly(const juce::RectangleList<int>& areas)
{
    jassert(paintingAreas != nullptr);
    grainedAreas.clear();
    for (const auto& area : areas)
        grainedAreas.addWithoutMerging(area);
    grainOnlyPainted = true;
}

bool GrainedFrameCache::invalidateAll()
{
    validArea.clear();
    askedByOthers = owner.getLocalBounds();
    return true;
}

bool GrainedFrameCache::invalidate(const juce::Rectangle<int>& area)
{
    validArea.subtract(area);
    if (!framingRepaints)
        askedByOthers.add(area);
    return true;
}

void GrainedFrameCache::releaseResources()
{
    picture = {};
    grainBlend.reset();
    validArea.clear();
    askedByOthers.clear();
}

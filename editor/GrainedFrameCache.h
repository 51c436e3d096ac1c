#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>
#include <vector>

// The editor's grain: a 128-pixel tile of white at alpha 0, 1 or 2, the same on every opening,
// repeated from the editor's top-left corner over everything the editor shows.
namespace grain
{
inline constexpr int tileSize = 128;

juce::Image makeTile();

// The tiles drawn through the graphics context, only where its clip needs them.
void paintTiles(juce::Graphics& g, const juce::Image& tile);

// The tile laid out as source bytes for images of one pixel stride, built once and blended many
// times: the same blend written straight into the pixels of an area of an image, which is a picture
// of the component the tile is anchored to at one pixel per unit; the same bytes as paintTiles, at a
// fraction of its cost.
class TileBlend
{
public:
    TileBlend(const juce::Image& tile, int pixelStride);

    int pixelStride() const noexcept { return stride; }
    void blendInto(juce::Image& image, juce::Rectangle<int> area) const;

private:
    int stride;
    std::vector<std::uint8_t> bytes;
};

// A one-off blend into an image, for callers that blend once.
void blendInto(juce::Image& image, const juce::Image& tile, juce::Rectangle<int> area);
} // namespace grain

// Keeps a picture of its component, children and grain included, and repaints only what was
// invalidated since the last paint; the grain is blended into the repainted pixels directly.
//
// The component's own grain drawing asks grainIsBlendedByCache() and leaves the grain to the cache
// while it renders at one pixel per unit; at any other scale, and whenever the component is painted
// without the cache (a snapshot, a top-level window), the component draws the grain itself.
class GrainedFrameCache : public juce::CachedComponentImage
{
public:
    GrainedFrameCache(juce::Component& owner, const juce::Image& tile);

    void paint(juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate(const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    bool grainIsBlendedByCache() const noexcept { return blendingGrain; }

    // While the cache renders at one pixel per unit: the picture and the areas of it being painted,
    // in the owner's units, so that a child that covers the whole owner can compose its own pixels
    // straight into it. Null otherwise.
    juce::Image* pictureBeingPainted() noexcept { return paintingAreas != nullptr ? &picture : nullptr; }
    const juce::RectangleList<int>* areasBeingPainted() const noexcept { return paintingAreas; }

    // Repaints asked for while `framing` is set come from a child whose frames repaint around what
    // they move; the areas asked for by anything else since the last paint are kept apart, since
    // everything in them has to be painted afresh.
    void setFraming(bool framing) noexcept { framingRepaints = framing; }
    const juce::RectangleList<int>& areasAskedByOthers() const noexcept { return askedByOthers; }
    // Said by such a child while it composes into the picture: of the areas being painted it painted
    // only `areas`, and left every other pixel as shown, grain included, so only these take the grain.
    void paintedOnly(const juce::RectangleList<int>& areas);

private:
    void render(const juce::RectangleList<int>& stale, float scale);

    juce::Component& owner;
    const juce::Image& tile;
    juce::Image picture;
    std::optional<grain::TileBlend> grainBlend;
    juce::RectangleList<int> validArea;
    bool blendingGrain = false;
    const juce::RectangleList<int>* paintingAreas = nullptr;
    bool framingRepaints = false;
    juce::RectangleList<int> askedByOthers;
    juce::RectangleList<int> grainedAreas; // what the grain goes over when a child painted less
    bool grainOnlyPainted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GrainedFrameCache)
};

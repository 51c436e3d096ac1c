#include "display/DetectorEqDisplay.h"

#include "display/PixelBlend.h"
#include "editor/GrainedFrameCache.h"
#include "editor/lookandfeel/SharedDrawing.h"
#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <array>

GraphScene DetectorEqDisplay::scene() const
{
    GraphScene scene;
    scene.sampleRate = processor.getSampleRate();
    scene.curvesVisible = curvesVisible;
    scene.paused = !isActive;
    scene.hoverHandle = hoverHandle;
    scene.dragHandle = dragHandle;
    scene.linkFilters = linkFilters;
    scene.editingReadout = editingReadout;
    scene.editingBellField = editingBellField;
    if (editingReadout == 3)
        scene.typedThreshold = valueEditor.getText();
    return scene;
}

// The graph at the levels of the last frame, with what the mouse and keys are doing.
void DetectorEqDisplay::paint(juce::Graphics& g)
{
    const auto graph = geometry();
    const auto now = scene();
    const GraphFrame frame{graph, animation, frameLevels, now, frameSerial};
    auto region = clipAsAreas(g, pendingArea);
    if (auto* picture = pictureToPaintInto(region))
    {
        auto& cache = *editorCache();
        const auto& changed = changedPart(region, cache);
        painter.paintInto(*picture, frame, changed);
        cache.paintedOnly(changed);
    }
    else
        painter.paint(g, frame, region);
    forgetPainted(g.getClipBounds());
}

GrainedFrameCache* DetectorEqDisplay::editorCache() const
{
    auto* parent = getParentComponent();
    auto* cache =
        parent != nullptr ? dynamic_cast<GrainedFrameCache*>(parent->getCachedComponentImage()) : nullptr;
    return cache != nullptr && getBounds() == parent->getLocalBounds() && !isTransformed() ? cache : nullptr;
}

// Under the editor's picture, rendered at one pixel per unit, a graph that covers the whole editor
// composes its frame straight into the picture, over the region cut to what the picture repaints.
juce::Image* DetectorEqDisplay::pictureToPaintInto(juce::RectangleList<int>& region) const
{
    auto* cache = editorCache();
    auto* picture = cache != nullptr ? cache->pictureBeingPainted() : nullptr;
    if (picture == nullptr || !PixelBlend::canBlendInto(*picture))
        return nullptr;
    region.clipTo(*cache->areasBeingPainted());
    return picture;
}

namespace
{
// Whether anything painted after the graph (its own children, the components above it) reaches
// into the area.
bool paintedOver(const juce::Component& graph, juce::Rectangle<int> area)
{
    const auto covers = [&](const juce::Component& other, juce::Rectangle<int> bounds)
    { return other.isVisible() && bounds.intersects(area); };
    for (auto* child : graph.getChildren())
        if (covers(*child, child->getBounds()))
            return true;
    // The graph lies at the parent's origin, so the siblings' bounds are in its units too.
    const auto& siblings = graph.getParentComponent()->getChildren();
    const auto above = std::find(siblings.begin(), siblings.end(), &graph);
    return std::any_of(above == siblings.end() ? above : above + 1, siblings.end(),
                       [&](const juce::Component* sibling)
                       { return covers(*sibling, sibling->getBounds()); });
}
} // namespace

// The areas are apart and so are the strips' spans, so their pieces are added as they are.
const juce::RectangleList<int>& DetectorEqDisplay::changedPart(const juce::RectangleList<int>& region,
                                                               const GrainedFrameCache& cache)
{
    changedArea.clear();
    for (const auto& area : region)
    {
        if (changedRows.everything || cache.areasAskedByOthers().intersectsRectangle(area) ||
            paintedOver(*this, area))
        {
            changedArea.addWithoutMerging(area);
            continue;
        }
        // Neighbouring strips with the same rows make one piece, added when it ends.
        const ChangedRows::Strip* previous = nullptr;
        std::array<juce::Rectangle<int>, ChangedRows::mostSpans> open{};
        size_t opened = 0;
        const auto close = [&]
        {
            for (size_t i = 0; i < opened; ++i)
                changedArea.addWithoutMerging(open[i]);
            opened = 0;
        };
        // Strip k holds the columns from k times the strip's width on.
        const auto firstStrip = static_cast<size_t>(std::max(area.getX(), 0) / AnimatedExtent::stripWidth);
        const auto endStrip =
            std::min(changedRows.strips.size(),
                     static_cast<size_t>(std::max(area.getRight() + AnimatedExtent::stripWidth - 1, 0) /
                                         AnimatedExtent::stripWidth));
        for (auto strip = firstStrip; strip < endStrip; ++strip)
        {
            const auto& band = changedRows.strips[strip];
            const auto spans = band.spans.begin(), spansEnd = spans + static_cast<std::ptrdiff_t>(band.count);
            if (band.right <= area.getX() || band.left >= area.getRight() || band.count == 0)
                previous = nullptr;
            else if (previous != nullptr && previous->right == band.left && previous->count == band.count &&
                     std::equal(spans, spansEnd, previous->spans.begin()))
            {
                for (size_t i = 0; i < opened; ++i)
                    open[i].setRight(std::min(band.right, area.getRight()));
                previous = &band;
                continue;
            }
            close();
            if (band.right <= area.getX() || band.left >= area.getRight())
                continue;
            for (auto span = spans; span != spansEnd; ++span)
                if (const auto piece = area.getIntersection(
                        {band.left, span->getStart(), band.right - band.left, span->getLength()});
                    !piece.isEmpty())
                    open[opened++] = piece;
            previous = &band;
        }
        close();
    }
    return changedArea;
}

// Clearing keeps the lists' storage for the next frames; subtracting may give it back. The rows
// changed are kept until all that asked for them is painted.
void DetectorEqDisplay::forgetPainted(juce::Rectangle<int> clip)
{
    if (clip.contains(pendingArea.getBounds()))
    {
        pendingArea.clear();
        changedRows.clear();
    }
    else
        pendingArea.subtract(clip);
}

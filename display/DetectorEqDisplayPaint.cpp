#include "display/DetectorEqDisplay.h"

#include "display/PixelBlend.h"
#include "editor/GrainedFrameCache.h"
#include "editor/lookandfeel/SharedDrawing.h"
#include "plugin/PluginProcessor.h"

#include <algorithm>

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

// The areas are apart and so are the bands' spans, so their pieces are added as they are.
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
        for (const auto& band : changedRows.bands)
            if (band.right > area.getX() && band.left < area.getRight())
                for (size_t i = 0; i < band.count; ++i)
                    if (const auto piece =
                            area.getIntersection({band.left, band.spans[i].getStart(), band.right - band.left,
                                                  band.spans[i].getLength()});
                        !piece.isEmpty())
                        changedArea.addWithoutMerging(piece);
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

#include "display/DetectorEqDisplay.h"

#include "display/PixelBlend.h"
#include "editor/GrainedFrameCache.h"
#include "editor/lookandfeel/SharedDrawing.h"
#include "plugin/PluginProcessor.h"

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
    auto region = regionToPaint(g);
    if (auto* picture = pictureToPaintInto(region))
        painter.paintInto(*picture, frame, region);
    else
        painter.paint(g, frame, region);
}

// Under the editor's picture, rendered at one pixel per unit, a graph that covers the whole editor
// composes its frame straight into the picture, over the region cut to what the picture repaints.
juce::Image* DetectorEqDisplay::pictureToPaintInto(juce::RectangleList<int>& region) const
{
    auto* parent = getParentComponent();
    auto* cache =
        parent != nullptr ? dynamic_cast<GrainedFrameCache*>(parent->getCachedComponentImage()) : nullptr;
    if (cache == nullptr || getBounds() != parent->getLocalBounds() || isTransformed())
        return nullptr;
    auto* picture = cache->pictureBeingPainted();
    if (picture == nullptr || !PixelBlend::canBlendInto(*picture))
        return nullptr;
    region.clipTo(*cache->areasBeingPainted());
    return picture;
}

juce::RectangleList<int> DetectorEqDisplay::regionToPaint(const juce::Graphics& g)
{
    auto region = clipAsAreas(g, pendingArea);
    // Clearing keeps the list's storage for the next frames; subtracting may give it back.
    const auto clip = g.getClipBounds();
    if (clip.contains(pendingArea.getBounds()))
        pendingArea.clear();
    else
        pendingArea.subtract(clip);
    return region;
}

#include "display/DetectorEqDisplay.h"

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
    painter.paint(g, {graph, animation, frameLevels, now, frameSerial}, regionToPaint(g));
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

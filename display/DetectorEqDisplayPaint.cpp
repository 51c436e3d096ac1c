#include "display/DetectorEqDisplay.h"

#include "plugin/PluginProcessor.h"

// The graph as the last tick left it, blended toward the next, with what the mouse and keys are
// doing; the painter also measures the deepest reduction, kept for the dB labels.
void DetectorEqDisplay::paint(juce::Graphics& g)
{
    DisplayAnimation::DrawnLevels levels;
    drawnLevels(levels);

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

    painter.paint(g, {geometry(), animation, levels, scene});
    maxReductionDb = painter.maxReductionDb();
}

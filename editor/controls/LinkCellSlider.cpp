/*
 * Narrows a slider's mouse handling to the areas its layout has written, and keeps its accessible
 * title equal to its name.
 */
#include "editor/controls/LinkCellSlider.h"

void LinkCellSlider::setName(const juce::String& newName)
{
    juce::Slider::setName(newName);
    setTitle(newName);
}

void LinkCellSlider::mouseMove(const juce::MouseEvent& e)
{
    setMouseCursor(juce::MouseCursor::NormalCursor);
    juce::Slider::mouseMove(e);
}

void LinkCellSlider::mouseDown(const juce::MouseEvent& e)
{
    // Returning before the base class sees the press means that a right click starts no drag.
    if (e.mods.isRightButtonDown())
        return;
    juce::Slider::mouseDown(e);
}

bool LinkCellSlider::hitTest(int x, int y)
{
    if (!isEnabled())
        return false;
    if (knobArea.isEmpty() && valueArea.isEmpty())
        return true;
    return knobArea.contains(x, y) || valueArea.contains(x, y);
}

/*
 * Drops right-button presses before the text button sees them, and gives the accessibility handler
 * a callback for the current text.
 */
#include "editor/controls/RightClickButton.h"

#include "editor/controls/ButtonAccessibility.h"

void RightClickButton::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    juce::TextButton::mouseDown(e);
}

std::unique_ptr<juce::AccessibilityHandler> RightClickButton::createAccessibilityHandler()
{
    return std::make_unique<IconButtonAccessibilityHandler>(*this, [this] { return getButtonText(); });
}

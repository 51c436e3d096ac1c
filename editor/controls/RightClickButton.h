#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A text button that ignores right-button presses: it neither presses nor toggles on them. Screen
// readers hear its title (set by the editor, or its text) with its text as the value.
class RightClickButton : public juce::TextButton
{
public:
    RightClickButton() = default;

    void mouseDown(const juce::MouseEvent& e) override;

    // What screen readers are told about the button.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RightClickButton)
};

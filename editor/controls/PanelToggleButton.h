#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A chevron that opens or closes a panel. Horizontal chevrons point left ("<") while expanded and
// right while collapsed; vertical ones point up while expanded and down while collapsed.
class PanelToggleButton : public juce::Button
{
public:
    PanelToggleButton();

    float scale = 1.5f;
    bool expanded = false;
    bool horizontal = false;

    // The chevron's three points for the current size and state.
    juce::Path chevron() const;

    // What screen readers are told about the button.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

protected:
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PanelToggleButton)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The button that shows or hides the detector curves on the graph: a small bell-curve icon, blue
// while the curves are shown (toggled on). Clicking does not toggle it; the editor mirrors the graph.
class CurveToggleButton : public juce::Button
{
public:
    CurveToggleButton();

    float scale = 1.5f;

    // What screen readers are told about the button.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

protected:
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CurveToggleButton)
};

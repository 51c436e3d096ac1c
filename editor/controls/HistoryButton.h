#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The undo or redo button: a circular arrow drawn to match the strip text, turning clockwise for redo
// and mirrored for undo.
class HistoryButton : public juce::Button
{
public:
    explicit HistoryButton(bool isRedo);

    // The editor's scale factor; the icon is sized from the strip font at this scale.
    float scale = 1.5f;

    // What screen readers are told about the button.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

protected:
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    const bool isRedo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HistoryButton)
};

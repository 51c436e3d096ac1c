#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// One value cell of the advanced panel: a caption, the value text and a small knob in one row. Only
// the knob and the value take clicks; the caption lets them through to whatever lies behind.
class LinkCellSlider : public juce::Slider
{
public:
    LinkCellSlider() = default;

    // A short hint drawn under the caption; the cell's text box is shorter while it is set.
    juce::String hintText;

    // The small knob (with its pad) and the value text, written by the value-cell look-and-feel's
    // layout; while both are empty the whole cell takes clicks.
    juce::Rectangle<int> knobArea;
    juce::Rectangle<int> valueArea;

    // The component name is the cell's caption, which screen readers announce as its title.
    void setName(const juce::String& newName) override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    bool hitTest(int x, int y) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LinkCellSlider)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The value text inside a knob or value cell. Dragging on it turns its slider; a click without
// movement (left or right) or a double-click opens the text editor to type a value. While the editor
// is open it is a plain Label.
class ClickEditValueLabel : public juce::Label
{
public:
    explicit ClickEditValueLabel(juce::Slider& owner);

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

private:
    bool isOwnerHot() const;

    juce::Slider& owner;
    bool forwardingDrag = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ClickEditValueLabel)
};

#pragma once

#include "editor/lookandfeel/PopupMenuStyle.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The three big knobs: a dark body, a track arc, the value arc and a pointer dot, with the value text
// centred in the knob (number in the label colour, unit dimmed). The editor gives it the menu and
// text-editing colours. A knob below 20 pixels on its shorter side draws nothing.
class KnobTextLookAndFeel : public PopupMenuStyledLookAndFeel
{
public:
    KnobTextLookAndFeel() = default;

    void drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    void drawLabel(juce::Graphics& g, juce::Label& label) override;
    juce::Font getLabelFont(juce::Label& label) override;

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float position,
                          float startAngle, float endAngle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox(juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout(juce::Slider& slider) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KnobTextLookAndFeel)
};

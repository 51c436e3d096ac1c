#pragma once

#include "editor/lookandfeel/PopupMenuStyle.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The one-line value cells of the advanced panel: "CAPTION:" ending at the caption split, the value
// text after it and a small knob at the right, with an optional hint under the caption. The layout
// feeds it the metrics below on every pass.
class ValueCellLookAndFeel : public PopupMenuStyledLookAndFeel
{
public:
    ValueCellLookAndFeel();

    float fontPx = 0.0f;       // 0: 0.4 × the cell height, at least 8
    float captionRatio = 0.0f; // where the caption ends, as a fraction of the cell width; 0: half
    float valueWidth = -1.0f;  // room for the widest value text; negative: measured per slider
    float knobX = -1.0f;       // knob's right inset from the cell's right edge; negative: after the value

    void drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    juce::Font getLabelFont(juce::Label& label) override;

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float position,
                          float startAngle, float endAngle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox(juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout(juce::Slider& slider) override;

private:
    float fontHeightFor(int cellHeight) const;
    float splitX(int x, int width) const;
    float measuredValueWidth(juce::Slider& slider, const juce::Font& font) const;
    void drawKnob(juce::Graphics& g, juce::Rectangle<int> area, float position, float startAngle,
                  float endAngle, juce::Slider& slider) const;
    void drawCaption(juce::Graphics& g, juce::Rectangle<int> cell, float split, juce::Slider& slider) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ValueCellLookAndFeel)
};

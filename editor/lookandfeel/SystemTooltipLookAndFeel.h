#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Plain light tooltips: wrapped text at most 430 pixels wide, placed beside the mouse on the side
// away from the screen area's centre and kept inside that area. The editor sets the colours
// (TooltipWindow's background, text and outline).
class SystemTooltipLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SystemTooltipLookAndFeel() = default;

    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;

private:
    juce::TextLayout layoutTip(const juce::String& text) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SystemTooltipLookAndFeel)
};

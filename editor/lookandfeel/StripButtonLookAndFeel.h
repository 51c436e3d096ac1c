#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The bottom switches, the preset bar and the "?" button: centred strip text in the button's on or
// off text colour, on LookAndFeel_V4's background (transparent, with its faint hover highlight).
class StripButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    StripButtonLookAndFeel() = default;

    float scale = 1.5f; // the editor's scale factor

    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StripButtonLookAndFeel)
};

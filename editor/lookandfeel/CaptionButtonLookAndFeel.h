#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A button read as "CAPTION: value": its component name as the dim caption, its text as the value,
// brightened while hovered or pressed. With an empty name the text is centred in the dim colour.
class CaptionButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CaptionButtonLookAndFeel() = default;

    float fontPx = 0.0f;       // 0: 0.4 × the button height
    float captionRatio = 0.0f; // where the caption ends, as a fraction of the width; 0: the centre

    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CaptionButtonLookAndFeel)
};

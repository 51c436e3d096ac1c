/*
 * Splits a button's name and text into a caption and a value, chooses their colours and leaves the
 * layout to drawCaptionValue.
 */
#include "editor/lookandfeel/CaptionButtonLookAndFeel.h"

#include "editor/Palette.h"
#include "editor/lookandfeel/SharedDrawing.h"

void CaptionButtonLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted,
                                              bool down)
{
    const auto caption = button.getName();
    auto valueColour = caption.isNotEmpty() ? palette::textColour : palette::dimTextColour;
    if (highlighted || down)
        valueColour = valueColour.brighter(0.18f);
    // A width of 200 with a ratio of 0.4 puts the split at 80; -1 stands for no set position.
    const float split = captionRatio > 0.0f ? static_cast<float>(button.getWidth()) * captionRatio : -1.0f;
    drawCaptionValue(g, button.getLocalBounds(), caption, button.getButtonText(), palette::dimTextColour,
                     valueColour, fontPx, split);
}

/*
 * Draws button text through drawCaptionValue at the same scaled height that getTextButtonFont
 * reports, so measured and painted text agree.
 */
#include "editor/lookandfeel/StripButtonLookAndFeel.h"

#include "editor/lookandfeel/SharedDrawing.h"

juce::Font StripButtonLookAndFeel::getTextButtonFont(juce::TextButton&, int)
{
    return juce::Font(scale * stripTextHeight);
}

void StripButtonLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto colour = button.findColour(button.getToggleState() ? juce::TextButton::textColourOnId
                                                                  : juce::TextButton::textColourOffId);
    // With an empty value the caption is centred alone, and the split position is never used.
    drawCaptionValue(g, button.getLocalBounds(), button.getButtonText(), {}, colour, colour,
                     scale * stripTextHeight, -1.0f);
}

/*
 * Takes on the shared menu colours at construction and adds section headers, which read their
 * colour back through findColour.
 */
#include "editor/lookandfeel/MenuLookAndFeel.h"

MenuLookAndFeel::MenuLookAndFeel()
{
    popupMenuStyle::applyMenuColours(*this);
}

void MenuLookAndFeel::drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                 const juce::String& name)
{
    g.setColour(findColour(juce::PopupMenu::headerTextColourId));
    g.setFont(popupMenuStyle::font());
    // The text starts 12 pixels in and ends 4 before the right edge; it sits on the bottom of the
    // upper 80 percent.
    g.drawFittedText(name, area.getX() + 12, area.getY(), area.getWidth() - 16,
                     static_cast<int>(static_cast<float>(area.getHeight()) * 0.8f),
                     juce::Justification::bottomLeft, 1, 0.0f);
}

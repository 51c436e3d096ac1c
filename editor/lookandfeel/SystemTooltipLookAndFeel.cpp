/*
 * Sizes, places and paints tooltips. getTooltipBounds and drawTooltip each build the text layout
 * through layoutTip, with the same font, width limit and wrapping, so the lines painted are the
 * lines that were measured. Nothing is kept between the two calls. The padding added around the
 * text in the first is taken off again in the second, so both must use the same constants.
 */
#include "editor/lookandfeel/SystemTooltipLookAndFeel.h"

namespace
{
constexpr float tipFontHeight = 14.5f;
constexpr float tipLineSpacing = 2.5f;
constexpr float maximumTipWidth = 430.0f;
constexpr float unlimitedHeight = 10000000.0f;
constexpr int horizontalPadding = 11; // each side
constexpr int verticalPadding = 8;    // each side
} // namespace

juce::TextLayout SystemTooltipLookAndFeel::layoutTip(const juce::String& text) const
{
    juce::AttributedString tip;
    tip.setJustification(juce::Justification::topLeft);
    tip.setLineSpacing(tipLineSpacing);
    tip.setWordWrap(juce::AttributedString::byWord);
    tip.append(text, juce::Font(tipFontHeight), findColour(juce::TooltipWindow::textColourId));

    juce::TextLayout layout;
    // The height limit is far beyond real text, so only the width decides where lines break.
    layout.createLayout(tip, maximumTipWidth, unlimitedHeight);
    return layout;
}

juce::Rectangle<int> SystemTooltipLookAndFeel::getTooltipBounds(const juce::String& tipText,
                                                                juce::Point<int> screenPos,
                                                                juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTip(tipText);
    // Rounded up, so a fractional text size still fits in the whole-pixel box.
    const int textW = static_cast<int>(std::ceil(layout.getWidth()));
    const int textH = static_cast<int>(std::ceil(layout.getHeight()));
    const int w = textW + 2 * horizontalPadding;
    const int h = textH + 2 * verticalPadding;

    // Open away from the area's centre, so the tip does not cover where the mouse is heading.
    int x = screenPos.x > parentArea.getCentreX() ? screenPos.x - w - 12 : screenPos.x + 24;
    // Above the mouse the offset uses textH, not h: the 22 pixels include 16 of padding, so the
    // tip's bottom edge ends 6 pixels above the mouse, matching the 6 pixel gap below it.
    int y = screenPos.y > parentArea.getCentreY() ? screenPos.y - textH - 22 : screenPos.y + 6;
    // For a tip larger than the area, jmax keeps the upper limit from dropping below the lower
    // one. The tip then starts at the area's edge, and the returned size is cut to the area.
    x = juce::jlimit(parentArea.getX(), parentArea.getX() + juce::jmax(0, parentArea.getWidth() - w), x);
    y = juce::jlimit(parentArea.getY(), parentArea.getY() + juce::jmax(0, parentArea.getHeight() - h), y);
    return {x, y, juce::jmin(parentArea.getWidth(), w), juce::jmin(parentArea.getHeight(), h)};
}

void SystemTooltipLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll(findColour(juce::TooltipWindow::backgroundColourId));
    g.setColour(findColour(juce::TooltipWindow::outlineColourId));
    g.drawRect(juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)),
               1.0f);
    layoutTip(text).draw(g, juce::Rectangle<int>(horizontalPadding, verticalPadding,
                                                 width - 2 * horizontalPadding, height - 2 * verticalPadding)
                                .toFloat());
}

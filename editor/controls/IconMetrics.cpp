/*
 * Sizes icons from the strip font instead of from the component, so that an icon and the text
 * beside it share one baseline.
 */
#include "editor/controls/IconMetrics.h"

#include "editor/lookandfeel/SharedDrawing.h"

namespace
{
constexpr float minimumCapHeight = 4.0f;
constexpr float backdropCorner = 6.0f;
constexpr float pressedBackdropAlpha = 0.2f;
constexpr float hoveredBackdropAlpha = 0.05f;

float capHeightOf(const juce::Font& font)
{
    // The line is laid out with its baseline at y = 0 and y grows downwards, so the outline's top
    // is negative and is negated. An empty outline gives 0, which the minimum raises to 4.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, "?", 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath(outline);
    return juce::jmax(minimumCapHeight, -outline.getBounds().getY());
}

} // namespace

IconMetrics IconMetrics::forButton(float scale, int componentHeight)
{
    const juce::Font font(scale * stripTextHeight);
    IconMetrics m;
    m.ascent = font.getAscent();
    m.height = font.getHeight();
    m.capHeight = capHeightOf(font);
    // With ascent 12, height 16 and a component 30 high, this is (12 - 4) / 2 + 15 = 19.
    m.baselineY = (m.ascent - (m.height - m.ascent)) * 0.5f + static_cast<float>(componentHeight) * 0.5f;
    return m;
}

void drawHoverBackdrop(juce::Graphics& g, juce::Rectangle<float> bounds, bool highlighted, bool down)
{
    if (!highlighted && !down)
        return;
    g.setColour(juce::Colours::white.withAlpha(down ? pressedBackdropAlpha : hoveredBackdropAlpha));
    g.fillRoundedRectangle(bounds, backdropCorner);
}

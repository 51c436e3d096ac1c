/*
 * Draws the text, panels and images that several look-and-feels share, and measures text for them.
 * drawCaptionValue takes its font height from captionFontHeight and its widths from textWidth, so
 * a caller that repeats those two calls with the same arguments can line its own drawing up with
 * the caption. clipAsAreas and drawImageOver share a form: the list of areas the first returns can
 * serve as the region the second paints. The menu scale is one variable for the whole program,
 * with no lock around it.
 */
#include "editor/lookandfeel/SharedDrawing.h"

#include "editor/Palette.h"

namespace
{
float currentMenuScalePx = 19.5f;
constexpr float defaultCaptionHeightRatio = 0.4f;

void drawCentred(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, juce::Colour colour)
{
    g.setColour(colour);
    g.drawText(text, area, juce::Justification::centred, true);
}
} // namespace

float captionFontHeight(juce::Rectangle<int> area, float fontHeight)
{
    return fontHeight > 0.0f ? fontHeight : static_cast<float>(area.getHeight()) * defaultCaptionHeightRatio;
}

float menuScalePx()
{
    return currentMenuScalePx;
}

void setMenuScalePx(float px)
{
    currentMenuScalePx = px;
}

void fillMenuPanel(juce::Graphics& g, juce::Rectangle<int> bounds, float corner, juce::Colour fill)
{
    // A 1-pixel stroke straddles its path, so the half-pixel inset makes it fill whole pixels:
    // bounds from 0 to 100 give a path from 0.5 to 99.5 and ink from 0 to 100.
    const juce::Rectangle<float> panel(static_cast<float>(bounds.getX()) + 0.5f,
                                       static_cast<float>(bounds.getY()) + 0.5f,
                                       static_cast<float>(juce::jmax(0, bounds.getWidth() - 1)),
                                       static_cast<float>(juce::jmax(0, bounds.getHeight() - 1)));
    g.setColour(fill);
    g.fillRoundedRectangle(panel, corner);
    g.setColour(palette::edgeColour);
    g.drawRoundedRectangle(panel, corner, 1.0f);
}

void drawCaptionValue(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& caption,
                      const juce::String& value, juce::Colour captionColour, juce::Colour valueColour,
                      float fontHeight, float splitX)
{
    const juce::Font font(captionFontHeight(area, fontHeight));
    g.setFont(font);

    // Only a truly empty string centres the other one. A value of " " keeps the split layout and
    // so draws the caption alone at its split position.
    if (value.isEmpty())
        return drawCentred(g, area, caption, captionColour);
    if (caption.isEmpty())
        return drawCentred(g, area, value, valueColour);

    const auto lead = caption + ": ";
    const float leadWidth = textWidth(font, lead);
    const float split = splitX < 0.0f ? area.toFloat().getCentreX() : splitX;
    const auto top = static_cast<float>(area.getY());
    const auto height = static_cast<float>(area.getHeight());

    g.setColour(captionColour);
    // The extra pixel keeps rounding to whole pixels from making the box narrower than the text,
    // which would shorten the caption.
    g.drawText(lead, juce::Rectangle<float>(split - leadWidth, top, leadWidth + 1.0f, height).toNearestInt(),
               juce::Justification::centredLeft, true);
    g.setColour(valueColour);
    g.drawText(value,
               juce::Rectangle<float>(split, top, static_cast<float>(area.getRight()) - split, height)
                   .toNearestInt(),
               juce::Justification::centredLeft, true);
}

float textWidth(const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    // The -1 takes in all glyphs, and true counts white space, so the blank that ends "caption: "
    // is part of the width.
    return glyphs.getBoundingBox(0, -1, true).getWidth();
}

juce::RectangleList<int> clipAsAreas(const juce::Graphics& g, const juce::RectangleList<int>& areas)
{
    const auto clip = g.getClipBounds();
    // What remains after the subtraction lies outside `areas`. If the real clip touches such a
    // rest, `areas` would miss something to paint, so the whole bounds are returned.
    juce::RectangleList<int> beyond(clip);
    beyond.subtract(areas);
    for (const auto& area : beyond)
        if (g.clipRegionIntersects(area))
            return juce::RectangleList<int>(clip);
    juce::RectangleList<int> within(areas);
    within.clipTo(clip);
    return within;
}

void drawImageOver(juce::Graphics& g, const juce::Image& image, const juce::RectangleList<int>& region)
{
    // The clipped image has its origin at the piece's corner, so drawing it at that same corner
    // leaves every pixel where the whole image would put it.
    for (const auto& area : region)
        if (const auto piece = area.getIntersection(image.getBounds()); !piece.isEmpty())
            g.drawImageAt(image.getClippedImage(piece), piece.getX(), piece.getY());
}

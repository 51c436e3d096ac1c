/*
 * Turns the editor's width, and how far the advanced panel is open, into pixel rectangles and font
 * metrics, keeping no state between calls. frame() places the children that stay put, panels()
 * those that slide, and cellMetrics() the text proportions inside the value cells. Lengths are
 * rounded one by one, so panels() and cellMetrics() repeat the same row height and cell width
 * expressions, which have to change together.
 */
#include "editor/EditorLayout.h"

#include "editor/lookandfeel/SharedDrawing.h"

#include <cmath>

namespace EditorLayout
{
float scaleFor(int editorWidth)
{
    return static_cast<float>(editorWidth) / static_cast<float>(referenceWidth);
}

int px(float s, float n)
{
    const float scaled = s * n;
    // nearbyint follows the current rounding mode, by default to nearest even: at scale 1.5, 33
    // units give 49.5 and become 50, while 3 units give 4.5 and become 4.
    return static_cast<int>(std::nearbyint(scaled));
}

namespace
{
// The preset strip, cut from its right end so that a strip too narrow for its items gives them zero
// widths rather than negative ones.
void layOutPresetStrip(Frame& f, float s, int width)
{
    const int y = px(s, 4.0f);
    const int h = px(s, 18.0f);
    const int left = width - px(s, 232.0f);
    // At scale 1 and width 960 the strip starts at 728 with 222 to share: slot B lands at 930,
    // slot A at 910, the next button at 886, and the name gets the 142 between the two arrows.
    int remaining = px(s, 222.0f);

    const int b = juce::jmin(remaining, px(s, 20.0f));
    remaining -= b;
    f.slotB = {left + remaining, y, b, h};
    const int a = juce::jmin(px(s, 20.0f), remaining);
    remaining -= a;
    f.slotA = {left + remaining, y, a, h};
    remaining -= juce::jmin(remaining, px(s, 8.0f));
    const int n = juce::jmin(remaining, px(s, 16.0f));
    f.nextPreset = {left + remaining - n, y, n, h};
    const int p = juce::jmin(px(s, 16.0f), remaining - n);
    f.previousPreset = {left, y, p, h};
    f.presetName = {left + p, y, remaining - n - p, h};
}

void layOutIconRow(Frame& f, float s, int width)
{
    const int y = px(s, 4.0f);
    const int side = px(s, 18.0f);
    const int stripLeft = width - px(s, 232.0f);
    // Offsets count leftward from the preset strip, 22 units apart for 18-unit squares, which
    // leaves 4 between icons.
    const auto square = [&](float offset)
    { return juce::Rectangle<int>(stripLeft - px(s, offset), y, side, side); };
    f.hoverHelp = square(24.0f);
    f.curve = square(46.0f);
    f.redo = square(68.0f);
    f.undo = square(90.0f);
}

void layOutBottomStrip(Frame& f, float s, int width)
{
    // Integer division leaves up to 3 pixels unused at the right. The 2-pixel insets are not
    // scaled: at width 960 each quarter is 240 and its button 236 wide.
    const int quarter = width / 4;
    const int y = px(s, 510.0f) + 2;
    const int h = juce::jmax(0, px(s, 30.0f) - 4);
    for (int i = 0; i < 4; ++i)
        f.bottomStrip[static_cast<size_t>(i)] = {i * quarter + 2, y, juce::jmax(0, quarter - 4), h};
}

void layOutKnobRow(Panels& p, float s, float c)
{
    auto row = juce::Rectangle<int>(px(s, c), px(s, 394.0f), px(s, 400.0f), px(s, 94.0f));
    const int dx = px(s, 10.0f), dy = px(s, 5.0f);
    row = {row.getX() + dx, row.getY() + dy, juce::jmax(0, row.getWidth() - 2 * dx),
           juce::jmax(0, row.getHeight() - 2 * dy)};
    // At scale 1 the inset row is 380 wide, so three cells of 126 leave 2 pixels over.
    const int cellWidth = row.getWidth() / 3;
    const int pad = px(s, 4.0f);
    for (size_t i = 0; i < 3; ++i)
    {
        const auto cell = row.removeFromLeft(juce::jmin(cellWidth, row.getWidth()));
        const int x = cell.getX() + pad;
        const int w = juce::jmax(0, cell.getWidth() - 2 * pad);
        const int h = juce::jmax(0, row.getHeight());
        const int labelHeight = juce::jmin(h, px(s, 16.0f));
        p.knobLabels[i] = {x, row.getY(), w, labelHeight};
        p.knobs[i] = {x, row.getY() + labelHeight, w, h - labelHeight};
    }
}
} // namespace

Frame frame(int width, int height)
{
    const float s = scaleFor(width);
    Frame f;
    // Truncated, unlike the px() lengths: at scale 0.75, 19.5 becomes 19.
    const int corner = static_cast<int>(s * 26.0f);
    f.resizeCorner = {width - corner, height - corner, corner, corner};
    f.graph = {0, 0, width, height};
    f.brandTab = {px(s, 370.0f), 0, px(s, 220.0f), px(s, 33.0f)};
    f.badge = {px(s, 14.0f), px(s, 4.0f), px(s, 170.0f), px(s, 18.0f)};
    layOutPresetStrip(f, s, width);
    layOutIconRow(f, s, width);
    layOutBottomStrip(f, s, width);
    return f;
}

CellMetrics cellMetrics(float s)
{
    CellMetrics m;
    m.fontPx = stripTextHeight * s;
    const juce::Font font(m.fontPx);
    const auto widest = [&font](std::initializer_list<const char*> texts)
    {
        float widestText = 0.0f;
        for (const auto* text : texts)
            widestText = juce::jmax(widestText, textWidth(font, text));
        return widestText;
    };
    const float captionWidth = widest({"DEPTH: ", "OUTPUT: ", "MID/SIDE: ", "STEREO LINK: "});
    m.valueWidth = widest({"-24.0 dB", "STEREO", "200 %"});
    const auto cellWidth = static_cast<float>(px(s, 196.0f) - px(s, 16.0f));
    const int rowHeight = (px(s, 94.0f) - 2 * px(s, 3.0f)) / 4;
    // Room for the widest value and a small knob of 0.4 × 1.47 row heights after the caption.
    const float knobWidth = static_cast<float>(rowHeight) * 0.4f * 1.47f;
    // Splits the spare width evenly between the caption side and the value side. For a 180-pixel
    // cell, a 13-pixel knob, a caption of 70 and a value of 40, slack is 28.5 and the ratio 98.5 /
    // 180, about 0.55.
    const float slack = juce::jmax(0.0f, ((cellWidth - captionWidth) - (knobWidth + m.valueWidth)) * 0.5f);
    m.captionRatio = juce::jlimit(0.15f, 0.85f, (slack + captionWidth) / juce::jmax(cellWidth, 1.0f));
    return m;
}

Panels panels(int width, float advancedAmount)
{
    const float s = scaleFor(width);
    // The control box slides left by up to 102 reference units as the advanced panel opens.
    const float c = 280.0f - advancedAmount * 204.0f * 0.5f;
    Panels p;
    // Bounds reach 24 units past each panel's body. In reference units the closed control box body
    // spans 280 to 680; open, it spans 178 to 578 and the advanced body 586 to 782, so what is
    // shown stays centred on 480.
    p.knobPanel = {px(s, c - 24.0f), px(s, 370.0f), px(s, 448.0f), px(s, 142.0f)};
    p.panelMargin = 24.0f * s;
    p.captionFontPx = static_cast<float>(px(s, 30.0f) - 4) * 0.4f;
    layOutKnobRow(p, s, c);
    p.controlBoxToggle = {px(s, c + 4.0f), px(s, 468.0f), px(s, 16.0f), px(s, 16.0f)};
    p.advancedToggle = {px(s, c + 400.0f - 20.0f), px(s, 468.0f), px(s, 16.0f), px(s, 16.0f)};
    p.advancedPanel = {px(s, c + 408.0f - 24.0f), px(s, 370.0f), px(s, 244.0f), px(s, 142.0f)};

    const int rowHeight = (px(s, 94.0f) - 2 * px(s, 3.0f)) / 4;
    // The row height is a whole number, so the rows stack without gaps: at scale 1 their tops are
    // 397, 419, 441 and 463.
    for (int i = 0; i < 4; ++i)
        p.cells[static_cast<size_t>(i)] = {px(s, 8.0f) + px(s, c + 408.0f),
                                           i * rowHeight + px(s, 3.0f) + px(s, 394.0f),
                                           px(s, 196.0f) - px(s, 16.0f), rowHeight};
    return p;
}
} // namespace EditorLayout

/*
 * Builds and paints one custom popup-menu row. The linked state is fixed at construction, so a
 * changed state needs a new row. Painting works out the text's column first, then hands the text's
 * right edge to the padlock, which derives its whole geometry from that and the font height.
 */
#include "editor/controls/LinkFiltersMenuItem.h"

#include "editor/Palette.h"
#include "editor/lookandfeel/SharedDrawing.h"

namespace
{
constexpr int idealWidth = 165;
constexpr int idealHeight = 22;
} // namespace

LinkFiltersMenuItem::LinkFiltersMenuItem(bool isLinked)
    : juce::PopupMenu::CustomComponent(true)
    , linked(isLinked)
{
}

void LinkFiltersMenuItem::addTo(juce::PopupMenu& menu, int itemId, bool linked)
{
    juce::PopupMenu::Item item(itemText);
    // JUCE reports 0 when a menu is dismissed without a choice, so the id must be something else.
    item.itemID = itemId;
    item.isTicked = linked;
    // The item holds its component by reference count, so the menu keeps it alive and nobody
    // deletes it by hand.
    item.customComponent = new LinkFiltersMenuItem(linked);
    menu.addItem(std::move(item));
}

void LinkFiltersMenuItem::getIdealSize(int& width, int& height)
{
    width = idealWidth;
    height = idealHeight;
}

void LinkFiltersMenuItem::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const bool highlightedRow = isItemHighlighted();
    if (highlightedRow)
        g.fillAll(palette::selectionColour);

    // At the ideal 165 × 22 the text height is 20, the font about 15.4, the pad 5 and the indent
    // 15, so the text starts at x = 21 with 138 pixels left. The jmax calls keep a tiny row from
    // yielding negative sizes.
    const int textHeight = juce::jmax(0, h - 2);
    const float fontHeight = static_cast<float>(textHeight) / 1.3f;
    const int pad = juce::jmin(w / 20, 5);
    const int available = juce::jmax(0, juce::jmax(0, w - 2) - 2 * pad);
    const int indent = juce::jmin(available, juce::roundToInt(fontHeight));
    const int textX = pad + indent + 1;

    const juce::Font font(fontHeight);
    g.setFont(font);
    g.setColour(highlightedRow ? palette::highlightedTextColour : palette::textColour);
    g.drawText(itemText, textX, 1, available - indent, textHeight, juce::Justification::centredLeft, true);

    paintPadlock(g, static_cast<float>(textX) + textWidth(font, itemText), textHeight, fontHeight);
}

void LinkFiltersMenuItem::paintPadlock(juce::Graphics& g, float textRight, int textHeight,
                                       float fontHeight) const
{
    const float size = fontHeight * 0.84f;
    // The negative inset shrinks the box to 0.8 of the size; a 15.4 pixel font gives a box of
    // about 10.3.
    const float inset = -0.1f * size;
    const float box = juce::jmax(0.0f, size + 2.0f * inset);
    const float bodyW = 0.76f * box;
    const float bodyH = 0.5f * box;
    const float bodyX = bodyH + (textRight + 8.0f - inset) - 0.5f * bodyW;
    const float bodyY = static_cast<float>(textHeight / 2) + 1.0f - 0.5f * size - inset + box - bodyH;
    const float bodyCentreX = bodyX + 0.5f * bodyW;
    const float shackleRadius = 0.34f * bodyW;
    const float stroke = juce::jmax(1.0f, 0.14f * bodyW);

    juce::Path shackle;
    // The arc's centre lies on the top edge of the body, and angles run clockwise from the top.
    // Closed, it is a half circle with both ends on the body; open, it moves right and stops about
    // 13.5 degrees past the top, leaving the right side loose.
    const float shackleX = linked ? bodyCentreX : bodyCentreX + 0.55f * shackleRadius;
    const float shackleEnd = linked ? juce::MathConstants<float>::halfPi : 0.2356194f;
    shackle.addCentredArc(shackleX, bodyY, shackleRadius, shackleRadius, 0.0f,
                          -juce::MathConstants<float>::halfPi, shackleEnd, true);

    g.setColour(linked ? palette::amberColour : palette::dimTextColour);
    g.strokePath(shackle,
                 juce::PathStrokeType(stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.fillRoundedRectangle(bodyX, bodyY, bodyW, bodyH, 0.16f * bodyW);

    // The keyhole is painted last, as the body would otherwise cover it.
    const float keyhole = 1.1f * stroke;
    g.setColour(palette::bgColour);
    g.fillEllipse(bodyCentreX - 0.5f * keyhole, bodyY + 0.5f * bodyH - 0.35f * keyhole, keyhole, keyhole);
}

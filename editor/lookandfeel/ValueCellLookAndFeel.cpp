/*
 * Lays out and paints slider cells that hold a caption, a value and a knob. getSliderLayout works
 * out the geometry and also stores the knob and value areas in a LinkCellSlider; drawRotarySlider
 * later reads the knob area back, so a cell needs a layout pass before its knob can appear. The
 * value text is not painted here but by the label from createSliderTextBox, which sits in the text
 * box bounds of that layout. Caption, text box and hint all start from the same split, set by
 * captionRatio.
 */
#include "editor/lookandfeel/ValueCellLookAndFeel.h"

#include "editor/Palette.h"
#include "editor/controls/ClickEditValueLabel.h"
#include "editor/controls/LinkCellSlider.h"
#include "editor/controls/PointerQueries.h"
#include "editor/lookandfeel/SharedDrawing.h"

namespace
{
constexpr float minimumFont = 8.0f;
constexpr float captionRowRatio = 0.62f; // the caption's share of a cell with a hint
constexpr float disabledOpacity = 0.38f;
constexpr float minimumAngleShown = 0.012f;

// Null both for other kinds of slider and for a cell with an empty hint, so one test tells callers
// whether to draw the hint row.
const LinkCellSlider* asCellWithHint(const juce::Slider& slider)
{
    const auto* cell = dynamic_cast<const LinkCellSlider*>(&slider);
    return cell != nullptr && cell->hintText.isNotEmpty() ? cell : nullptr;
}

int captionRowHeight(int cellHeight)
{
    // A 50 pixel cell gives a caption row of 31 pixels.
    return juce::jmax(0, juce::roundToInt(static_cast<float>(cellHeight) * captionRowRatio));
}

void strokeArc(juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float width)
{
    juce::Path path;
    // Angles run clockwise from the top, in radians. The butt ends stop the stroke exactly at its
    // two angles.
    path.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    g.strokePath(path, juce::PathStrokeType(width, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}
} // namespace

ValueCellLookAndFeel::ValueCellLookAndFeel()
{
    popupMenuStyle::applyMenuColours(*this);
    popupMenuStyle::applyTextEditingColours(*this);
}

// Left empty so that the editor opened inside a cell shows no frame.
void ValueCellLookAndFeel::drawTextEditorOutline(juce::Graphics&, int, int, juce::TextEditor&) {}

float ValueCellLookAndFeel::fontHeightFor(int cellHeight) const
{
    // The minimum applies only to the derived height: a 15 pixel cell would give 6 and gets 8,
    // while a positive fontPx is used as it is.
    return fontPx > 0.0f ? fontPx : juce::jmax(minimumFont, static_cast<float>(cellHeight) * 0.4f);
}

juce::Font ValueCellLookAndFeel::getLabelFont(juce::Label& label)
{
    return juce::Font(fontHeightFor(label.getHeight()));
}

float ValueCellLookAndFeel::splitX(int x, int width) const
{
    // Uses the same ratio rule as captionWidth in getSliderLayout; change both together, or the
    // caption and the value text drift apart.
    return static_cast<float>(x) + static_cast<float>(width) * (captionRatio > 0.0f ? captionRatio : 0.5f);
}

float ValueCellLookAndFeel::measuredValueWidth(juce::Slider& slider, const juce::Font& font) const
{
    const double minimum = slider.getMinimum();
    const double maximum = slider.getMaximum();
    float widest = 0.0f;
    // Samples three texts instead of walking the range: for 0 to 10 it measures the texts of 0, 10
    // and 5.
    for (const double value : {minimum, maximum, (minimum + maximum) * 0.5})
        widest = juce::jmax(widest, textWidth(font, slider.getTextFromValue(value)));
    return widest;
}

juce::Slider::SliderLayout ValueCellLookAndFeel::getSliderLayout(juce::Slider& slider)
{
    const int w = slider.getWidth();
    const int h = slider.getHeight();
    const juce::Font font(fontHeightFor(h));
    const float fh = font.getHeight();

    const int captionWidth =
        captionRatio > 0.0f ? juce::roundToInt(static_cast<float>(w) * captionRatio) : w / 2;
    const float valueRoom = valueWidth > 0.0f ? valueWidth : measuredValueWidth(slider, font);
    const int knobSize = juce::roundToInt(fh * 0.92f);
    // With w 200, a font height of 10 and knobX 6, the knob is 9 wide and starts at 200 - 6 - 9 =
    // 185. Without knobX it follows the caption, a gap of 0.55 font heights and the room for the
    // value.
    const int knobLeft = knobX >= 0.0f ? w - juce::roundToInt(knobX) - knobSize
                                       : captionWidth + juce::roundToInt(fh * 0.55f + valueRoom);

    juce::Slider::SliderLayout layout;
    layout.sliderBounds = {0, 0, w, h};
    // The text box runs from the caption's end to the knob's left edge: with a caption width of
    // 100 and a knob at 185 it is 85 wide. The inner limits keep a knob placed beyond the cell
    // from widening it, and the outer one stops at zero.
    layout.textBoxBounds = {captionWidth, 0,
                            juce::jmax(0, juce::jmax(0, w - captionWidth) - juce::jmax(0, w - knobLeft)), h};

    if (auto* cell = dynamic_cast<LinkCellSlider*>(&slider))
    {
        // The value shares the caption's row, which leaves the lower part of the cell to the hint.
        if (cell->hintText.isNotEmpty())
            layout.textBoxBounds.setHeight(captionRowHeight(h));
        const int pad = juce::roundToInt(fh * 0.22f);
        const int padded = juce::jmax(0, knobSize + 2 * pad);
        // The stored area is the knob plus padding on each side, centred on the cell's height: a 9
        // pixel knob with 2 pixels of padding takes 13.
        cell->knobArea = {knobLeft - pad, h / 2 - knobSize / 2 - pad, padded, padded};
        cell->valueArea = layout.textBoxBounds;
    }
    return layout;
}

juce::Label* ValueCellLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    // The slider takes ownership of the returned label.
    auto* label = new ClickEditValueLabel(slider);
    label->setJustificationType(juce::Justification::centredLeft);
    label->setBorderSize({});
    // A single click does not open the editor; a double click does.
    label->setEditable(false, true);
    label->setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    label->setColour(juce::Label::textColourId, palette::textColour);
    label->setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label->setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setColour(juce::Label::backgroundWhenEditingColourId, juce::Colours::transparentBlack);
    label->setColour(juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    label->setColour(juce::Label::textWhenEditingColourId, palette::textColour);
    // The label creates a new editor each time editing starts, so font, alignment and indents are
    // set again on every opening to keep the text in place. The lambda is held by the label it
    // captures, so the pointer stays valid.
    label->onEditorShow = [label]
    {
        if (auto* editor = label->getCurrentTextEditor())
        {
            editor->setJustification(juce::Justification::centredLeft);
            editor->applyFontToAllText(label->getFont());
            editor->setIndents(0, 0);
        }
    };
    return label;
}

void ValueCellLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                            float position, float startAngle, float endAngle,
                                            juce::Slider& slider)
{
    const bool dimmed = !slider.isEnabled();
    // The layer fades the finished cell as one picture; fading each shape by itself would let the
    // track show through the arc and dot. It must be closed under the same condition.
    if (dimmed)
        g.beginTransparencyLayer(disabledOpacity);

    // Other sliders, and cells whose knob area is empty, get only their caption.
    if (const auto* cell = dynamic_cast<const LinkCellSlider*>(&slider);
        cell != nullptr && !cell->knobArea.isEmpty())
        drawKnob(g, cell->knobArea, position, startAngle, endAngle, slider);
    drawCaption(g, {x, y, width, height}, splitX(x, width), slider);

    if (dimmed)
        g.endTransparencyLayer();
}

void ValueCellLookAndFeel::drawKnob(juce::Graphics& g, juce::Rectangle<int> area, float position,
                                    float startAngle, float endAngle, juce::Slider& slider) const
{
    const auto centre = area.getCentre().toFloat();
    const float aw = static_cast<float>(area.getWidth());
    // The radius stays inside the padded area, leaving room for the stroke and dot: an area of 13
    // gives 6.5 - 2.6 = 3.9.
    const float radius = juce::jmin(aw, static_cast<float>(area.getHeight())) * 0.5f - aw * 0.2f;
    const float stroke = juce::jmax(1.4f, radius * 0.24f);
    const float angle = startAngle + position * (endAngle - startAngle);
    const bool hot = pointer::isPressedOrTouchedOver(slider);

    g.setColour(hot ? palette::edgeColour.brighter(0.35f) : palette::edgeColour);
    strokeArc(g, centre, radius, startAngle, endAngle, stroke);

    const bool bipolar = slider.getProperties()[bipolarKnobProperty];
    // A bipolar knob fills from the middle of its travel, so position 0.25 draws an arc back from
    // the centre. A slider without the property reads as false and fills from the start.
    const float origin = bipolar ? (startAngle + endAngle) * 0.5f : startAngle;
    // At the origin the arc would be a sliver, so it is left out and the dot alone marks the
    // position.
    if (std::abs(angle - origin) > minimumAngleShown)
    {
        g.setColour(hot ? palette::amberColour.brighter(0.25f) : palette::amberColour);
        strokeArc(g, centre, radius, juce::jmin(origin, angle), juce::jmax(origin, angle), stroke);
    }

    const float dot = juce::jmax(1.3f, stroke * 0.7f);
    g.setColour(hot ? palette::amberColour.brighter(0.45f) : palette::amberColour);
    // Sine for x and minus cosine for y match the clockwise-from-top angles: angle 0 puts the dot
    // straight above the centre.
    g.fillEllipse(
        juce::Rectangle<float>(dot * 2.0f, dot * 2.0f)
            .withCentre({centre.x + radius * std::sin(angle), centre.y - radius * std::cos(angle)}));
}

void ValueCellLookAndFeel::drawCaption(juce::Graphics& g, juce::Rectangle<int> cell, float split,
                                       juce::Slider& slider) const
{
    const auto* hinted = asCellWithHint(slider);
    const auto captionArea = hinted != nullptr ? cell.withHeight(captionRowHeight(cell.getHeight())) : cell;
    const auto caption = slider.getName();
    // The blank value selects drawCaptionValue's split layout, so the caption ends at the split
    // and the space after it stays free for the label's text.
    drawCaptionValue(g, captionArea, caption, " ", palette::dimTextColour, palette::textColour, fontPx,
                     split);
    if (hinted == nullptr)
        return;

    // The hint starts under the caption's first letter.
    const juce::Font captionFont(captionFontHeight(captionArea, fontPx));
    // Repeats drawCaptionValue's own measurement; the caption begins at split minus this width.
    const float lead = textWidth(captionFont, caption + ": ");
    const float h = static_cast<float>(cell.getHeight());
    g.setFont(juce::Font(juce::jmax(6.5f, 0.66f * captionFont.getHeight())));
    g.setColour(palette::headerTextColour);
    // In a 50 pixel cell the hint row runs from 27 to 48, overlapping the 31 pixel caption row
    // slightly; both texts are centred in their rows.
    g.drawText(hinted->hintText, juce::roundToInt(split - lead),
               juce::roundToInt(static_cast<float>(cell.getY()) + h * 0.54f), cell.getWidth(),
               juce::roundToInt(h * 0.42f), juce::Justification::centredLeft, true);
}

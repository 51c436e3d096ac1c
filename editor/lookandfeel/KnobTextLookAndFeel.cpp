/*
 * Draws a rotary knob with its value inside it and supplies the label that shows and edits that
 * value. The layout gives the knob the slider's full area and lays the text box over its centre,
 * both sized from the same radius. A strip font size stored as a property on the slider overrides
 * the sizes derived from the knob or label, and the drawn label and its editor take their font
 * from the same method, so the text keeps its size when editing starts.
 */
#include "editor/lookandfeel/KnobTextLookAndFeel.h"

#include "editor/Palette.h"
#include "editor/controls/ClickEditValueLabel.h"
#include "editor/controls/GlowKnobSlider.h"
#include "editor/controls/PointerQueries.h"
#include "editor/lookandfeel/SharedDrawing.h"

namespace
{
const juce::Colour bodyTopColour{0xff20242a};
const juce::Colour bodyBottomColour{0xff16191e};
constexpr float minimumLabelFont = 8.0f;

// Radius of the knob drawn in a w × h area; the knob is drawn only from 6 pixels up.
float knobRadius(int width, int height)
{
    // The 4 pixels leave a margin around the knob. A shorter side of 20 gives 6, the smallest
    // radius that is drawn; a side below 8 gives a negative radius.
    return static_cast<float>(juce::jmin(width, height)) * 0.5f - 4.0f;
}

const juce::var* stripFontOf(const juce::Component& component)
{
    // The result is null when the property has not been set, so callers must check it.
    return component.getProperties().getVarPointer(stripFontPxProperty);
}

juce::Path arc(float cx, float cy, float radius, float from, float to)
{
    juce::Path path;
    // JUCE measures these angles in radians clockwise from the top.
    path.addCentredArc(cx, cy, radius, radius, 0.0f, from, to, true);
    return path;
}

void drawTextPart(juce::Graphics& g, const juce::String& text, juce::Colour colour, float x, float width,
                  int height)
{
    g.setColour(colour);
    // Text too wide for its area is cut short, so the spare pixel keeps rounding from costing the
    // last character.
    g.drawText(text, juce::Rectangle<float>(x, 0.0f, width + 1.0f, static_cast<float>(height)),
               juce::Justification::centredLeft, false);
}
} // namespace

void KnobTextLookAndFeel::drawTextEditorOutline(juce::Graphics&, int, int, juce::TextEditor&) {}

juce::Font KnobTextLookAndFeel::getLabelFont(juce::Label& label)
{
    // The search goes on past a slider that lacks the property. Without a strip font the label's
    // height decides: 20 pixels give a font of 12, and 10 pixels give 6, raised to 8.
    for (auto* parent = label.getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        if (dynamic_cast<juce::Slider*>(parent) != nullptr)
            if (const auto* stripFont = stripFontOf(*parent))
                return juce::Font(juce::jmax(minimumLabelFont, static_cast<float>(*stripFont)));
    return juce::Font(juce::jmax(minimumLabelFont, static_cast<float>(label.getHeight()) * 0.6f));
}

void KnobTextLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    // The text editor shows the text while it is open; drawing here as well would show it twice.
    if (label.isBeingEdited())
        return;

    const auto font = getLabelFont(label);
    const auto text = label.getText();
    const auto colour = label.findColour(juce::Label::textColourId);
    g.setFont(font);

    const int space = text.indexOfChar(' ');
    // This covers text without a space (-1) and text that starts with one (0), where there is no
    // number to set apart.
    if (space <= 0)
    {
        g.setColour(colour);
        g.drawText(text, label.getLocalBounds(), juce::Justification::centred, false);
        return;
    }

    // Number and unit read as one centred string, the unit dimmed.
    const auto number = text.substring(0, space);
    const auto unit = text.substring(space + 1);
    const float whole = textWidth(font, text);
    const float unitWidth = textWidth(font, unit);
    // The number starts at the left end of the centred whole and the unit ends at its right end,
    // so the gap between them is the width of the space. If "250 Hz" is 60 wide and "Hz" 20 in a
    // label of 100, the number starts at 20 and the unit at 60.
    const float left = static_cast<float>(label.getWidth()) * 0.5f - whole * 0.5f;
    drawTextPart(g, number, colour, left, textWidth(font, number), label.getHeight());
    drawTextPart(g, unit, palette::dimTextColour, left + whole - unitWidth, unitWidth, label.getHeight());
}

void KnobTextLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                           float position, float startAngle, float endAngle,
                                           juce::Slider& slider)
{
    const float r = knobRadius(width, height);
    if (r < 6.0f)
        return;

    const float cx = static_cast<float>(x) + static_cast<float>(width) * 0.5f;
    const float cy = static_cast<float>(y) + static_cast<float>(height) * 0.5f;
    const float bodyRadius = r * 0.84f;
    const float arcRadius = r * 0.92f;
    // The position is a proportion from 0 to 1, so 0.5 in a range symmetrical about the top points
    // straight up.
    const float angle = startAngle + position * (endAngle - startAngle);

    bool hot = pointer::isPressedOrTouchedOver(slider);
    if (auto* knob = dynamic_cast<GlowKnobSlider*>(&slider))
    {
        // The area is refreshed on each paint, before isKnobHot is asked. For a 100 × 100 knob r
        // is 46 and the area is 94 pixels square at (3, 3). A knob too small to draw has returned
        // already and leaves the area as it was.
        knob->knobArea =
            juce::Rectangle<float>(cx - 1.02f * r, cy - 1.02f * r, 2.04f * r, 2.04f * r).toNearestInt();
        hot = knob->isKnobHot();
    }

    auto valueColour = slider.findColour(juce::Slider::rotarySliderFillColourId);
    if (hot)
        valueColour = valueColour.brighter(0.18f);
    const auto trackColour = slider.findColour(juce::Slider::rotarySliderOutlineColourId);

    const auto body = juce::Rectangle<float>(bodyRadius * 2.0f, bodyRadius * 2.0f).withCentre({cx, cy});
    g.setGradientFill(juce::ColourGradient(bodyTopColour, cx, cy - bodyRadius, bodyBottomColour, cx,
                                           cy + bodyRadius, false));
    g.fillEllipse(body);
    g.setColour(palette::edgeColour);
    g.drawEllipse(body, juce::jmax(1.0f, r * 0.03f));

    g.setColour(trackColour);
    g.strokePath(arc(cx, cy, arcRadius, startAngle, endAngle),
                 juce::PathStrokeType(juce::jmax(1.5f, r * 0.052f), juce::PathStrokeType::curved,
                                      juce::PathStrokeType::rounded));

    g.setColour(valueColour);
    // At the very start of the range there is no arc to show, only the dot.
    if (position > 0.001f)
        g.strokePath(arc(cx, cy, arcRadius, startAngle, angle),
                     juce::PathStrokeType(juce::jmax(2.0f, r * 0.06f), juce::PathStrokeType::curved,
                                          juce::PathStrokeType::butt));

    const float dot = juce::jmax(2.0f, r * 0.065f);
    // Angle 0 is the top and y grows downwards, hence sine for x and a subtracted cosine for y.
    // The dot comes last so that it covers the end of the value arc.
    g.fillEllipse(juce::Rectangle<float>(dot * 2.0f, dot * 2.0f)
                      .withCentre({cx + arcRadius * std::sin(angle), cy - arcRadius * std::cos(angle)}));
}

juce::Label* KnobTextLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    // The slider takes ownership of the returned label.
    auto* label = new ClickEditValueLabel(slider);
    label->setJustificationType(juce::Justification::centred);
    // By JUCE's own handling a double click opens the editor and a single click does not.
    label->setEditable(false, true);
    label->setColour(juce::Label::textColourId, slider.findColour(juce::Slider::textBoxTextColourId));
    label->setColour(juce::Label::backgroundColourId,
                     slider.findColour(juce::Slider::textBoxBackgroundColourId));
    label->setColour(juce::Label::outlineColourId, slider.findColour(juce::Slider::textBoxOutlineColourId));
    label->setColour(juce::Label::backgroundWhenEditingColourId, juce::Colours::transparentBlack);
    label->setColour(juce::Label::textWhenEditingColourId, palette::textColour);
    label->setColour(juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    // The callback is stored in the label, so its label pointer cannot outlive it, but it also
    // uses this look-and-feel, which must still exist whenever an editor opens. It runs once the
    // editor is there, since the font and indents are set on that editor.
    label->onEditorShow = [this, label]
    {
        if (auto* editor = label->getCurrentTextEditor())
        {
            editor->setJustification(juce::Justification::centred);
            editor->applyFontToAllText(getLabelFont(*label));
            editor->setIndents(0, 0);
            editor->setBounds(editor->getBounds().expanded(1, 0));
        }
    };
    return label;
}

juce::Slider::SliderLayout KnobTextLookAndFeel::getSliderLayout(juce::Slider& slider)
{
    const int w = slider.getWidth();
    const int h = slider.getHeight();
    const float r = knobRadius(w, h);
    const auto* stripFont = stripFontOf(slider);
    const float fontPx = stripFont != nullptr ? static_cast<float>(*stripFont) : r * 0.33f;
    // For a 100 × 100 slider without a strip font, r is 46 and the font about 15.2, so the box is
    // 78 × 23 at (11, 39). The width stays within the slider's but never drops below 30, even
    // where the slider is narrower.
    const int boxHeight = juce::jmax(12, juce::roundToInt(fontPx * 1.5f));
    const int boxWidth = juce::jmin(juce::jmax(30, juce::roundToInt(r * 1.7f)), juce::jmax(30, w));

    juce::Slider::SliderLayout layout;
    layout.sliderBounds = {0, 0, w, h};
    layout.textBoxBounds = {w / 2 - boxWidth / 2, h / 2 - boxHeight / 2, boxWidth, boxHeight};
    return layout;
}

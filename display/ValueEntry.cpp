/*
 * Turns typed text into numbers and dresses one text editor for whichever field it is opened on.
 * parse normalises the text, then hands it to the reader for the field's unit, which strips the
 * unit and gives nothing when the entry does not qualify. lookOf is the one table of looks, from
 * which prepareEditor and fontOf both draw. Nothing is kept between calls; the editor passed in
 * carries the state.
 */
#include "display/ValueEntry.h"

#include "display/GraphTexts.h"
#include "editor/Palette.h"
#include "state/ParameterText.h"

#include <cstring>

namespace ValueEntry
{
namespace
{
constexpr const char* frequencyCharacters = "0123456789.kKhHzZ ";

// Trimmed, lower case and without spaces, so that "1.5 kHz" and "1.5khz" read alike.
juce::String normalised(const juce::String& text)
{
    // The readers compare with lower-case units, case-sensitively, so they rely on this form.
    return text.trim().toLowerCase().removeCharacters(" ");
}

bool hasDigit(const juce::String& text)
{
    return text.containsAnyOf("0123456789");
}

double number(const juce::String& text)
{
    return ParameterText::leadingNumber(text);
}

// Takes normalised text and strips at most one unit: "1.5khz" leaves "1.5" with the factor 1000
// and gives 1500, while a bare "80" counts as hertz.
std::optional<double> frequency(juce::String t)
{
    // The longest unit first: "khz" also ends with "hz".
    struct Unit
    {
        const char* suffix;
        double factor;
    };
    double factor = 1.0;
    for (const Unit unit : {Unit{"khz", 1000.0}, Unit{"hz", 1.0}, Unit{"k", 1000.0}})
        if (t.endsWith(unit.suffix))
        {
            t = t.dropLastCharacters(static_cast<int>(std::strlen(unit.suffix)));
            factor = unit.factor;
            break;
        }
    // The limit is tested after the factor: "0.5k" is 500 and qualifies, "0.5" does not.
    const double value = number(t) * factor;
    return value >= 1.0 ? std::optional<double>(value) : std::nullopt;
}

// Zero is accepted here, so an entry without a number is told by its lack of digits, not by the
// value read.
std::optional<double> numberIfAny(const juce::String& t)
{
    return hasDigit(t) ? std::optional<double>(number(t)) : std::nullopt;
}

std::optional<double> decibels(juce::String t)
{
    if (t.endsWith("db"))
        t = t.dropLastCharacters(2);
    return numberIfAny(t);
}

std::optional<double> quality(juce::String t)
{
    if (t.startsWith("q"))
        t = t.substring(1);
    return numberIfAny(t);
}
} // namespace

juce::String initialText(Field field, double value)
{
    switch (field)
    {
        case Field::highPass:
        case Field::lowPass:
        case Field::bellFrequency:
            return GraphTexts::frequency(value);
        case Field::threshold:
            return GraphTexts::thresholdValue(value);
        case Field::bellGain:
            return GraphTexts::gain(value);
        case Field::bellQ:
            return GraphTexts::quality(value);
        case Field::none:
            break;
    }
    return {};
}

std::optional<double> parse(Field field, const juce::String& text)
{
    const auto t = normalised(text);
    switch (field)
    {
        case Field::highPass:
        case Field::lowPass:
        case Field::bellFrequency:
            return frequency(t);
        case Field::threshold:
        case Field::bellGain:
            return decibels(t);
        case Field::bellQ:
            return quality(t);
        case Field::none:
            break;
    }
    return std::nullopt;
}

Look lookOf(Field field)
{
    const auto blue = palette::blueColour;
    const auto paleBlue = palette::paleBlueColour;
    const auto left = juce::Justification::centredLeft;
    const auto centred = juce::Justification::centred;
    switch (field)
    {
        case Field::threshold:
            return {"-0123456789. dDbB", 8, palette::amberColour, palette::amberColour, left, 11.0f};
        case Field::bellFrequency:
            return {frequencyCharacters, 10, blue, paleBlue, centred, 10.5f};
        case Field::bellGain:
            return {"+-0123456789. dDbB", 9, blue, paleBlue, centred, 10.5f};
        case Field::bellQ:
            return {"0123456789.qQ ", 8, blue, paleBlue, centred, 10.5f};
        // Both filters share the look below, and none falls back to it, so lookOf has a complete
        // look for every field.
        case Field::highPass:
        case Field::lowPass:
        case Field::none:
            break;
    }
    return {frequencyCharacters, 10, blue, paleBlue, left, 10.5f};
}

void setUpEditor(juce::TextEditor& editor)
{
    editor.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::highlightColourId, palette::selectionColour);
    // Gives the editor a full look before a field is opened on it. Later calls of prepareEditor
    // replace this part and leave the colours set above alone.
    prepareEditor(editor, Field::highPass, 1.0f, {});
}

juce::Font fontOf(Field field, float s)
{
    return juce::Font(lookOf(field).fontHeight * s, juce::Font::bold);
}

void prepareEditor(juce::TextEditor& editor, Field field, float s, const juce::String& text)
{
    const auto look = lookOf(field);
    editor.setColour(juce::TextEditor::textColourId, look.textColour);
    editor.setColour(juce::CaretComponent::caretColourId, look.textColour);
    editor.setColour(juce::TextEditor::highlightedTextColourId, look.selectedTextColour);
    editor.setInputRestrictions(look.maxLength, look.allowedCharacters);
    editor.setJustification(look.justification);
    editor.setFont(fontOf(field, s));
    // With false, filling in the text sends listeners no change message.
    editor.setText(text, false);
    // setFont serves text added from then on, and setText leaves a text equal to the present one
    // untouched, so the font and colour are also applied to what is already there. Otherwise it
    // could keep the look or scale of the field shown before.
    editor.applyFontToAllText(fontOf(field, s));
    editor.applyColourToAllText(look.textColour);
}
} // namespace ValueEntry

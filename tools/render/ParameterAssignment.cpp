/*
 * Turns an ID=TEXT string into a parameter change and reads parameter values back as text. apply
 * splits the string, looks the parameter up with find and passes the text to setChoice, setSwitch
 * or setNumber according to the parameter's class. Each of these checks the text before its one
 * setValueNotifyingHost call, so refused text leaves the parameter alone. For numbers and switches
 * the accepted words come from the parameter's own getText, so they follow its formatting.
 */
#include "tools/render/ParameterAssignment.h"

namespace
{
juce::String quoted(const juce::String& text)
{
    return "\"" + text + "\"";
}

// Skips leading spaces, one sign and one dot, then wants a digit: "-.5" and " 20 dB" pass, "-" and
// "MID" do not. Empty text stops at the terminator, which is no digit.
bool startsWithNumber(const juce::String& text)
{
    // The pointer reads the trimmed copy, which must outlive it: a temporary would be freed at once.
    const juce::String trimmed = text.trimStart();
    auto p = trimmed.getCharPointer();
    if (*p == '+' || *p == '-')
        ++p;
    if (*p == '.')
        ++p;
    return juce::CharacterFunctions::isDigit(*p);
}

juce::StringArray identifiers(juce::AudioProcessor& processor)
{
    juce::StringArray ids;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            ids.add(withId->paramID);
    return ids;
}

// Words a numeric parameter prints for some of its values ("MID", "OFF", "SIDE"); its conversion
// reads them back, so they are accepted alongside numbers.
juce::StringArray wordsShownBy(const juce::RangedAudioParameter& parameter)
{
    juce::StringArray words;
    // getText takes normalised values, so these are the bottom, the default and the top of the
    // range. A text such as "0.0" is left out as a number, and a word shown at two of them is
    // listed once.
    for (float normalised : {0.0f, parameter.getDefaultValue(), 1.0f})
    {
        const juce::String text = parameter.getText(normalised, 0);
        if (!startsWithNumber(text))
            words.addIfNotAlreadyThere(text);
    }
    return words;
}

// A matching start is enough: with the word "SIDE", "side 100" is let through and the parameter's
// conversion decides its value.
bool startsWithAnyOf(const juce::String& text, const juce::StringArray& words)
{
    for (const auto& word : words)
        if (text.startsWithIgnoreCase(word))
            return true;
    return false;
}

juce::Result setNumber(juce::RangedAudioParameter& parameter, const juce::String& text)
{
    const juce::StringArray words = wordsShownBy(parameter);
    if (!startsWithNumber(text) && !startsWithAnyOf(text.trim(), words))
        return juce::Result::fail(
            parameter.paramID + " needs a number" +
            (words.isEmpty() ? juce::String() : ", or one of " + words.joinIntoString(", ")) + ", not " +
            quoted(text));
    // getValueForText already returns the normalised value that setValueNotifyingHost expects.
    parameter.setValueNotifyingHost(parameter.getValueForText(text));
    return juce::Result::ok();
}

juce::Result setChoice(juce::AudioParameterChoice& parameter, const juce::String& text)
{
    const int index = parameter.choices.indexOf(text.trim(), true);
    if (index < 0)
        return juce::Result::fail(parameter.paramID + " takes one of " +
                                  parameter.choices.joinIntoString(", ") + ", not " + quoted(text));
    // The index has to be normalised first: index 1 of three choices becomes 0.5.
    parameter.setValueNotifyingHost(parameter.convertTo0to1(static_cast<float>(index)));
    return juce::Result::ok();
}

juce::Result setSwitch(juce::AudioParameterBool& parameter, const juce::String& text)
{
    const juce::AudioProcessorParameter& base = parameter; // getText is private in the switch class
    const juce::String onName = base.getText(1.0f, 0);
    const juce::String offName = base.getText(0.0f, 0);
    const juce::StringArray onTexts{onName, "1", "true"};
    const juce::StringArray offTexts{offName, "0", "false"};
    const juce::String typed = text.trim();
    const bool on = onTexts.contains(typed, true);
    if (!on && !offTexts.contains(typed, true))
        return juce::Result::fail(parameter.paramID + " takes " + onName + " or " + offName +
                                  " (or 1/0, true/false), not " + quoted(text));
    parameter.setValueNotifyingHost(on ? 1.0f : 0.0f);
    return juce::Result::ok();
}
} // namespace

namespace ParameterAssignment
{
// Identifiers must match exactly, including case, unlike choice and switch names. The returned
// pointer belongs to the processor and is not to be deleted.
juce::RangedAudioParameter* find(juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            ranged && ranged->paramID == id)
            return ranged;
    return nullptr;
}

juce::Result apply(juce::AudioProcessor& processor, const juce::String& assignment)
{
    if (!assignment.contains("="))
        return juce::Result::fail("--set needs ID=TEXT, not " + quoted(assignment));
    // Splitting at the first "=" lets the value contain more of them: "a=b=c" gives the id "a" and
    // the text "b=c". Only the id is trimmed here; the setters deal with spaces in the text.
    const juce::String id = assignment.upToFirstOccurrenceOf("=", false, false).trim();
    const juce::String text = assignment.fromFirstOccurrenceOf("=", false, false);

    auto* parameter = find(processor, id);
    if (parameter == nullptr)
        return juce::Result::fail("unknown parameter " + quoted(id) +
                                  "; valid identifiers: " + identifiers(processor).joinIntoString(", "));
    // Choices and switches are ranged parameters too, so they must be recognised before the
    // fall-through to setNumber, which would treat them as numeric.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
        return setChoice(*choice, text);
    if (auto* toggle = dynamic_cast<juce::AudioParameterBool*>(parameter))
        return setSwitch(*toggle, text);
    return setNumber(*parameter, text);
}

juce::String describe(const juce::RangedAudioParameter& parameter)
{
    const juce::String text = parameter.getCurrentValueAsText();
    const juce::String unit = parameter.getLabel().trim();
    // Only a bare number gets the unit: "-20.0" with "dB" becomes "-20.0 dB", while a word, or
    // text already ending in the unit, stays as it is.
    if (unit.isEmpty() || text.endsWith(unit) || !startsWithNumber(text))
        return text;
    return text + " " + unit;
}
} // namespace ParameterAssignment

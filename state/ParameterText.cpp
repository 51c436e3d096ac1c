/*
 * Turns parameter values into display text and typed text back into values. The formatting
 * functions round, so text read back may differ slightly from the value it came from. Parsing
 * reports no failure: unreadable text yields a fixed value, and only the resolution is limited to
 * its range here.
 */
#include "state/ParameterText.h"

namespace ParameterText
{
juce::String decibels(float value, int)
{
    return juce::String(value, 1) + " dB";
}

// The second decimal below 1 ms keeps the parameter's 0.01 steps visible: 0.25 gives "0.25 ms", 10
// gives "10.0 ms".
juce::String attackTime(float value, int)
{
    return juce::String(value, value < 1.0f ? 2 : 1) + " ms";
}

juce::String releaseTime(float value, int)
{
    const auto number = value >= 1000.0f ? juce::String(juce::roundToInt(value)) : juce::String(value, 1);
    return number + " ms";
}

juce::String percent(float value, int)
{
    return juce::String(juce::roundToInt(value)) + " %";
}

// The margins are half of the parameter's 0.1 step, so only 0, 50 and 100 get a word.
juce::String midSide(float value, int)
{
    if (value <= 0.05f)
        return "MID";
    if (value >= 99.95f)
        return "SIDE";
    if (std::abs(value - 50.0f) < 0.05f)
        return "OFF";
    return percent(value);
}

juce::String bellQ(float value, int)
{
    return "Q " + juce::String(value, 2);
}

juce::String wholeMilliseconds(float value, int)
{
    return juce::String(juce::roundToInt(value)) + " ms";
}

// Maps 2 to 12 onto 0 to 100 %: the default of 3 shows as "10 %".
juce::String resolution(float value, int)
{
    return percent((value - 2.0f) * 10.0f);
}

namespace
{
int skipDigits(const juce::String& text, int i)
{
    while (i < text.length() && juce::CharacterFunctions::isDigit(text[i]))
        ++i;
    return i;
}

// Length of the longest prefix of `text` that reads as a decimal number, 0 when there is none.
int numberPrefixLength(const juce::String& text)
{
    int i = 0;
    if (i < text.length() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const int integerStart = i;
    i = skipDigits(text, i);
    int digits = i - integerStart;
    if (i < text.length() && text[i] == '.')
    {
        const int fractionStart = i + 1;
        const int fractionEnd = skipDigits(text, fractionStart);
        digits += fractionEnd - fractionStart;
        i = fractionEnd;
    }
    // Digits on both sides of the point count together, so ".5" and "5." are numbers but "-." is
    // not.
    if (digits == 0)
        return 0;
    if (i < text.length() && (text[i] == 'e' || text[i] == 'E'))
    {
        int j = i + 1;
        if (j < text.length() && (text[j] == '+' || text[j] == '-'))
            ++j;
        const int exponentEnd = skipDigits(text, j);
        // An "e" without digits after it is not an exponent: "3e" keeps length 1.
        if (exponentEnd > j)
            i = exponentEnd;
    }
    return i;
}
} // namespace

float leadingNumber(const juce::String& text)
{
    const auto rest = text.trimStart();
    const int length = numberPrefixLength(rest);
    return length > 0 ? rest.substring(0, length).getFloatValue() : 0.0f;
}

// Compares only the start of the text, in any case. Unknown words fall through to leadingNumber
// and give 0, the MID end.
float midSideFromText(const juce::String& text)
{
    const auto word = text.trim().toUpperCase();
    if (word.startsWith("MID"))
        return 0.0f;
    if (word.startsWith("SIDE"))
        return 100.0f;
    if (word.startsWith("OFF") || word.startsWith("STEREO") || word.startsWith("BOTH"))
        return 50.0f;
    return leadingNumber(text);
}

// Inverse of resolution(): "45 %" gives 45 * 0.1 + 2 = 6.5. Text without digits gives 2, and
// anything above 100 is held at 12.
float resolutionFromText(const juce::String& text)
{
    const auto digits = text.retainCharacters("0123456789.");
    const float percentage = digits.isEmpty() ? 0.0f : digits.getFloatValue();
    return juce::jlimit(0.0f, 100.0f, percentage) * 0.1f + 2.0f;
}
} // namespace ParameterText

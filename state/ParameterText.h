#pragma once

#include <juce_core/juce_core.h>

// The parameters' own value-to-text and text-to-value conversions, as hosts show and accept them.
// Value-to-text functions ignore the framework's maximum-length argument.
namespace ParameterText
{
juce::String decibels(float value, int maximumLength = 0);
juce::String attackTime(float value, int maximumLength = 0);
juce::String releaseTime(float value, int maximumLength = 0);
juce::String percent(float value, int maximumLength = 0);
juce::String midSide(float value, int maximumLength = 0);
juce::String bellQ(float value, int maximumLength = 0);
juce::String wholeMilliseconds(float value, int maximumLength = 0);
juce::String resolution(float value, int maximumLength = 0);

// The number at the start of the text after leading white space (sign, digits, point, exponent);
// whatever follows is ignored, and text that does not start with a number gives 0.
float leadingNumber(const juce::String& text);
float midSideFromText(const juce::String& text);
float resolutionFromText(const juce::String& text);
} // namespace ParameterText

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The values typed over the graph's readouts: what each readout shows, what its type-in field accepts
// and how it looks, and how the typed text is read. Pure functions, so that every rule of reading a
// typed value can be checked on its own; the display decides what to write.
namespace ValueEntry
{
enum class Field
{
    none,
    highPass,
    lowPass,
    threshold,
    bellFrequency,
    bellGain,
    bellQ
};

// The text a field opens with for the parameter's current value: its readout's text.
juce::String initialText(Field field, double value);

// The typed value in the field's units, or nothing when the text does not qualify (the old value then
// stays). Not clamped: the display clamps to the parameter's range, and keeps a filter on its side of
// the other one. Spaces and case do not matter; frequencies take "k", "hz" or "khz", levels a trailing
// "db", Q a leading "q"; a frequency below 1 Hz does not qualify.
std::optional<double> parse(Field field, const juce::String& text);

// How the field for one value looks and what it lets through.
struct Look
{
    const char* allowedCharacters;
    int maxLength;
    juce::Colour textColour; // also the caret
    juce::Colour selectedTextColour;
    juce::Justification justification;
    float fontHeight; // times the graph's size scale s
};
Look lookOf(Field field);

// Set once: no background or outline of its own, the selection in the graph's selection colour.
void setUpEditor(juce::TextEditor& editor);
// Re-targets the editor to a field: its look, restriction and font at the scale s, then the text.
void prepareEditor(juce::TextEditor& editor, Field field, float s, const juce::String& text);
juce::Font fontOf(Field field, float s);
} // namespace ValueEntry

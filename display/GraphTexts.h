#pragma once

#include <juce_core/juce_core.h>

// The texts the graph writes: readouts, scale labels and the threshold line's caption.
namespace GraphTexts
{
// "632 Hz" below 1 kHz (rounded to a whole hertz), "1.23 kHz" below 10 kHz, "12.3 kHz" above.
juce::String frequency(double hz);
// "+0.0 dB", "-3.5 dB": a plus for gains of zero and more, one decimal.
juce::String gain(double db);
// "Q 1.00".
juce::String quality(double q);
// The threshold's number: "-24.0".
juce::String thresholdValue(double db);
// What follows the threshold's number: " dB", and with a tilt "   -1.5 dB/oct" after that.
juce::String thresholdUnit(double tiltDbPerOctave);
// The level scale's labels: "-24".
juce::String levelLabel(int db);
// The frequency scale's labels: "30", "500", "1k", "10k".
juce::String frequencyLabel(int hz);
} // namespace GraphTexts

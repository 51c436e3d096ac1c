#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The built-in test signal: stereo pink noise with loud steady tones and one narrow noise resonance,
// each at a band centre 20 Hz x 2^(j/3), so a dynamic EQ set low enough should pull those bands
// down and leave the noise between them nearly alone. The same every time.
namespace DemoSignal
{
inline constexpr double sampleRate = 48000.0;
inline constexpr double seconds = 6.0;

// Frequencies of the tones and the resonance.
std::vector<double> featureFrequencies();

juce::AudioBuffer<float> make(double rate = sampleRate, double lengthSeconds = seconds);
} // namespace DemoSignal

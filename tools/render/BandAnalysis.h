#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Measures from outside what the plug-in did to each band: the energy of input and output in
// 1/3-octave bands centred at 20 Hz x 2^(j/3), each band heard through a cascade of band-pass sections.
namespace BandAnalysis
{
struct BandReduction
{
    double centreHz;
    double reductionDb; // 10 log10(input energy / output energy): positive where the output is quieter
};

// The band centres from 20 Hz up to 20 kHz that lie safely below half the rate.
std::vector<double> bandCentres(double sampleRate);

// Energy of all channels together in each band, counted from sample `from` on so that the filters
// and the plug-in's envelopes have settled.
std::vector<double> bandEnergies(const juce::AudioBuffer<float>& audio, double sampleRate,
                                 const std::vector<double>& centres, int from);

std::vector<BandReduction> bandReductions(const juce::AudioBuffer<float>& input,
                                          const juce::AudioBuffer<float>& output, double sampleRate,
                                          int from);
} // namespace BandAnalysis

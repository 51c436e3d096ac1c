/*
 * Measures how much quieter each 1/3-octave band of one buffer is than the same band of another.
 * bandReductions builds one list of centres, runs both buffers through bandEnergies with it and
 * turns each pair of energies into decibels; the shared list and start sample make the pairs
 * comparable.
 */
#include "tools/render/BandAnalysis.h"

#include "engine/CurveFunctions.h"

#include <cmath>

namespace
{
constexpr double lowestCentreHz = 20.0;
constexpr double highestCentreHz = 20000.0;
constexpr double bandsPerOctave = 3.0;
// Enough sections that a loud tone reads about 28 dB down in the next band, below typical noise.
constexpr int sectionsPerBand = 4;

// Q of a band-pass one band spacing wide.
double bandQ()
{
    // The width ratio is 2^(1/3) = 1.26, so Q = 1.122 / 0.26, about 4.32.
    const double width = std::exp2(1.0 / bandsPerOctave);
    return std::sqrt(width) / (width - 1.0);
}

double bandEnergy(const juce::AudioBuffer<float>& audio, const BiquadCoefficients& section, int from)
{
    double energy = 0.0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        // Each channel starts with cleared filters. They run from sample 0 although energy counts
        // only from `from`, so that they have settled by then.
        BiquadState states[sectionsPerBand];
        const float* samples = audio.getReadPointer(ch);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            double y = samples[i];
            for (auto& state : states)
                y = processBiquad(section, state, y);
            if (i >= from)
                energy += y * y;
        }
    }
    return energy;
}
} // namespace

namespace BandAnalysis
{
std::vector<double> bandCentres(double sampleRate)
{
    std::vector<double> centres;
    // At 48 kHz the 20 kHz limit applies and the list ends at j = 29, about 16255 Hz, since j = 30
    // gives 20480 Hz. At 22.05 kHz the limit is 9922.5 Hz and j = 26, about 8127 Hz, is the last.
    const double top = std::min(highestCentreHz, 0.45 * sampleRate);
    for (int j = 0;; ++j)
    {
        const double centre = lowestCentreHz * std::exp2(j / bandsPerOctave);
        if (centre > top)
            break;
        centres.push_back(centre);
    }
    return centres;
}

std::vector<double> bandEnergies(const juce::AudioBuffer<float>& audio, double sampleRate,
                                 const std::vector<double>& centres, int from)
{
    std::vector<double> energies;
    for (double centre : centres)
        energies.push_back(bandEnergy(audio, bandPassDesign(sampleRate, centre, bandQ()), from));
    return energies;
}

std::vector<BandReduction> bandReductions(const juce::AudioBuffer<float>& input,
                                          const juce::AudioBuffer<float>& output, double sampleRate, int from)
{
    const std::vector<double> centres = bandCentres(sampleRate);
    const std::vector<double> in = bandEnergies(input, sampleRate, centres, from);
    const std::vector<double> out = bandEnergies(output, sampleRate, centres, from);
    constexpr double floor = 1.0e-30; // keeps silent bands finite
    std::vector<BandReduction> reductions;
    // An output with a quarter of the input's energy reads about +6 dB; a band silent in both
    // reads 0 dB.
    for (size_t b = 0; b < centres.size(); ++b)
        reductions.push_back({centres[b], 10.0 * std::log10((in[b] + floor) / (out[b] + floor))});
    return reductions;
}
} // namespace BandAnalysis

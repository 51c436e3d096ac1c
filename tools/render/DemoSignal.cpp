#include "tools/render/DemoSignal.h"

#include "engine/CurveFunctions.h"

#include <cmath>
#include <random>

namespace
{
// Levels before the final normalisation: tones about 20 dB and the resonance about 16 dB above the
// noise in their bands.
constexpr double toneAmplitude = 0.15;
constexpr double pinkAmplitude = 0.03;     // about -26 dBFS RMS over the whole spectrum
constexpr double resonanceAmplitude = 4.0; // white noise through the narrow band-pass, about -24 dBFS RMS
constexpr double resonanceQ = 40.0;
constexpr float peakLevel = 0.89f;            // -1 dBFS
constexpr int toneBands[] = {10, 17, 22, 26}; // 202 Hz, 1016 Hz, 3225 Hz, 8127 Hz
constexpr int resonanceBand = 14;             // 508 Hz

double bandCentre(int band)
{
    return 20.0 * std::exp2(band / 3.0);
}

// White noise shaped to about -3 dB per octave (Paul Kellet's economy pinking filter).
class PinkNoise
{
public:
    explicit PinkNoise(unsigned seed)
        : random(seed)
    {
    }

    double next()
    {
        const double white = uniform(random);
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        return b0 + b1 + b2 + white * 0.1848;
    }

private:
    std::mt19937 random;
    std::uniform_real_distribution<double> uniform{-1.0, 1.0};
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
};

double tones(int sample, double rate)
{
    double sum = 0.0;
    for (int band : toneBands)
        sum += std::sin(2.0 * juce::MathConstants<double>::pi * bandCentre(band) * sample / rate);
    return toneAmplitude * sum;
}
} // namespace

namespace DemoSignal
{
std::vector<double> featureFrequencies()
{
    std::vector<double> frequencies{bandCentre(resonanceBand)};
    for (int band : toneBands)
        frequencies.push_back(bandCentre(band));
    return frequencies;
}

juce::AudioBuffer<float> make(double rate, double lengthSeconds)
{
    const int length = static_cast<int>(std::lround(rate * lengthSeconds));
    juce::AudioBuffer<float> signal(2, length);
    PinkNoise pink[2] = {PinkNoise(1), PinkNoise(2)};
    std::mt19937 resonanceRandom(3);
    std::uniform_real_distribution<double> resonanceWhite(-1.0, 1.0);
    const BiquadCoefficients resonator = bandPassDesign(rate, bandCentre(resonanceBand), resonanceQ);
    BiquadState resonatorState;

    for (int i = 0; i < length; ++i)
    {
        const double shared =
            tones(i, rate) +
            resonanceAmplitude * processBiquad(resonator, resonatorState, resonanceWhite(resonanceRandom));
        for (int ch = 0; ch < 2; ++ch)
            signal.setSample(ch, i, static_cast<float>(shared + pinkAmplitude * pink[ch].next()));
    }
    signal.applyGain(peakLevel / signal.getMagnitude(0, length));
    return signal;
}
} // namespace DemoSignal

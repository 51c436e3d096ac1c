/*
 * Lays out the detector's bands for one sample rate and spacing and derives the constants that run
 * them. build settles the band count and the shared Qs first, since the loop over the bands reads
 * both, then fills one slot of every per-band array at a time. decimation works backwards from
 * bandRate, so it has a meaning only after build.
 */
#include "engine/BandSet.h"

#include "engine/CurveFunctions.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double lowestCentreHz = 20.0;
constexpr double bandPassWidthScale = 0.64359425;
constexpr double baseSecondStageSeconds = 0.004;

int countBands(double sampleRate, double spacing) noexcept
{
    // At 48 kHz the limit is 20160 Hz, so a spacing of 0.25 gives 40 bands, the last at about 17.2
    // kHz.
    const double limit = std::min(lowestCentreHz * 1024.0, 0.42 * sampleRate);
    int count = 0;
    while (count < BandSet::maxBands && limit > lowestCentreHz * std::exp2(count * spacing))
        ++count;
    return std::max(count, 2);
}

int decimationFor(double centreHz, double sampleRate) noexcept
{
    int h = 1;
    // A halving is taken only while the slower rate stays at least 8 times the centre: at 48 kHz,
    // a 1 kHz band gets h = 4.
    while (h < 8 && 8.0 * centreHz <= sampleRate / (2.0 * h))
        h *= 2;
    return h;
}
} // namespace

double BandSet::centreHz(int band) const noexcept
{
    return lowestCentreHz * std::exp2(band * bandSpacing);
}

int BandSet::decimation(int band) const noexcept
{
    return (int)std::lround(sampleRate / bandRate[band]);
}

void BandSet::build(double newSampleRate, double spacing) noexcept
{
    sampleRate = newSampleRate;
    bandSpacing = spacing;
    bandCount = countBands(sampleRate, spacing);

    const double step = std::exp2(spacing);
    bandPassQ = std::sqrt(step) / (step - 1.0);
    bandWidthK = std::asinh(1.0 / (2.0 * bandPassQ * bandPassWidthScale));
    const double bellWidth = std::exp2(4.0 * spacing / 3.0);
    peakingQ = std::sqrt(bellWidth) / (bellWidth - 1.0);

    lastBandAt8 = lastBandAt4 = lastBandAt2 = -1;
    const double secondStageFloor = baseSecondStageSeconds * std::clamp(0.25 / spacing, 1.0, 3.0);

    for (int j = 0; j < bandCount; ++j)
    {
        const double fc = centreHz(j);
        const int h = decimationFor(fc, sampleRate);
        bandRate[j] = sampleRate / h;
        if (h == 8)
            lastBandAt8 = j;
        if (h >= 4)
            lastBandAt4 = j;
        if (h > 1)
            lastBandAt2 = j;

        const double w = twoPi * fc / bandRate[j];
        bandPass[j] = warpedBandPassDesign(w, bandWidthK);

        const double w0 = twoPi * fc / sampleRate;
        bellCosW0[j] = std::cos(w0);
        bellAlpha[j] = std::sin(w0) / (2.0 * peakingQ);

        // The time constant is five periods of the centre, held to 1..20 ms: 5 ms at 1 kHz.
        envCoef[j] = 1.0 - std::exp(-1.0 / (bandRate[j] * std::clamp(5.0 / fc, 0.001, 0.02)));
        peakAttackBandCoef[j] = 1.0 - std::exp(-1.0 / (bandRate[j] * peakAttackSeconds));
        // g is already a power gain, so the pair of sections passes g * g.
        const double g = biquadMagnitudeSquared(bandPass[j], w);
        bandNorm[j] = std::clamp(1.0 / std::max(1e-9, g * g), 1.0, 1000.0);
        octFrom1k[j] = std::log2(fc / 1000.0);
        smooth2Coef[j] = std::exp(-1.0 / (std::max(1.0 / fc, secondStageFloor) * sampleRate));
    }
}

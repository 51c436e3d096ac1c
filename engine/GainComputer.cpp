#include "engine/GainComputer.h"

#include "engine/BandFilterBank.h"
#include "engine/DynamicEq.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double softCeilingKneeDb = 24.0;
constexpr double levelFloor = 1e-12;

double levelDb(double meanSquare) noexcept
{
    return 10.0 * std::log10(meanSquare + levelFloor);
}

// Overshoot in dB after the soft ceiling, which approaches 48 dB without reaching it.
double limitOvershoot(double overDb) noexcept
{
    if (overDb <= softCeilingKneeDb)
        return overDb;
    return softCeilingKneeDb +
           softCeilingKneeDb * std::tanh((overDb - softCeilingKneeDb) / softCeilingKneeDb);
}

double bandEnergy(const BandFilterBank& banks, BandFilterBank::Bank bank, int band, bool peakMode) noexcept
{
    const double e = banks.envelope(bank, band);
    return peakMode ? e * e : e;
}
} // namespace

void GainComputer::recoverFromNonFinite(const BandSet& bands, BandFilterBank& banks, DynamicEq& eq) noexcept
{
    const double sum = banks.envelopeSum(BandFilterBank::detectionA) +
                       banks.envelopeSum(BandFilterBank::detectionB) +
                       eq.smoothedReductionSum(bands.bandCount);
    if (std::isfinite(sum))
        return;
    banks.clearAllEnvelopes();
    banks.clearBandPassStates();
    eq.reset(bands);
}

void GainComputer::computeTargets(const EngineSettings& settings, const GainComputerInputs& in,
                                  const BandSet& bands, BandFilterBank& banks, DynamicEq& eq) noexcept
{
    const double link = settings.linkAmount;
    recoverFromNonFinite(bands, banks, eq);

    lanesLinked = !((in.stereoInput && link < 0.999) || (in.msActive && in.midAmount != in.sideAmount));
    eqActive = false;

    for (int j = 0; j < bands.bandCount; ++j)
    {
        const double vA =
            bands.bandNorm[j] * bandEnergy(banks, BandFilterBank::detectionA, j, settings.peakMode);
        const double vB = in.stereoInput ? bands.bandNorm[j] * bandEnergy(banks, BandFilterBank::detectionB,
                                                                          j, settings.peakMode)
                                         : 0.0;
        double levelA = 0.0;
        double levelB = 0.0;
        if (lanesLinked)
        {
            levelA = levelB = levelDb(in.stereoInput ? std::max(vA, vB) : vA);
        }
        else
        {
            const double shared = std::max(vA, vB) * link;
            levelA = levelDb((1.0 - link) * vA + shared);
            levelB = levelDb((1.0 - link) * vB + shared);
        }

        const double thresholdDb = in.thresholdDb + settings.tiltDbPerOct * bands.octFrom1k[j];
        double rA = limitOvershoot(std::max(levelA - thresholdDb, 0.0)) * in.depth;
        double rB = lanesLinked ? rA : limitOvershoot(std::max(levelB - thresholdDb, 0.0)) * in.depth;
        if (in.msActive)
        {
            rA *= in.midAmount;
            rB *= in.sideAmount;
        }
        targetReductionA[j] = rA;
        targetReductionB[j] = rB;
        if (in.displayLive)
            bandLevelDb[j] = std::max(levelA, levelB);
        if (rA > DynamicEq::activeReductionDb || rB > DynamicEq::activeReductionDb || eq.bandActive(j))
            eqActive = true;
    }

    if (!in.exactSolve)
        return;
    eq.solve(targetReductionA, bands.bandCount);
    if (lanesLinked)
        std::copy(targetReductionA, targetReductionA + bands.bandCount, targetReductionB);
    else
        eq.solve(targetReductionB, bands.bandCount);
}

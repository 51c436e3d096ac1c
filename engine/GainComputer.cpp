#include "engine/GainComputer.h"

#include "engine/BandFilterBank.h"
#include "engine/DynamicEq.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double softCeilingKneeDb = 24.0;
constexpr double levelFloor = 1e-12;
// An energy this far below a threshold's power is below it in dB beyond any rounding of the log.
constexpr double belowThresholdMargin = 1.0 - 1e-6;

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

// Each band's threshold as a power, less a margin: recomputed only when the threshold line moved.
void GainComputer::updateQuietPowers(double thresholdDb, double tiltDbPerOct, const BandSet& bands) noexcept
{
    if (quietPowerKey.valid && quietPowerKey.thresholdDb == thresholdDb &&
        quietPowerKey.tiltDbPerOct == tiltDbPerOct && quietPowerKey.bandSpacing == bands.bandSpacing &&
        quietPowerKey.bandCount == bands.bandCount)
        return;
    for (int j = 0; j < bands.bandCount; ++j)
        quietPower[j] =
            std::pow(10.0, (thresholdDb + tiltDbPerOct * bands.octFrom1k[j]) / 10.0) * belowThresholdMargin;
    quietPowerKey = {true, thresholdDb, tiltDbPerOct, bands.bandSpacing, bands.bandCount};
}

void GainComputer::computeTargets(const EngineSettings& settings, const GainComputerInputs& in,
                                  const BandSet& bands, BandFilterBank& banks, DynamicEq& eq) noexcept
{
    const double link = settings.linkAmount;
    recoverFromNonFinite(bands, banks, eq);

    lanesLinked = !((in.stereoInput && link < 0.999) || (in.msActive && in.midAmount != in.sideAmount));
    eqActive = false;
    updateQuietPowers(in.thresholdDb, settings.tiltDbPerOct, bands);

    for (int j = 0; j < bands.bandCount; ++j)
    {
        const double vA =
            bands.bandNorm[j] * bandEnergy(banks, BandFilterBank::detectionA, j, settings.peakMode);
        const double vB = in.stereoInput ? bands.bandNorm[j] * bandEnergy(banks, BandFilterBank::detectionB,
                                                                          j, settings.peakMode)
                                         : 0.0;
        double energyA = vA;
        double energyB = vB;
        if (lanesLinked)
        {
            energyA = energyB = in.stereoInput ? std::max(vA, vB) : vA;
        }
        else
        {
            const double shared = std::max(vA, vB) * link;
            energyA = (1.0 - link) * vA + shared;
            energyB = (1.0 - link) * vB + shared;
        }

        const double thresholdDb = in.thresholdDb + settings.tiltDbPerOct * bands.octFrom1k[j];
        // Below its threshold's power a band reduces by nothing, and unless the display wants its level
        // the log is not taken.
        double levelA = 0.0;
        double levelB = 0.0;
        const auto reduction = [&](double energy, double& level)
        {
            if (!in.displayLive && energy + levelFloor < quietPower[j])
                return 0.0;
            level = levelDb(energy);
            return limitOvershoot(std::max(level - thresholdDb, 0.0)) * in.depth;
        };
        double rA = reduction(energyA, levelA);
        double rB = lanesLinked ? rA : reduction(energyB, levelB);
        if (in.displayLive)
            bandLevelDb[j] = std::max(levelA, lanesLinked ? levelA : levelB);
        if (in.msActive)
        {
            rA *= in.midAmount;
            rB *= in.sideAmount;
        }
        targetReductionA[j] = rA;
        targetReductionB[j] = rB;
        if (rA > DynamicEq::activeReductionDb || rB > DynamicEq::activeReductionDb || eq.bandActive(j))
            eqActive = true;
    }

    if (!in.exactSolve)
        return;
    if (!lanesLinked)
    {
        eq.solve(targetReductionA, targetReductionB, bands.bandCount);
        return;
    }
    eq.solve(targetReductionA, bands.bandCount);
    std::copy(targetReductionA, targetReductionA + bands.bandCount, targetReductionB);
}

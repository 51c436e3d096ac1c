#include "engine/GainComputer.h"

#include "engine/BandFilterBank.h"
#include "engine/DynamicEq.h"
#include "engine/PowerDb.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double softCeilingKneeDb = 24.0;
constexpr double levelFloor = 1e-12;
// An energy this far below a threshold's power is below it in dB beyond any rounding of the log.
constexpr double belowThresholdMargin = 1.0 - 1e-6;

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

double GainComputer::levelDb(double meanSquare) noexcept
{
    return power_db::powerToDb(meanSquare + levelFloor);
}

void GainComputer::recoverFromNonFinite(const BandSet& bands, BandFilterBank& banks, DynamicEq& eq,
                                        bool bellsRan) noexcept
{
    const double sum = banks.envelopeSum(BandFilterBank::detectionA) +
                       banks.envelopeSum(BandFilterBank::detectionB) +
                       (bellsRan ? eq.smoothedReductionSum(bands.bandCount) : 0.0);
    if (std::isfinite(sum))
        return;
    banks.clearAllEnvelopes();
    banks.clearBandPassStates();
    eq.reset(bands);
}

// Each band's threshold, and as a power less a margin: recomputed only when the threshold line moved.
void GainComputer::updateThresholdLine(double thresholdDb, double tiltDbPerOct, const BandSet& bands) noexcept
{
    if (thresholdLineKey.valid && thresholdLineKey.thresholdDb == thresholdDb &&
        thresholdLineKey.tiltDbPerOct == tiltDbPerOct && thresholdLineKey.bandSpacing == bands.bandSpacing &&
        thresholdLineKey.bandCount == bands.bandCount)
        return;
    for (int j = 0; j < bands.bandCount; ++j)
    {
        bandThresholdDb[j] = thresholdDb + tiltDbPerOct * bands.octFrom1k[j];
        quietPower[j] = std::pow(10.0, bandThresholdDb[j] / 10.0) * belowThresholdMargin;
    }
    thresholdLineKey = {true, thresholdDb, tiltDbPerOct, bands.bandSpacing, bands.bandCount};
}

// The band's energy per lane after the stereo link.
TVT_ALWAYS_INLINE GainComputer::LaneEnergies
GainComputer::linkedEnergies(const EngineSettings& settings, bool stereoInput, const BandSet& bands,
                             const BandFilterBank& banks, int j) const noexcept
{
    const double link = settings.linkAmount;
    const double vA = bands.bandNorm[j] * bandEnergy(banks, BandFilterBank::detectionA, j, settings.peakMode);
    const double vB =
        stereoInput ? bands.bandNorm[j] * bandEnergy(banks, BandFilterBank::detectionB, j, settings.peakMode)
                    : 0.0;
    if (lanesLinked)
    {
        const double energy = stereoInput ? std::max(vA, vB) : vA;
        return {energy, energy};
    }
    const double shared = std::max(vA, vB) * link;
    return {(1.0 - link) * vA + shared, (1.0 - link) * vB + shared};
}

// Whether the band's lanes are below its threshold's power, so that its targets are nothing.
TVT_ALWAYS_INLINE bool GainComputer::bandQuiet(const LaneEnergies& e, int j) const noexcept
{
    return e.a + levelFloor < quietPower[j] && (lanesLinked || e.b + levelFloor < quietPower[j]);
}

bool GainComputer::allBandsQuiet(const EngineSettings& settings, bool stereoInput, const BandSet& bands,
                                 const BandFilterBank& banks) const noexcept
{
    for (int j = 0; j < bands.bandCount; ++j)
        if (!bandQuiet(linkedEnergies(settings, stereoInput, bands, banks, j), j))
            return false;
    return true;
}

// The same answer in a pass that also keeps each band's power for the display: the louder lane's,
// whose log is left to whoever publishes it.
bool GainComputer::recordLevelPowers(const EngineSettings& settings, bool stereoInput, const BandSet& bands,
                                     const BandFilterBank& banks) noexcept
{
    bool quiet = true;
    for (int j = 0; j < bands.bandCount; ++j)
    {
        const LaneEnergies e = linkedEnergies(settings, stereoInput, bands, banks, j);
        bandLevelPower[j] = lanesLinked ? e.a : std::max(e.a, e.b);
        quiet = quiet && bandQuiet(e, j);
    }
    return quiet;
}

void GainComputer::computeTargets(const EngineSettings& settings, const GainComputerInputs& in,
                                  const BandSet& bands, BandFilterBank& banks, DynamicEq& eq) noexcept
{
    const double link = settings.linkAmount;
    recoverFromNonFinite(bands, banks, eq, in.bellsRan);

    lanesLinked = !((in.stereoInput && link < 0.999) || (in.msActive && in.midAmount != in.sideAmount));
    updateThresholdLine(in.thresholdDb, settings.tiltDbPerOct, bands);

    const bool quiet = in.displayLive ? recordLevelPowers(settings, in.stereoInput, bands, banks)
                                      : allBandsQuiet(settings, in.stereoInput, bands, banks);
    if (quiet)
    {
        // The full loop's results for reductions of nothing; the EQ runs on while a bell does.
        const double rA = in.msActive ? 0.0 * in.midAmount : 0.0;
        const double rB = in.msActive ? 0.0 * in.sideAmount : 0.0;
        std::fill(targetReductionA, targetReductionA + bands.bandCount, rA);
        std::fill(targetReductionB, targetReductionB + bands.bandCount, rB);
        eqActive = eq.anyBandActive(bands.bandCount);
        if (!in.msActive)
            return; // targets of exactly zero, which the band solve leaves as they are
    }
    else
    {
        computeReductions(settings, in, bands, banks, eq);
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

void GainComputer::computeReductions(const EngineSettings& settings, const GainComputerInputs& in,
                                     const BandSet& bands, const BandFilterBank& banks,
                                     const DynamicEq& eq) noexcept
{
    // The lanes' powers first, so that their levels convert in one batch.
    const int count = bands.bandCount;
    double powerA[BandSet::maxBands], powerB[BandSet::maxBands];
    for (int j = 0; j < count; ++j)
    {
        const LaneEnergies e = linkedEnergies(settings, in.stereoInput, bands, banks, j);
        powerA[j] = e.a + levelFloor;
        powerB[j] = e.b + levelFloor;
    }
    double levelA[BandSet::maxBands], levelB[BandSet::maxBands];
    power_db::powersToDb(powerA, levelA, count);
    if (!lanesLinked)
        power_db::powersToDb(powerB, levelB, count);

    eqActive = false;
    for (int j = 0; j < count; ++j)
    {
        const double thresholdDb = bandThresholdDb[j];
        // Below its threshold's power a band reduces by nothing, whatever its level reads.
        const auto reduction = [&](double power, double levelDb)
        {
            if (power < quietPower[j])
                return 0.0;
            return limitOvershoot(std::max(levelDb - thresholdDb, 0.0)) * in.depth;
        };
        double rA = reduction(powerA[j], levelA[j]);
        double rB = lanesLinked ? rA : reduction(powerB[j], levelB[j]);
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
}

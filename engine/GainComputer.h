#pragma once

#include "engine/BandSet.h"

class BandFilterBank;
class DynamicEq;

// The engine values the gain computer reads at a frame end.
struct GainComputerInputs
{
    double thresholdDb = 0.0; // smoothed
    double tiltDbPerOct = 0.0;
    double depth = 1.0; // smoothed, 0..2
    double linkAmount = 1.0;
    double midAmount = 1.0;
    double sideAmount = 1.0;
    bool peakMode = false;
    bool stereoInput = false;
    bool msActive = false;
    bool exactSolve = false;
    bool displayLive = false; // also fill bandLevelDb for the display
};

// Once per frame turns the detection envelopes into a target reduction per band and lane: the amount by
// which the band's level exceeds the (tilted) threshold line, softly limited and scaled by the depth,
// then corrected by the band solve.
class GainComputer
{
public:
    // Checks the envelopes and smoothed reductions first: if any is not finite, the banks and the bells
    // restart from silence and unity before the targets are computed.
    void computeTargets(const GainComputerInputs& inputs, const BandSet& bands, BandFilterBank& banks,
                        DynamicEq& eq) noexcept;

    double targetReductionA[BandSet::maxBands] = {};
    double targetReductionB[BandSet::maxBands] = {};
    double bandLevelDb[BandSet::maxBands] = {}; // louder lane's level, written while the display is live
    bool lanesLinked = true;
    bool eqActive = false;

private:
    static void recoverFromNonFinite(const BandSet& bands, BandFilterBank& banks, DynamicEq& eq) noexcept;
};

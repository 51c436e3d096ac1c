#pragma once

#include "engine/BandSet.h"
#include "engine/EngineSettings.h"

class BandFilterBank;
class DynamicEq;

// The engine's running values that the gain computer reads at a frame end, besides the settings.
struct GainComputerInputs
{
    double thresholdDb = 0.0; // smoothed
    double depth = 1.0;       // smoothed, 0..2
    double midAmount = 1.0;
    double sideAmount = 1.0;
    bool stereoInput = false;
    bool msActive = false;
    bool exactSolve = false;
    bool displayLive = false; // also fill bandLevelPower for the display
    bool bellsRan = true;     // since the last frame end, so that the smoothed reductions may have moved
};

// Once per frame turns the detection envelopes into a target reduction per band and lane: the amount by
// which the band's level exceeds the (tilted) threshold line, softly limited and scaled by the depth,
// then corrected by the band solve.
class GainComputer
{
public:
    // Checks the envelopes and smoothed reductions first (those only when the bells ran, as nothing else
    // moves them): if any is not finite, the banks and the bells restart from silence and unity before
    // the targets are computed.
    // Reads the tilt, the stereo link and the detection mode from the settings.
    void computeTargets(const EngineSettings& settings, const GainComputerInputs& inputs,
                        const BandSet& bands, BandFilterBank& banks, DynamicEq& eq) noexcept;

    double targetReductionA[BandSet::maxBands] = {};
    double targetReductionB[BandSet::maxBands] = {};
    // Per band, the louder lane's power, written while the display is live; its level is bandLevelDb.
    double bandLevelPower[BandSet::maxBands] = {};
    double bandLevelDb(int band) const noexcept { return levelDb(bandLevelPower[band]); }
    static double levelDb(double meanSquare) noexcept;
    bool lanesLinked = true;
    bool eqActive = false;

private:
    // The threshold line and band layout that the per-band thresholds were computed for.
    struct ThresholdLineKey
    {
        bool valid = false;
        double thresholdDb = 0.0;
        double tiltDbPerOct = 0.0;
        double bandSpacing = 0.0;
        int bandCount = 0;
    };

    struct LaneEnergies
    {
        double a, b;
    };

    void updateThresholdLine(double thresholdDb, double tiltDbPerOct, const BandSet& bands) noexcept;
    LaneEnergies linkedEnergies(const EngineSettings& settings, bool stereoInput, const BandSet& bands,
                                const BandFilterBank& banks, int band) const noexcept;
    bool bandQuiet(const LaneEnergies& energies, int band) const noexcept;
    bool recordLevelPowers(const EngineSettings& settings, bool stereoInput, const BandSet& bands,
                           const BandFilterBank& banks) noexcept;
    bool allBandsQuiet(const EngineSettings& settings, bool stereoInput, const BandSet& bands,
                       const BandFilterBank& banks) const noexcept;
    void computeReductions(const EngineSettings& settings, const GainComputerInputs& inputs,
                           const BandSet& bands, const BandFilterBank& banks, const DynamicEq& eq) noexcept;
    static void recoverFromNonFinite(const BandSet& bands, BandFilterBank& banks, DynamicEq& eq,
                                     bool bellsRan) noexcept;

    // Per band, the threshold line's dB and a power below which the band's level is surely under it.
    double bandThresholdDb[BandSet::maxBands] = {};
    double quietPower[BandSet::maxBands] = {};
    ThresholdLineKey thresholdLineKey;
};

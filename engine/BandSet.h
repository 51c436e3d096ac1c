#pragma once

#include "engine/Biquad.h"

// The detector's band layout for one sample rate: band centres 20 Hz x 2^(j x spacing), the rate each band
// runs at behind the half-rate decimators, the band-pass design and the per-band constants that the
// envelopes, the gain computer and the dynamic EQ read.
struct BandSet
{
    // The most bands any layout has; every per-band array of the engine and the display feed is this long.
    static constexpr int maxBands = 128;
    // Time constant of the detector's peak attack, for the bands and for the display's own envelopes.
    static constexpr double peakAttackSeconds = 0.0002;

    int bandCount = 0;
    double bandSpacing = 0.25; // octaves between band centres
    double sampleRate = 48000.0;

    // Highest band running at 1/8, at 1/4 or lower, at 1/2 or lower of the sample rate; -1 when none.
    int lastBandAt8 = -1;
    int lastBandAt4 = -1;
    int lastBandAt2 = -1;

    double bandPassQ = 0.0;  // Q of a band-pass one spacing wide
    double bandWidthK = 0.0; // warping-corrected bandwidth constant of the band-pass design
    double peakingQ = 0.0;   // Q of a dynamic bell 4/3 of a spacing wide

    double bandRate[maxBands] = {};
    BiquadCoefficients bandPass[maxBands]; // each band runs two of these in cascade

    double envCoef[maxBands] = {};            // envelope (mean square, peak release)
    double peakAttackBandCoef[maxBands] = {}; // peak envelope attack
    double bandNorm[maxBands] = {};           // makes up the pair's loss at the band centre
    double octFrom1k[maxBands] = {};          // octaves from 1 kHz, for the threshold tilt
    double smooth2Coef[maxBands] = {};        // second reduction-smoothing stage, per sample
    double bellCosW0[maxBands] = {};          // dynamic bell at the full rate
    double bellAlpha[maxBands] = {};

    void build(double newSampleRate, double spacing) noexcept;

    double centreHz(int band) const noexcept;
    int decimation(int band) const noexcept;
};

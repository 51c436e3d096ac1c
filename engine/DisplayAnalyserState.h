#pragma once

#include "engine/BandSet.h"

#include <cstdint>

// The room the display's band analyser keeps its state in. It sits in the display feed, so it belongs
// to the processor and outlives any editor; only the display's timer reads or writes it, the engine
// never does.
//
// Everything of one band sits together, with both channels side by side, so that one two-wide
// register runs a band in stereo and the values of neighbouring bands never alias one another.
struct DisplayAnalyserState
{
    static constexpr int maxBands = BandSet::maxBands;

    std::int32_t generationSeen = 0;
    double spacingDesigned = -1.0; // -1 forces a redesign
    double sampleRateDesigned = 0.0;
    int bandCount = 0;

    // Two identical band-pass sections in series per band and channel, [channel] in each array; the
    // analyser keeps the section states negated.
    struct BandState
    {
        double s1a[2], s2a[2];
        double s1b[2], s2b[2];
        double envelope[2]; // magnitude (peak mode) or mean square
    };

    // b1 is zero and b2 is -b0 by design, so b0, a1 and a2 describe a section; each value is stored
    // for both channels.
    struct alignas(64) BandCoefficients
    {
        double b0[2], a1[2], a2[2];
        double release[2];
    };

    struct alignas(64) Bank
    {
        BandState bands[maxBands];
    };

    Bank input{};
    Bank sidechain{};
    BandCoefficients coefficients[maxBands]{};
    double weight[maxBands]{}; // level calibration at each band's centre
};

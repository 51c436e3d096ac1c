#pragma once

#include <cstdint>

// The room the display's band analyser keeps its state in. It sits in the display feed, so it belongs
// to the processor and outlives any editor; only the display's timer reads or writes it, the engine
// never does.
//
// Per band the values of both channels sit side by side ([band][channel]), so that one two-wide
// register runs a band in stereo; the coefficients are stored twice in the same layout.
struct DisplayAnalyserState
{
    static constexpr int maxBands = 128;
    static constexpr int slots = 2 * maxBands;

    std::int32_t generationSeen = 0;
    double spacingDesigned = -1.0; // -1 forces a redesign
    double sampleRateDesigned = 0.0;
    int bandCount = 0;

    // Two identical band-pass sections in series per band and channel. b1 is zero and b2 is -b0 by
    // design, so b0, a1 and a2 describe a section.
    struct alignas(64) Bank
    {
        double s1a[slots];
        double s2a[slots];
        double s1b[slots];
        double s2b[slots];
        double envelope[slots]; // magnitude (peak mode) or mean square
    };

    struct alignas(64) Coefficients
    {
        double b0[slots];
        double a1[slots];
        double a2[slots];
        double release[slots];
        double weight[maxBands]; // level calibration at the band centre
    };

    Bank input{};
    Bank sidechain{};
    Coefficients coefficients{};
};

#pragma once

#include "engine/Biquad.h"

// The values of the detector's conditioning filters that glide at the frame rate.
struct SidechainCurve
{
    double hpfHz = 20.0;
    double lpfHz = 20000.0;
    double bellHz = 1000.0;
    double bellGainDb = 0.0;
    double bellQ = 1.0;
};

// One lane's conditioning chain: high-pass, low-pass and bias bell, in that order.
struct SidechainChain
{
    static constexpr int maxSections = 4;

    struct Section
    {
        BiquadCoefficients coefficients;
        BiquadState state;
    };

    Section hpf[maxSections];
    Section lpf[maxSections];
    Section bell;
    int hpfSections = 1;
    int lpfSections = 1;
    bool hpfOn = false;
    bool lpfOn = false;
    bool bellOn = false;
    double sampleRate = 48000.0;
    // Frequencies of the last design: a jump of more than an octave from these clears the states.
    double lastHpfHz = 20.0;
    double lastLpfHz = 20000.0;
    double lastBellHz = 1000.0;

    void design(const SidechainCurve& curve, int hpfSectionCount, int lpfSectionCount) noexcept;
    void clearStates() noexcept;

    double process(double x) noexcept
    {
        if (hpfOn)
            for (int i = 0; i < hpfSections; ++i)
                x = processBiquad(hpf[i].coefficients, hpf[i].state, x);
        if (lpfOn)
            for (int i = 0; i < lpfSections; ++i)
                x = processBiquad(lpf[i].coefficients, lpf[i].state, x);
        if (bellOn)
            x = processBiquad(bell.coefficients, bell.state, x);
        return x;
    }
};

// The detector's conditioning filters for lanes A and B: identical coefficients, separate states.
// Frequency, gain and Q changes glide once per frame; section-count changes redesign at once.
class SidechainFilter
{
public:
    // Stores the rate, clears the states and designs both chains from the current values.
    void prepare(double sampleRate) noexcept;

    // New parameter values. The first update after restartFromCurrent() jumps to them; later ones glide.
    void update(const SidechainCurve& values, int hpfSectionCount, int lpfSectionCount) noexcept;

    // One frame of glide toward the targets; glideCoef is the per-frame one-pole coefficient.
    void glide(double glideCoef) noexcept;

    void clearStates() noexcept;

    // Targets := current values, and the next update jumps instead of gliding.
    void restartFromCurrent() noexcept;

    double processA(double x) noexcept { return chains[0].process(x); }
    double processB(double x) noexcept { return chains[1].process(x); }

    const SidechainCurve& currentValues() const noexcept { return current; }
    const SidechainCurve& targetValues() const noexcept { return target; }
    const SidechainChain& chainA() const noexcept { return chains[0]; }
    const SidechainChain& chainB() const noexcept { return chains[1]; }

private:
    void designChains() noexcept;

    SidechainCurve current;
    SidechainCurve target;
    int hpfSections = 1;
    int lpfSections = 1;
    bool sidechainInitialised = false;
    SidechainChain chains[2];
};

#pragma once

#include "engine/Biquad.h"
#include "engine/DoublePack.h"
#include "engine/EngineSettings.h"

#include <cmath>
#include <limits>

// exp of an argument, computed again only when the argument differs from the last one: the auto gain's
// frame-rate decay factors, whose inputs hold for as long as the settings do.
class RememberedExp
{
public:
    double operator()(double x) noexcept
    {
        if (!(x == argument))
        {
            argument = x;
            value = std::exp(x);
        }
        return value;
    }

private:
    double argument = std::numeric_limits<double>::quiet_NaN();
    double value = 0.0;
};

// Loudness-matching make-up gain. The engine measures the K-weighted loudness of its input (before the
// dynamic EQ) and of its output (after it) over each 16-sample frame; at the frame end the smoothed
// difference, 0 to 24 dB, becomes the gain that the next frame ramps to, per lane or shared following
// the stereo link. Since nothing depends on where a host block ends inside a frame, the make-up is the
// same at any block size. Lane A is main channel 0, lane B main channel 1. Allocation-free; all state
// is inline.
class AutoGain
{
public:
    // Designs the four K-weighting filters for the rate; their states are left untouched.
    void prepare(double sampleRate) noexcept;

    // Adds part of a frame to the K-weighted input's energy and peak; ch1 is read only when stereo.
    void measureInput(const float* ch0, const float* ch1, int numSamples, bool stereo) noexcept;

    // The same for the output of the dynamic EQ, before any make-up gain.
    void measureOutput(const float* ch0, const float* ch1, int numSamples, bool stereo) noexcept;

    // measureOutput for an output that is the input just measured, unchanged. While the output's filters
    // and sums were in the state the input's were in before that measurement, the same steps on the same
    // samples would give the input's result, so they take it on instead of measuring again.
    void measureUnchangedOutput(const float* ch0, const float* ch1, int numSamples, bool stereo) noexcept;

    // Turns what was measured since the last computation (numSamples of it) into the target gains.
    void computeGains(const EngineSettings& settings, bool stereo, int numSamples) noexcept;

    // Applies the make-up to samples framePosition .. framePosition + numSamples - 1 of a ramp of
    // frameSamples (0: numSamples) samples: a decrease at once, a rise linearly so that the last sample
    // of the ramp reaches the target. Where the ramp ends, the applied gains become the target gains.
    void apply(float* ch0, float* ch1, int numSamples, bool stereo, int framePosition = 0,
               int frameSamples = 0) noexcept;

    // Delta mode, at a frame end: the gains advance as if applied, the audio is left alone.
    void skipApply() noexcept;

    // Called when auto gain is switched: the audible gain is frozen and blended out over 25 ms while
    // the new regime starts from its target.
    void captureToggle() noexcept;

    // Transport start: the measurement and the make-up restart from zero.
    void resetForPlayStart() noexcept;

    // Powers, silence holds, the silence count and the K-weighting states back to zero.
    void resetMeasurement() noexcept;

    // Everything back to silence and unity gain.
    void resetAll() noexcept;

    // Consecutive samples of silent input counted while auto gain is on.
    double agSilenceSamples() const noexcept { return silentSampleCount; }

    double targetGainA() const noexcept { return agTargetGainA; }
    double targetGainB() const noexcept { return agTargetGainB; }
    double appliedGainA() const noexcept { return agAppliedGainA; }
    double appliedGainB() const noexcept { return agAppliedGainB; }

private:
    struct KWeightingFilter
    {
        BiquadCoefficients shelf, highPass;
        BiquadState shelfState, highPassState;

        double process(double x) noexcept
        {
            return processBiquad(highPass, highPassState, processBiquad(shelf, shelfState, x));
        }
        void clear() noexcept
        {
            shelfState.clear();
            highPassState.clear();
        }
    };

    struct Measurement
    {
        double meanSquare = 0.0;
        double peak = 0.0;
    };

    // Energy and peak gathered over the parts of a frame.
    struct Accumulator
    {
        double energy = 0.0;
        double peak = 0.0;

        void add(KWeightingFilter& filter, const float* samples, int numSamples) noexcept;
        // The frame's mean square; a non-finite energy restarts the filter and counts as nothing.
        Measurement take(KWeightingFilter& filter, int numSamples) noexcept;
    };

    // One biquad section of two lanes in one pack.
    struct SectionPair
    {
        Double2 b0, b1, b2, a1, a2, s1, s2;

        SectionPair(const BiquadCoefficients& a, const BiquadState& stateA, const BiquadCoefficients& b,
                    const BiquadState& stateB) noexcept
            : b0(Double2::make(a.b0, b.b0))
            , b1(Double2::make(a.b1, b.b1))
            , b2(Double2::make(a.b2, b.b2))
            , a1(Double2::make(a.a1, b.a1))
            , a2(Double2::make(a.a2, b.a2))
            , s1(Double2::make(stateA.s1, stateB.s1))
            , s2(Double2::make(stateA.s2, stateB.s2))
        {
        }
        // The same arithmetic as processBiquad.
        Double2 process(Double2 x) noexcept
        {
            const Double2 y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
        void storeStates(BiquadState& a, BiquadState& b) const noexcept
        {
            a = {s1.lo(), s2.lo()};
            b = {s1.hi(), s2.hi()};
        }
    };

    // Accumulator::add for lanes A and B at once.
    static void addLanePair(Accumulator& gatheredA, KWeightingFilter& filterA, const float* samplesA,
                            Accumulator& gatheredB, KWeightingFilter& filterB, const float* samplesB,
                            int numSamples) noexcept;
    static void applyRamp(float* samples, int numSamples, double applied, double target, int position,
                          int rampSamples) noexcept;
    void takeMeasurements(bool stereo, int numSamples) noexcept;
    bool outputInStepWithInput(bool stereo) const noexcept;

    bool stateIsFinite() const noexcept;
    void decayBlend(double numSamples) noexcept;
    void updateSilenceHolds(bool stereo, double numSamples) noexcept;
    void smoothPowers(const EngineSettings& settings, bool stereo, double numSamples) noexcept;
    void followMakeUp(const EngineSettings& settings, bool stereo, double numSamples) noexcept;
    void decayMakeUp(const EngineSettings& settings, double numSamples) noexcept;
    double heldGainDb(double value, double hold, double frozen) const noexcept;
    double releasedGainDb(double value, double frozen) const noexcept;
    void clearMakeUp() noexcept;

    double sampleRate = 48000.0;
    KWeightingFilter inputFilterA, inputFilterB, outputFilterA, outputFilterB;

    // What the current frame has gathered so far, and the measurements of the last complete one.
    Accumulator gatheredInA, gatheredInB, gatheredOutA, gatheredOutB;
    bool outputWasInStep = false; // before the last input measurement
    Measurement inA, inB, outA, outB;

    double agInPowA = 0.0, agInPowB = 0.0, agOutPowA = 0.0, agOutPowB = 0.0;
    double agValueA = 0.0, agValueB = 0.0;
    double agHoldA = 0.0, agHoldB = 0.0;
    double agFrozenA = 0.0, agFrozenB = 0.0;
    double agBlend = 0.0;
    bool agSnap = false;
    double silentSampleCount = 0.0;

    RememberedExp blendDecay, holdDecay, powerDecay, riseDecay, fallDecay, makeUpDecay;

    double agTargetGainA = 1.0, agTargetGainB = 1.0;
    double agAppliedGainA = 1.0, agAppliedGainB = 1.0;
};

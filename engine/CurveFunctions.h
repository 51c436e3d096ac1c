#pragma once

#include "engine/Biquad.h"

// Filter-response helpers shared by the engine (band constants, band solve) and the graph (curves).
// Angles are in radians per sample of the filter's own rate.

inline constexpr double twoPi = 6.283185307179586476925286766559;

// |H(e^jw)|^2 of one biquad; the denominator is bounded below so the result is always finite.
double biquadMagnitudeSquared(double b0, double b1, double b2, double a1, double a2, double w) noexcept;

inline double biquadMagnitudeSquared(const BiquadCoefficients& c, double w) noexcept
{
    return biquadMagnitudeSquared(c.b0, c.b1, c.b2, c.a1, c.a2, w);
}

// Peaking bell with amplitude A = 10^(gainDb/40) exactly.
BiquadCoefficients peakingDesign(double sampleRate, double frequency, double q, double gainDb) noexcept;

// Peaking bell from its cos w0, alpha and amplitude A; A = 1 gives the identity. Inline, because the
// dynamic EQ recomputes bells from it on the audio thread.
inline BiquadCoefficients peakingFromAmplitude(double cosW0, double alpha, double amplitude) noexcept
{
    const double d = 1.0 / (1.0 + alpha / amplitude);
    BiquadCoefficients c;
    c.b0 = (1.0 + alpha * amplitude) * d;
    c.b1 = -2.0 * cosW0 * d;
    c.b2 = (1.0 - alpha * amplitude) * d;
    c.a1 = c.b1;
    c.a2 = (1.0 - alpha / amplitude) * d;
    return c;
}

// Band-passes with 0 dB at the centre (RBJ cookbook, constant peak gain).
// The detector's band-pass at angle w: bandwidth constant k, corrected for frequency warping.
BiquadCoefficients warpedBandPassDesign(double w, double k) noexcept;

// The cookbook band-pass by centre and Q, used to measure bands and to make narrow resonances.
BiquadCoefficients bandPassDesign(double sampleRate, double centreHz, double q) noexcept;

// RBJ cookbook high-pass and low-pass sections.
BiquadCoefficients highPassDesign(double sampleRate, double frequency, double q) noexcept;
BiquadCoefficients lowPassDesign(double sampleRate, double frequency, double q) noexcept;

// Section Qs of a Butterworth filter of order 2 x count; counts outside 1..4 give the one-section list.
struct ButterworthQs
{
    int count;
    double q[4];
};

const ButterworthQs& butterworthQs(int sectionCount) noexcept;

// Bell amplitude A ~ 10^(gainDb/40), interpolated from a 0.25 dB table covering -60..+8 dB.
// 0 dB gives exactly 1; gains below -60 dB are held at -60 dB, gains above +8 dB at +8 dB.
double gainToA(double gainDb) noexcept;

// The table behind gainToA, for packed lookups that must give its bits: step i holds the amplitude at
// minDb + i / stepsPerDb and the rise to the next step.
struct GainStep
{
    double amplitude = 0.0;
    double rise = 0.0;
};
namespace gain_table
{
constexpr int size = 273;
constexpr double minDb = -60.0;
constexpr double maxDb = 8.0;
constexpr double stepsPerDb = 4.0;
} // namespace gain_table
const GainStep* gainSteps() noexcept;

// Magnitude in dB, at the angle whose cosine and sine are given, of the bell (cosW0, alpha) at gainDb.
double bellMagnitudeDb(double cosW0, double alpha, double cosW, double sinW, double gainDb) noexcept;

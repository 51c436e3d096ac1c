/*
 * Designs second-order filter sections and evaluates their response at an angle. The designs turn
 * a frequency and Q, or a ready angle and bandwidth constant, into coefficients already scaled by
 * a0, as processBiquad expects. Bells go through peakingFromAmplitude: peakingDesign feeds it an
 * exact power, bellMagnitudeDb an interpolated one from gainToA. gainToA and gainSteps share one
 * constant table, so neither writes anything after start-up.
 */
#include "engine/CurveFunctions.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr int gainTableSize = gain_table::size;
constexpr double gainTableMinDb = gain_table::minDb;
constexpr double gainTableMaxDb = gain_table::maxDb;
constexpr double gainTableStepsPerDb = gain_table::stepsPerDb;

std::array<GainStep, gainTableSize> makeGainTable() noexcept
{
    std::array<GainStep, gainTableSize> table{};
    // The 0.25 must stay the reciprocal of stepsPerDb, or lookups land on the wrong entry; i = 240
    // gives 0 dB and amplitude 1.
    for (int i = 0; i < gainTableSize; ++i)
        table[(size_t)i].amplitude = std::pow(10.0, (0.25 * i + gainTableMinDb) / 40.0);
    for (int i = 0; i + 1 < gainTableSize; ++i)
        table[(size_t)i].rise = table[(size_t)i + 1].amplitude - table[(size_t)i].amplitude;
    return table;
}

// Filled during static initialisation, before any audio runs, so lookups never compute powers.
const std::array<GainStep, gainTableSize> gainTable = makeGainTable();
} // namespace

double biquadMagnitudeSquared(double b0, double b1, double b2, double a1, double a2, double w) noexcept
{
    const double cosW = std::cos(w);
    const double cos2W = std::cos(2.0 * w);
    const double numerator =
        b0 * b0 + b1 * b1 + b2 * b2 + 2.0 * (b0 * b1 + b1 * b2) * cosW + 2.0 * b0 * b2 * cos2W;
    const double denominator = 1.0 + a1 * a1 + a2 * a2 + 2.0 * (a1 + a1 * a2) * cosW + 2.0 * a2 * cos2W;
    return numerator / std::max(1e-30, denominator);
}

BiquadCoefficients peakingDesign(double sampleRate, double frequency, double q, double gainDb) noexcept
{
    const double w = twoPi * frequency / sampleRate;
    const double alpha = std::sin(w) / (2.0 * q);
    return peakingFromAmplitude(std::cos(w), alpha, std::pow(10.0, gainDb / 40.0));
}

// The detector's bands scale by the reciprocal of a0, the cookbook design divides by it; the two round
// differently, and each keeps its own so that neither the engine's nor the renderer's bits move.
BiquadCoefficients warpedBandPassDesign(double w, double k) noexcept
{
    // w must lie strictly between 0 and pi, since sin w divides; as w falls towards 0, w / sin w
    // tends to 1 and the warping correction vanishes.
    const double alpha = std::sin(w) * std::sinh(k * w / std::sin(w));
    const double u = 1.0 / (1.0 + alpha);
    BiquadCoefficients c;
    c.b0 = alpha * u;
    c.b1 = 0.0;
    // The display analyser relies on b1 = 0 and b2 = -b0, as it stores only b0, a1 and a2.
    c.b2 = -alpha * u;
    c.a1 = -2.0 * std::cos(w) * u;
    c.a2 = (1.0 - alpha) * u;
    return c;
}

BiquadCoefficients bandPassDesign(double sampleRate, double centreHz, double q) noexcept
{
    const double w0 = twoPi * centreHz / sampleRate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    return {alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos(w0) / a0, (1.0 - alpha) / a0};
}

BiquadCoefficients highPassDesign(double sampleRate, double frequency, double q) noexcept
{
    const double w = twoPi * frequency / sampleRate;
    const double cosW = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    const double d = 1.0 / (1.0 + alpha);
    BiquadCoefficients c;
    c.b0 = c.b2 = (1.0 + cosW) / 2.0 * d;
    // b0 + b1 + b2 is 0, which blocks DC, while the gain at half the sample rate is 1.
    c.b1 = -(1.0 + cosW) * d;
    c.a1 = -2.0 * cosW * d;
    c.a2 = (1.0 - alpha) * d;
    return c;
}

BiquadCoefficients lowPassDesign(double sampleRate, double frequency, double q) noexcept
{
    const double w = twoPi * frequency / sampleRate;
    const double cosW = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    const double d = 1.0 / (1.0 + alpha);
    BiquadCoefficients c;
    c.b0 = c.b2 = (1.0 - cosW) / 2.0 * d;
    // The mirror of the high-pass: gain 1 at DC and a double zero at half the sample rate.
    c.b1 = (1.0 - cosW) * d;
    c.a1 = -2.0 * cosW * d;
    c.a2 = (1.0 - alpha) * d;
    return c;
}

const ButterworthQs& butterworthQs(int sectionCount) noexcept
{
    static constexpr ButterworthQs lists[4] = {
        {1, {0.70710678}},
        {2, {0.5411961, 1.30656296}},
        {3, {0.51763809, 0.70710678, 1.93185165}},
        {4, {0.50979558, 0.60134489, 0.89997622, 2.56291545}},
    };
    // Only the first count entries of q are filled; the rest are 0 and must not be used as a Q.
    return (sectionCount >= 1 && sectionCount <= 4) ? lists[sectionCount - 1] : lists[0];
}

double gainToA(double gainDb) noexcept
{
    if (gainDb == 0.0)
        return 1.0;
    if (!(gainDb >= gainTableMinDb)) // also catches NaN
        return gainTable[0].amplitude;
    const double x = (std::min(gainDb, gainTableMaxDb) - gainTableMinDb) * gainTableStepsPerDb;
    // The cap keeps i + 1 inside the table: +8 dB gives x = 272, i = 271 and a fraction of 1,
    // which lands on the last amplitude.
    const int i = std::min((int)x, gainTableSize - 2); // x >= 0 here, so truncation is the floor
    const GainStep& step = gainTable[(size_t)i];
    return step.amplitude + step.rise * (x - i);
}

const GainStep* gainSteps() noexcept
{
    return gainTable.data();
}

double bellMagnitudeDb(double cosW0, double alpha, double cosW, double sinW, double gainDb) noexcept
{
    const BiquadCoefficients c = peakingFromAmplitude(cosW0, alpha, gainToA(gainDb));
    // Double-angle identities replace two trig calls, so cosW and sinW must belong to the same
    // angle.
    const double cos2W = 2.0 * cosW * cosW - 1.0;
    const double sin2W = 2.0 * sinW * cosW;
    const double numRe = c.b0 + c.b1 * cosW + c.b2 * cos2W;
    // The sign of both imaginary parts is dropped, since they are only squared.
    const double numIm = c.b1 * sinW + c.b2 * sin2W;
    const double denRe = 1.0 + c.a1 * cosW + c.a2 * cos2W;
    const double denIm = c.a1 * sinW + c.a2 * sin2W;
    const double numerator = numRe * numRe + numIm * numIm;
    const double denominator = denRe * denRe + denIm * denIm;
    return 10.0 * std::log10(std::max(1e-30, numerator) / std::max(1e-30, denominator));
}

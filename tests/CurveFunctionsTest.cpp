/*
 * Checks the filter mathematics against closed formulas: the table-based gain conversion, the
 * peaking and Butterworth designs, and the magnitude functions that evaluate them. Designs yield
 * BiquadCoefficients, which go into biquadMagnitudeSquared at an angle of twoPi * hz / rate, and
 * the result is compared in decibels. The Bell helper takes the other route, from cosine and alpha
 * straight to decibels, and one test makes both routes agree.
 */
#include "engine/CurveFunctions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// A dynamic bell of the engine's shape: 4/3 of a third of an octave wide.
struct Bell
{
    double cosW0, alpha;

    Bell(double centreHz)
    {
        // c is the ratio of the upper to the lower band edge, 2^(4/9) or about 1.361, which gives
        // a Q of about 3.233.
        const double c = std::exp2(4.0 / 9.0);
        const double q = std::sqrt(c) / (c - 1.0);
        const double w0 = twoPi * centreHz / rate;
        cosW0 = std::cos(w0);
        alpha = std::sin(w0) / (2.0 * q);
    }

    double magnitudeDbAt(double hz, double gainDb) const
    {
        const double w = twoPi * hz / rate;
        return bellMagnitudeDb(cosW0, alpha, std::cos(w), std::sin(w), gainDb);
    }
};

double cascadeMagnitudeDb(const std::vector<BiquadCoefficients>& sections, double hz)
{
    // Sections in series multiply their squared magnitudes. The values are already squared, so the
    // logarithm takes a factor of 10, not 20.
    double power = 1.0;
    for (const auto& s : sections)
        power *= biquadMagnitudeSquared(s, twoPi * hz / rate);
    return 10.0 * std::log10(power);
}
} // namespace

TEST(GainToA, EdgeValues)
{
    EXPECT_EQ(gainToA(0.0), 1.0);
    EXPECT_DOUBLE_EQ(gainToA(-60.0), std::pow(10.0, -1.5));
    // The input is clamped to -60..8 dB, so 20 dB gives 10^(8/40) = 10^0.2. NaN must land on the
    // lower end too, because it would otherwise reach the table lookup.
    EXPECT_EQ(gainToA(-100.0), gainToA(-60.0));
    EXPECT_EQ(gainToA(-1.0e9), gainToA(-60.0));
    EXPECT_DOUBLE_EQ(gainToA(20.0), std::pow(10.0, 0.2));
    EXPECT_EQ(gainToA(20.0), gainToA(8.0));
    EXPECT_EQ(gainToA(std::nan("")), gainToA(-60.0));
}

TEST(GainToA, InterpolatesTheAmplitudeCloselyBetweenTableSteps)
{
    // The odd start and step make the samples fall at varied places between table entries.
    // Dividing by the exact power makes the tolerance relative, so small amplitudes are held as
    // tightly as large ones.
    for (double g = -59.97; g < 8.0; g += 0.173)
        ASSERT_NEAR(gainToA(g) / std::pow(10.0, g / 40.0), 1.0, 3.0e-5) << g << " dB";
}

TEST(PeakingDesign, HasItsGainAtTheCentreAndNoneFarAway)
{
    for (double gainDb : {-18.0, -6.0, 4.5})
    {
        const BiquadCoefficients c = peakingDesign(rate, 1000.0, 2.0, gainDb);
        EXPECT_NEAR(10.0 * std::log10(biquadMagnitudeSquared(c, twoPi * 1000.0 / rate)), gainDb, 1e-9);
        EXPECT_NEAR(10.0 * std::log10(biquadMagnitudeSquared(c, twoPi * 20.0 / rate)), 0.0, 0.05);
    }
    const BiquadCoefficients unity = peakingDesign(rate, 1000.0, 2.0, 0.0);
    for (double hz : {30.0, 1000.0, 15000.0})
        EXPECT_NEAR(biquadMagnitudeSquared(unity, twoPi * hz / rate), 1.0, 1e-12);
}

// At w = 0 the denominator is 1 - 2 + 1 = 0, where a plain division would give infinity.
TEST(BiquadMagnitudeSquared, StaysFiniteForAPoleOnTheUnitCircle)
{
    // An integrator-like denominator that is zero at w = 0.
    EXPECT_TRUE(std::isfinite(biquadMagnitudeSquared(1.0, 0.0, 0.0, -2.0, 1.0, 0.0)));
}

TEST(BellMagnitudeDb, ReturnsTheGainAtTheBellsOwnCentre)
{
    // The tolerance leaves room for the gain table: a relative error of 3e-5 in the amplitude is
    // about 0.0005 dB at the centre.
    for (double centre : {20.0, 640.0, 5000.0, 16000.0})
        for (double gainDb : {-48.0, -6.0, -0.5, 6.0})
            EXPECT_NEAR(Bell(centre).magnitudeDbAt(centre, gainDb), gainDb, 2e-3)
                << centre << " Hz, " << gainDb << " dB";
}

TEST(BellMagnitudeDb, AgreesWithTheBiquadItDescribes)
{
    const Bell bell(1000.0);
    // The amplitude comes from gainToA, not an exact power, because the 1e-9 tolerance below is
    // far tighter than the error the table is allowed.
    const BiquadCoefficients c = peakingFromAmplitude(bell.cosW0, bell.alpha, gainToA(-6.0));
    for (double hz : {50.0, 700.0, 1260.0, 4000.0})
        EXPECT_NEAR(bell.magnitudeDbAt(hz, -6.0),
                    10.0 * std::log10(biquadMagnitudeSquared(c, twoPi * hz / rate)), 1e-9);
    EXPECT_NEAR(bell.magnitudeDbAt(20.0, -6.0), 0.0, 0.01);
}

TEST(PeakingFromAmplitude, UnitAmplitudeIsTheIdentity)
{
    const Bell bell(3000.0);
    const BiquadCoefficients c = peakingFromAmplitude(bell.cosW0, bell.alpha, 1.0);
    EXPECT_NEAR(c.b0, 1.0, 1e-15);
    // Numerator and denominator must match bit for bit here, so that they cancel at every
    // frequency; only b0 gets a rounding allowance.
    EXPECT_EQ(c.b1, c.a1);
    EXPECT_EQ(c.b2, c.a2);
}

TEST(ButterworthQs, AreThePoleQsOfTheEvenOrderButterworth)
{
    for (int n = 1; n <= 4; ++n)
    {
        const ButterworthQs& qs = butterworthQs(n);
        ASSERT_EQ(qs.count, n);
        std::vector<double> expected;
        // n sections make order 2n, with pole angles (2k - 1) * pi / (4n). For n = 2 this gives
        // 1.3066 and then 0.5412, so the list is sorted to match the ascending order of the table.
        for (int k = 1; k <= n; ++k)
            expected.push_back(1.0 / (2.0 * std::sin((2 * k - 1) * twoPi / (8.0 * n))));
        std::sort(expected.begin(), expected.end());
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(qs.q[i], expected[(size_t)i], 1e-7) << "n " << n << " section " << i;
    }
}

TEST(ButterworthQs, OtherCountsGiveTheOneSectionList)
{
    // Counts outside 1..4 fall back to the single section, so a caller always gets a usable list.
    for (int n : {0, -1, 5, 100})
    {
        EXPECT_EQ(butterworthQs(n).count, 1);
        EXPECT_EQ(butterworthQs(n).q[0], butterworthQs(1).q[0]);
    }
}

TEST(ButterworthCascades, AreThreeDecibelsDownAtTheCutoffAndFallAtTheirSlope)
{
    for (int n = 1; n <= 4; ++n)
    {
        std::vector<BiquadCoefficients> highPass, lowPass;
        for (int i = 0; i < n; ++i)
        {
            highPass.push_back(highPassDesign(rate, 1000.0, butterworthQs(n).q[i]));
            lowPass.push_back(lowPassDesign(rate, 1000.0, butterworthQs(n).q[i]));
        }
        SCOPED_TRACE(n);
        // Half power is 10 * log10(0.5) = -3.0103 dB, whatever the order, provided each section
        // has its own Q from the list.
        EXPECT_NEAR(cascadeMagnitudeDb(highPass, 1000.0), -3.0103, 1e-3);
        EXPECT_NEAR(cascadeMagnitudeDb(lowPass, 1000.0), -3.0103, 1e-3);
        // Order 2n, two octaves into the stop band, with the bilinear transform's frequency warping.
        const double ratio = std::tan(twoPi / 2.0 * 1000.0 / rate) / std::tan(twoPi / 2.0 * 250.0 / rate);
        // The squared response of order 2n falls with the power 4n of the ratio. For n = 1 the
        // ratio is about 4.005, so the level is about -24.1 dB.
        EXPECT_NEAR(cascadeMagnitudeDb(highPass, 250.0), -10.0 * std::log10(1.0 + std::pow(ratio, 4 * n)),
                    0.01);
        EXPECT_NEAR(cascadeMagnitudeDb(highPass, 16000.0), 0.0, 0.01);
    }
}

/*
 * Builds a BandSet for several sample rates and checks the tables it derives: band counts,
 * decimation limits, centres, filter shapes, time constants and norms. Each check calls build
 * first and then reads the public fields. Expected values come from closed formulas or worked
 * constants.
 */
#include "engine/BandSet.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
double timeConstantSeconds(double onePoleCoef, double rate)
{
    // Inverts c = exp(-1 / (T * rate)) to get T from the feedback coefficient. The coefficient
    // must lie strictly between 0 and 1, since log(1) is 0.
    return -1.0 / (std::log(onePoleCoef) * rate);
}
} // namespace

TEST(BandSet, CountAndDecimationBoundariesAtEveryCommonRate)
{
    struct Case
    {
        double rate;
        int count, lastAt8, lastAt4, lastAt2;
    };
    // A band runs at 1/8 of the rate up to rate/64, at 1/4 up to rate/32 and at 1/2 up to rate/16.
    const Case cases[] = {
        {22050.0, 27, 12, 15, 18}, {32000.0, 29, 13, 16, 19}, {44100.0, 30, 15, 18, 21},
        {48000.0, 30, 15, 18, 21}, {96000.0, 30, 18, 21, 24}, {192000.0, 30, 21, 24, 27},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        BandSet bands;
        bands.build(c.rate, 1.0 / 3.0);
        EXPECT_EQ(bands.bandCount, c.count);
        // At 48000 the limit is 48000 / 64 = 750 Hz: band 15 at 640 Hz is inside it and band 16 at
        // about 806 Hz is not.
        EXPECT_EQ(bands.lastBandAt8, c.lastAt8);
        EXPECT_EQ(bands.lastBandAt4, c.lastAt4);
        EXPECT_EQ(bands.lastBandAt2, c.lastAt2);
        for (int j = 0; j < bands.bandCount; ++j)
        {
            const int expected = j <= c.lastAt8 ? 8 : j <= c.lastAt4 ? 4 : j <= c.lastAt2 ? 2 : 1;
            ASSERT_EQ(bands.decimation(j), expected) << "band " << j;
            // Exact comparison works because dividing by a power of two does not round here.
            ASSERT_EQ(bands.bandRate[j], c.rate / expected);
            // A decimated band sits at most a quarter of the way to its own Nyquist frequency.
            if (expected > 1)
            {
                ASSERT_LE(bands.centreHz(j), bands.bandRate[j] / 8.0);
            }
            // This limit ends the list at low rates: at 22050 it is 9261 Hz, so the band at 8127.5
            // Hz stays and the next, at 10240 Hz, does not exist.
            ASSERT_LT(bands.centreHz(j), 0.42 * c.rate);
        }
    }
}

TEST(BandSet, CentresStartAt20HzAThirdOfAnOctaveApart)
{
    BandSet bands;
    bands.build(48000.0, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(bands.centreHz(0), 20.0);
    // Fifteen thirds are five octaves: 20 * 32 = 640.
    EXPECT_NEAR(bands.centreHz(15), 640.0, 1e-9);
    EXPECT_NEAR(bands.centreHz(29), 16255.0, 0.5);
    EXPECT_EQ(bands.bandRate[0], 6000.0);
    EXPECT_EQ(bands.bandRate[22], 48000.0);

    // Rebuilding the same object must replace the old count, so the last index drops from 29 to
    // 26.
    bands.build(22050.0, 1.0 / 3.0);
    EXPECT_NEAR(bands.centreHz(bands.bandCount - 1), 8127.5, 0.1);
}

TEST(BandSet, FilterShapesForAThirdOctaveSpacing)
{
    BandSet bands;
    bands.build(48000.0, 1.0 / 3.0);
    // With c = 2^(1/3), sqrt(c) / (c - 1) gives 4.31847. The same formula with c = 2^(4/9) gives
    // the peaking Q of 3.23326.
    EXPECT_NEAR(bands.bandPassQ, 4.31847, 1e-5);
    EXPECT_NEAR(bands.bandWidthK, 0.178942, 1e-6);
    EXPECT_NEAR(bands.peakingQ, 3.23326, 1e-5);
}

TEST(BandSet, PerBandTimeConstants)
{
    const double rate = 48000.0;
    BandSet bands;
    bands.build(rate, 1.0 / 3.0);
    struct Case
    {
        int band;
        double envelopeSeconds, secondStageSeconds;
    };
    // Envelope: five periods within 1..20 ms. Second reduction stage: one period, at least 4 ms.
    const Case cases[] = {
        {0, 0.020, 0.050},
        {6, 0.020, 1.0 / 80.0},
        {15, 5.0 / 640.0, 0.004},
        {29, 0.001, 0.004},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.band);
        const double attackCoef = bands.peakAttackBandCoef[c.band];
        // envCoef weighs the new input, so one minus it is the feedback part, at the band's
        // decimated rate. smooth2Coef is already the feedback part and runs at the full rate.
        EXPECT_NEAR(timeConstantSeconds(1.0 - bands.envCoef[c.band], bands.bandRate[c.band]),
                    c.envelopeSeconds, 1e-6);
        EXPECT_NEAR(timeConstantSeconds(1.0 - attackCoef, bands.bandRate[c.band]), 0.0002, 1e-9);
        EXPECT_NEAR(timeConstantSeconds(bands.smooth2Coef[c.band], rate), c.secondStageSeconds, 1e-6);
    }
}

TEST(BandSet, ThePairHasUnitGainAtTheCentreSoTheNormIsOne)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        BandSet bands;
        bands.build(rate, 1.0 / 3.0);
        for (int j = 0; j < bands.bandCount; ++j)
        {
            // The norm may sit a hair above one but must not fall below it.
            ASSERT_GE(bands.bandNorm[j], 1.0);
            ASSERT_LT(bands.bandNorm[j], 1.0 + 1e-5) << rate << " Hz, band " << j;
        }
    }
}

/*
 * Plants envelopes directly in the detection banks, runs computeTargets on them and compares the
 * per-band reduction targets and flags with hand-worked or recomputed values. Audio is pushed or
 * processed only where a running bell or a bank with signal is needed: the targets then go to
 * DynamicEq::process, and the next computeTargets call meets that bell state. Within one test the
 * banks, computer and EQ keep their state between loop passes, so a pass has to overwrite or clear
 * whatever it must not inherit.
 */
#include "engine/GainComputer.h"
#include "engine/BandFilterBank.h"
#include "engine/DynamicEq.h"
#include "engine/PowerDb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>

namespace
{
using Bank = BandFilterBank::Bank;

// GoogleTest builds a fresh fixture for each test, so settings, inputs and envelopes changed in
// one test cannot reach another. Defaults not overridden here come from the settings and inputs
// types themselves.
struct Stages : ::testing::Test
{
    BandSet bands;
    std::unique_ptr<BandFilterBank> banks = std::make_unique<BandFilterBank>();
    std::unique_ptr<DynamicEq> eq = std::make_unique<DynamicEq>();
    GainComputer computer;
    EngineSettings settings;
    GainComputerInputs inputs;

    void SetUp() override
    {
        // The bands come first because every later call here reads them. One third of an octave at
        // 48 kHz gives the layout behind the fixed band numbers in the tests: six bands apart is
        // two octaves, as with bands 14 and 20.
        bands.build(48000.0, 1.0 / 3.0);
        banks->design(bands);
        eq->reset(bands);
        eq->computeReleaseCoefficients(bands, 100.0);
        eq->onBandsBuilt(bands, true);
        // Reference for the worked numbers: a level of -14 dB is 6 dB over this threshold.
        inputs.thresholdDb = -20.0;
    }

    // Sets a band's detection envelope so that it reads `levelDb` (mean square re full scale).
    void setLevel(Bank bank, int band, double levelDb)
    {
        // Dividing by bandNorm cancels the factor applied when the envelope is read back as
        // energy. For -14 dB the energy is 10^-1.4, about 0.0398, whatever the band's norm. Other
        // bands keep their envelopes.
        banks->setEnvelope(bank, band, std::pow(10.0, levelDb / 10.0) / bands.bandNorm[band]);
    }

    void setAllLevels(Bank bank, double levelDb)
    {
        for (int j = 0; j < bands.bandCount; ++j)
            setLevel(bank, j, levelDb);
    }
};
} // namespace

TEST_F(Stages, ReductionIsTheOvershootScaledByTheDepth)
{
    struct Case
    {
        double depth, expected;
    };
    // Zero depth comes last, after frames with real reduction, so an eqActive flag left over from
    // the previous pass would be caught.
    for (const Case& c : {Case{1.0, 6.0}, Case{0.5, 3.0}, Case{2.0, 12.0}, Case{0.0, 0.0}})
    {
        inputs.depth = c.depth;
        setLevel(BandFilterBank::detectionA, 12, -14.0);
        computer.computeTargets(settings, inputs, bands, *banks, *eq);
        EXPECT_NEAR(computer.targetReductionA[12], c.expected, 1e-6) << "depth " << c.depth;
        // The neighbour is silent, so its target is compared exactly: the floor level lies far
        // under the threshold and the overshoot clamps to zero.
        EXPECT_EQ(computer.targetReductionA[11], 0.0);
        // No audio has gone through the EQ in this test, so no bell is running and the flag
        // depends on the targets alone.
        EXPECT_EQ(computer.eqActive, c.expected > 0.0);
    }
}

TEST_F(Stages, PeakModeReadsTheSquaredPeak)
{
    settings.peakMode = true;
    // In peak mode the envelope holds an amplitude, hence the division by 20 and the square root
    // of the norm. About 0.1995 / sqrt(norm), squared and multiplied by the norm, gives 0.0398
    // again, which is -14 dB and 6 dB over.
    banks->setEnvelope(BandFilterBank::detectionA, 12,
                       std::pow(10.0, -14.0 / 20.0) / std::sqrt(bands.bandNorm[12]));
    computer.computeTargets(settings, inputs, bands, *banks, *eq);
    EXPECT_NEAR(computer.targetReductionA[12], 6.0, 1e-6);
}

TEST_F(Stages, TiltTurnsTheThresholdAroundOneKilohertz)
{
    // Every band 5 dB above the untilted threshold; the reduction shows where the tilted line lies.
    settings.tiltDbPerOct = 3.0;
    setAllLevels(BandFilterBank::detectionA, -15.0);
    computer.computeTargets(settings, inputs, bands, *banks, *eq);
    struct Case
    {
        int band;
        // Height of the tilted line relative to the untilted one. Band 0 lies about 5.64 octaves
        // under 1 kHz, so 3 dB per octave lowers its line by 16.9 dB; the tolerance absorbs the
        // difference from 17. Its overshoot of about 22 dB still stays under the 24 dB knee, so
        // the cap does not distort the reading.
        double lineAboveThresholdDb, tolerance;
    };
    // Bands 20, 14 and 0 are centred 2032, 508 and 20 Hz.
    for (const Case& c : {Case{20, 3.0, 0.1}, Case{14, -3.0, 0.1}, Case{0, -17.0, 0.1}})
        EXPECT_NEAR(5.0 - computer.targetReductionA[c.band], c.lineAboveThresholdDb, c.tolerance) << c.band;
}

TEST_F(Stages, OvershootIsSoftlyCappedBelow48Decibels)
{
    setLevel(BandFilterBank::detectionA, 5, -20.0 + 30.0);
    setLevel(BandFilterBank::detectionA, 6, -20.0 + 100.0);
    setLevel(BandFilterBank::detectionA, 7, -20.0 + 20.0);
    inputs.exactSolve = false; // neighbours' overlap would otherwise change the targets
    computer.computeTargets(settings, inputs, bands, *banks, *eq);
    // Above 24 dB the excess is compressed: 30 dB over gives 24 + 24 * tanh((30 - 24) / 24). The
    // next check pins the same result as a plain number, about 29.88.
    EXPECT_NEAR(computer.targetReductionA[5], 24.0 + 24.0 * std::tanh(0.25), 1e-6);
    EXPECT_NEAR(computer.targetReductionA[5], 29.9, 0.05);
    // 100 dB over gives 24 + 24 * tanh(76 / 24), about 47.92: close to the limit of 48 but still
    // under it.
    EXPECT_GT(computer.targetReductionA[6], 47.8);
    EXPECT_LT(computer.targetReductionA[6], 48.0);
    EXPECT_NEAR(computer.targetReductionA[7], 20.0, 1e-6) << "below the knee the overshoot is unchanged";
}

TEST_F(Stages, StereoLinkWithSignalInOneChannelOnly)
{
    struct Case
    {
        double link, expectedA, expectedB;
        bool linked;
    };
    // Left 10 dB over the threshold, right silent. At 50 % the right lane hears half the left's power.
    const Case cases[] = {
        {1.0, 10.0, 10.0, true}, {0.5, 10.0, 10.0 - 3.0103, false}, {0.0, 10.0, 0.0, false}};
    inputs.stereoInput = true;
    for (const auto& c : cases)
    {
        settings.linkAmount = c.link;
        // Removes the levels of the previous pass, so the right channel is silent for every link
        // amount.
        banks->clearAllEnvelopes();
        setLevel(BandFilterBank::detectionA, 16, -10.0);
        computer.computeTargets(settings, inputs, bands, *banks, *eq);
        SCOPED_TRACE(c.link);
        EXPECT_EQ(computer.lanesLinked, c.linked);
        EXPECT_NEAR(computer.targetReductionA[16], c.expectedA, 1e-3);
        EXPECT_NEAR(computer.targetReductionB[16], c.expectedB, 1e-3);
    }
}

TEST_F(Stages, LinkedLanesFollowTheLouderChannel)
{
    inputs.stereoInput = true;
    setLevel(BandFilterBank::detectionA, 16, -15.0);
    setLevel(BandFilterBank::detectionB, 16, -12.0);
    computer.computeTargets(settings, inputs, bands, *banks, *eq);
    // The louder lane is 8 dB over. The value tells the maximum from other ways of combining:
    // averaging the two powers would give about 6.75 dB and summing them about 9.76 dB.
    EXPECT_NEAR(computer.targetReductionA[16], 8.0, 1e-6);
    EXPECT_NEAR(computer.targetReductionB[16], 8.0, 1e-6);
}

TEST_F(Stages, MidSideWeightsTheLanes)
{
    inputs.stereoInput = true;
    inputs.msActive = true;
    inputs.midAmount = 1.0;
    inputs.sideAmount = 0.0;
    setAllLevels(BandFilterBank::detectionA, -10.0);
    setAllLevels(BandFilterBank::detectionB, -10.0);
    computer.computeTargets(settings, inputs, bands, *banks, *eq);
    // linkAmount is left at the same default as in the test of linked lanes, yet unequal mid and
    // side weights keep the lanes apart.
    EXPECT_FALSE(computer.lanesLinked);
    for (int j = 0; j < bands.bandCount; ++j)
    {
        ASSERT_GT(computer.targetReductionA[j], 0.0);
        // Both lanes are 10 dB over the threshold, so the zero comes from the side weight alone
        // and has to be exact.
        ASSERT_EQ(computer.targetReductionB[j], 0.0) << j;
    }
}

TEST_F(Stages, LevelsForTheDisplayAreWrittenOnlyWhileItIsLive)
{
    setLevel(BandFilterBank::detectionA, 3, -33.0);
    computer.computeTargets(settings, inputs, bands, *banks, *eq);
    // The band was given a level, so a zero here shows that the display array was left untouched
    // rather than filled with silence.
    EXPECT_EQ(computer.bandLevelPower[3], 0.0);
    inputs.displayLive = true;
    computer.computeTargets(settings, inputs, bands, *banks, *eq);
    EXPECT_NEAR(computer.bandLevelDb(3), -33.0, 1e-6);
    EXPECT_NEAR(computer.bandLevelDb(4), -120.0, 1e-6) << "silence reads the 1e-12 floor";
}

TEST_F(Stages, NonFiniteEnvelopeRestartsTheBanksAndBellsFromSilence)
{
    // Bring a bell into action first.
    setLevel(BandFilterBank::detectionA, 20, 0.0);
    computer.computeTargets(settings, inputs, bands, *banks, *eq);
    DynamicEqInputs eqInputs{computer.targetReductionA, computer.targetReductionB, 0.99, true};
    float ch0[16] = {}, ch1[16] = {};
    // Handing the 20 dB target to the EQ starts the bell even though the audio block is silent;
    // without this the later checks on the bells would pass trivially.
    eq->process(ch0, ch1, 16, bands, eqInputs);
    ASSERT_TRUE(eq->bandActive(20));
    // Lane A runs real signal too, so that the health check must clear a bank besides the faulty one.
    for (int i = 0; i < 100; ++i)
        banks->push(BandFilterBank::detectionA, std::sin(i * 0.3), false);
    ASSERT_GT(banks->envelopeSum(BandFilterBank::detectionA), 0.0);

    // The fault is put in lane B, band 7, while the bell and the signal are in lane A, so the
    // checks below show that one bad value resets everything and not just its own bank.
    banks->setEnvelope(BandFilterBank::detectionB, 7, std::numeric_limits<double>::quiet_NaN());
    computer.computeTargets(settings, inputs, bands, *banks, *eq);

    for (auto bank : {BandFilterBank::detectionA, BandFilterBank::detectionB})
        EXPECT_EQ(banks->envelopeSum(bank), 0.0);
    EXPECT_FALSE(eq->anyBandActive(bands.bandCount));
    EXPECT_EQ(eq->smoothedReductionSum(bands.bandCount), 0.0);
    EXPECT_EQ(computer.targetReductionA[20], 0.0);
    EXPECT_FALSE(computer.eqActive);
}

// Levels from far below to just above each band's tilted threshold, the threshold line moving between
// frames: every target is exactly what the overshoot formula gives, also where the log is skipped.
TEST_F(Stages, TargetsNearTheThresholdAreExactlyTheOvershootFormula)
{
    settings.tiltDbPerOct = 3.0;
    // The repeated -20 gives frames whose threshold has not moved since the last one; the next two
    // values move it down and then up.
    for (double thresholdDb : {-20.0, -20.0, -35.5, -6.25})
    {
        inputs.thresholdDb = thresholdDb;
        // The tiny offsets straddle the point where the target leaves zero. The largest, 2 dB,
        // stays far below the knee, so the expected formula needs no cap.
        for (double offsetDb : {-60.0, -1e-3, -1e-9, 0.0, 1e-9, 1e-3, 2.0})
        {
            SCOPED_TRACE(testing::Message() << "threshold " << thresholdDb << " offset " << offsetDb);
            for (int j = 0; j < bands.bandCount; ++j)
            {
                const double bandThresholdDb = thresholdDb + settings.tiltDbPerOct * bands.octFrom1k[j];
                setLevel(BandFilterBank::detectionA, j, bandThresholdDb + offsetDb);
            }
            computer.computeTargets(settings, inputs, bands, *banks, *eq);
            for (int j = 0; j < bands.bandCount; ++j)
            {
                // Recomputed from the stored envelope, not from offsetDb, because the round trip
                // through pow and the 1e-12 floor shift the level. At band 0 with threshold -35.5
                // the floor alone adds nearly 1e-6 dB, enough to lift an offset of -1e-9 over the
                // line.
                const double energy = bands.bandNorm[j] * banks->envelope(BandFilterBank::detectionA, j);
                const double levelDb = power_db::powerToDb(energy + 1e-12);
                const double bandThresholdDb = thresholdDb + settings.tiltDbPerOct * bands.octFrom1k[j];
                const double expected = std::max(levelDb - bandThresholdDb, 0.0) * inputs.depth;
                // Equality is exact, so the expected value depends on these operations and their
                // order; an algebraically equal rewrite could differ in the last bit.
                ASSERT_EQ(computer.targetReductionA[j], expected) << "band " << j;
            }
        }
    }
}

// A frame with every band far under its threshold takes a shorter way to its targets; its targets and
// EQ state must be those of the full computation (which the live display forces), linked or not, with
// mid/side weights, with the solve, and with a bell still releasing.
TEST_F(Stages, QuietFrameGivesTheFullComputationsTargets)
{
    struct Case
    {
        bool stereo, msActive;
        double link, midAmount, sideAmount;
        bool bellRunning;
    };
    const Case cases[] = {
        {false, false, 1.0, 1.0, 1.0, false}, {true, false, 1.0, 1.0, 1.0, false},
        {true, false, 0.3, 1.0, 1.0, false},  {true, true, 1.0, 1.0, 0.5, false},
        {true, true, 1.0, 0.75, 0.75, false}, {true, false, 1.0, 1.0, 1.0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "stereo " << c.stereo << " ms " << c.msActive << " link " << c.link
                                        << " bell " << c.bellRunning);
        // Clears a bell started by an earlier case, so the cases do not depend on their order.
        eq->reset(bands);
        if (c.bellRunning)
        {
            std::fill(std::begin(computer.targetReductionA), std::end(computer.targetReductionA), 0.0);
            computer.targetReductionA[9] = computer.targetReductionB[9] = 6.0;
            DynamicEqInputs eqInputs{computer.targetReductionA, computer.targetReductionB, 0.99, true};
            float ch0[16] = {}, ch1[16] = {};
            eq->process(ch0, ch1, 16, bands, eqInputs);
            ASSERT_TRUE(eq->bandActive(9));
        }
        settings.linkAmount = c.link;
        inputs.stereoInput = c.stereo;
        inputs.msActive = c.msActive;
        inputs.midAmount = c.midAmount;
        inputs.sideAmount = c.sideAmount;
        inputs.exactSolve = true;
        // At 40 and 30 dB under the threshold, both lanes should get zero targets in every case.
        setAllLevels(BandFilterBank::detectionA, -60.0);
        setAllLevels(BandFilterBank::detectionB, -50.0);

        double quietA[BandSet::maxBands], quietB[BandSet::maxBands];
        // The quiet pass must run first, since it fills the arrays that the live pass compares
        // against. No audio is processed between the two, so both meet the same bell state.
        for (bool live : {false, true})
        {
            inputs.displayLive = live;
            // Targets are never negative, so an entry that computeTargets fails to write stays
            // visible; a leftover zero would look like a correct result.
            std::fill(std::begin(computer.targetReductionA), std::end(computer.targetReductionA), -1.0);
            std::fill(std::begin(computer.targetReductionB), std::end(computer.targetReductionB), -1.0);
            computer.computeTargets(settings, inputs, bands, *banks, *eq);
            // With all targets at zero, only a bell that is still releasing can keep the EQ
            // active.
            EXPECT_EQ(computer.eqActive, c.bellRunning) << "live " << live;
            if (!live)
            {
                std::copy(computer.targetReductionA, computer.targetReductionA + bands.bandCount, quietA);
                std::copy(computer.targetReductionB, computer.targetReductionB + bands.bandCount, quietB);
                continue;
            }
            for (int j = 0; j < bands.bandCount; ++j)
            {
                // Negative zero compares equal to zero, so the sign needs its own check.
                ASSERT_EQ(std::signbit(quietA[j]), std::signbit(computer.targetReductionA[j])) << j;
                ASSERT_EQ(quietA[j], computer.targetReductionA[j]) << j;
                ASSERT_EQ(quietB[j], computer.targetReductionB[j]) << j;
            }
        }
    }
}

/*
 * Checks a side-chain filter of high-pass sections, low-pass sections and a bell, through measured
 * gains of lane A and the exact states of both chains. The first update after prepare or
 * restartFromCurrent takes effect at once, while a later one only sets a target that repeated
 * glide calls approach. Tests of the states feed noise first, because a state that was zero all
 * along could not show whether it was kept or cleared.
 */
#include "engine/SidechainFilter.h"
#include "tests/DspTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
// Share of the remaining distance covered by one glide step of 16 samples with a time constant of
// 8 ms: 8 ms is 384 samples, so this is 1 - exp(-1/24), about 0.041.
const double glideCoef = 1.0 - std::exp(-16.0 / (rate * 0.008));

SidechainCurve highPassAt(double hz)
{
    SidechainCurve curve;
    curve.hpfHz = hz;
    return curve;
}

void feedNoise(SidechainFilter& filter, int samples, dsp_test::Noise& noise)
{
    for (int i = 0; i < samples; ++i)
    {
        filter.processA(noise.next());
        filter.processB(noise.next());
    }
}

bool sameStates(const SidechainChain& a, const SidechainChain& b)
{
    for (int i = 0; i < SidechainChain::maxSections; ++i)
        if (a.hpf[i].state.s1 != b.hpf[i].state.s1 || a.hpf[i].state.s2 != b.hpf[i].state.s2)
            return false;
    return true;
}

// Looks at sections from first up to but not including last, so 1, 4 skips the section that a
// slope change keeps.
bool hpfStatesAreZero(const SidechainChain& chain, int first, int last)
{
    for (int i = first; i < last; ++i)
        if (chain.hpf[i].state.s1 != 0.0 || chain.hpf[i].state.s2 != 0.0)
            return false;
    return true;
}

// Steady-state power gain in dB of lane A for a sine, measured after the filter has settled.
double laneGainDb(SidechainFilter& filter, double hz)
{
    double in = 0.0, out = 0.0;
    for (long i = 0; i < 48000; ++i)
    {
        const double x = dsp_test::sine(1.0, hz, rate, i);
        const double y = filter.processA(x);
        // The first half second lets the transient die away; the second half, 24000 samples, holds
        // whole cycles of the tones used here, such as 125 cycles at 250 Hz.
        if (i >= 24000)
        {
            in += x * x;
            out += y * y;
        }
    }
    return 10.0 * std::log10(out / in);
}

struct PreparedFilter : ::testing::Test
{
    SidechainFilter filter;
    dsp_test::Noise noise;

    void SetUp() override { filter.prepare(rate); }
};
} // namespace

TEST_F(PreparedFilter, HighPassAtItsMinimumPassesTheDetectorInputUnfiltered)
{
    for (int sections = 1; sections <= 4; ++sections)
    {
        filter.update(highPassAt(20.0), sections, sections);
        for (int i = 0; i < 1000; ++i)
        {
            const double x = noise.next();
            // Equality is exact because the samples must come through untouched, whatever the
            // section counts, not merely with a gain near 0 dB.
            ASSERT_EQ(filter.processA(x), x) << sections << " sections";
            ASSERT_EQ(filter.processB(x), x);
        }
    }
}

TEST_F(PreparedFilter, FiltersAtTheSettingsOfItsFirstUpdate)
{
    SidechainCurve curve;
    curve.hpfHz = 1000.0;
    curve.lpfHz = 4000.0;
    filter.update(curve, 4, 2);
    EXPECT_NEAR(laneGainDb(filter, 2000.0), 0.0, 0.1);
    // Four sections make an eighth-order high-pass, 48 dB per octave, so two octaves below 1000 Hz
    // the gain is about -96 dB.
    EXPECT_LT(laneGainDb(filter, 250.0), -90.0);
    // Fourth-order low-pass an octave up, with the bilinear transform's frequency warping.
    const double ratio = std::tan(twoPi / 2.0 * 8000.0 / rate) / std::tan(twoPi / 2.0 * 4000.0 / rate);
    // tan(30 degrees) / tan(15 degrees) is about 2.155, which gives roughly -26.7 dB; without the
    // warping a ratio of 2 would give -24.1 dB.
    EXPECT_NEAR(laneGainDb(filter, 8000.0), -10.0 * std::log10(1.0 + std::pow(ratio, 8)), 0.05);
}

TEST_F(PreparedFilter, BiasBellBoostsAroundItsFrequencyOnly)
{
    SidechainCurve curve;
    curve.bellHz = 500.0;
    curve.bellGainDb = 9.0;
    curve.bellQ = 2.0;
    filter.update(curve, 1, 1);
    EXPECT_NEAR(laneGainDb(filter, 500.0), 9.0, 0.05);
    EXPECT_NEAR(laneGainDb(filter, 10000.0), 0.0, 0.1);
}

TEST_F(PreparedFilter, SlopeChangeKeepsTheFirstSectionAndStartsAddedSectionsFromZero)
{
    filter.update(highPassAt(100.0), 1, 1);
    feedNoise(filter, 2000, noise);
    const BiquadState first = filter.chainA().hpf[0].state;
    ASSERT_NE(first.s1, 0.0);

    filter.update(highPassAt(100.0), 4, 1);
    EXPECT_EQ(filter.chainA().hpfSections, 4);
    EXPECT_EQ(filter.chainA().hpf[0].state.s1, first.s1);
    EXPECT_EQ(filter.chainA().hpf[0].state.s2, first.s2);
    EXPECT_TRUE(hpfStatesAreZero(filter.chainA(), 1, 4));
    EXPECT_TRUE(hpfStatesAreZero(filter.chainB(), 1, 4));
    EXPECT_NE(filter.chainB().hpf[0].state.s1, 0.0);
}

TEST_F(PreparedFilter, FrequencyChangeGlidesInLogFrequencyWithoutClearingStates)
{
    filter.update(highPassAt(100.0), 2, 1);
    feedNoise(filter, 2000, noise);
    filter.update(highPassAt(1000.0), 2, 1);
    EXPECT_EQ(filter.currentValues().hpfHz, 100.0) << "a later update glides instead of jumping";

    int frames = 0;
    int framesToOneOverE = 0;
    const double startDistance = std::log2(1000.0 / 100.0);
    while (filter.currentValues().hpfHz != 1000.0 && frames < 1000)
    {
        feedNoise(filter, 16, noise);
        const SidechainChain before = filter.chainA();
        const double previousHz = filter.currentValues().hpfHz;
        filter.glide(glideCoef);
        ++frames;
        // A glide step may change coefficients but not states: no sample is processed between the
        // copy and this check.
        ASSERT_TRUE(sameStates(before, filter.chainA())) << "frame " << frames;
        ASSERT_GT(filter.currentValues().hpfHz, previousHz);
        if (framesToOneOverE == 0 &&
            std::log2(1000.0 / filter.currentValues().hpfHz) < startDistance / std::exp(1.0))
            framesToOneOverE = frames;
    }
    EXPECT_EQ(filter.currentValues().hpfHz, 1000.0);
    EXPECT_EQ(filter.chainA().lastHpfHz, 1000.0);
    // 8 ms at 16 samples per frame is 24 frames.
    EXPECT_NEAR(framesToOneOverE, 24, 1);
}

TEST_F(PreparedFilter, JumpOfMoreThanAnOctaveAfterARestartClearsTheHighPassStates)
{
    filter.update(highPassAt(100.0), 4, 1);
    feedNoise(filter, 2000, noise);

    filter.restartFromCurrent();
    EXPECT_EQ(filter.targetValues().hpfHz, 100.0);
    // Refills the states after the restart, so that the zeros checked below can only come from the
    // update.
    feedNoise(filter, 100, noise);
    ASSERT_FALSE(hpfStatesAreZero(filter.chainA(), 0, 4));
    filter.update(highPassAt(1000.0), 4, 1);
    EXPECT_EQ(filter.currentValues().hpfHz, 1000.0) << "the first update after a restart jumps";
    EXPECT_TRUE(hpfStatesAreZero(filter.chainA(), 0, 4));
    EXPECT_TRUE(hpfStatesAreZero(filter.chainB(), 0, 4));
}

TEST_F(PreparedFilter, JumpOfLessThanAnOctaveKeepsTheStates)
{
    filter.update(highPassAt(100.0), 4, 1);
    feedNoise(filter, 2000, noise);
    const SidechainChain before = filter.chainA();
    filter.restartFromCurrent();
    // 100 to 150 Hz is log2(1.5), about 0.58 octaves, whereas the jump to 1000 Hz in the previous
    // test is 3.3.
    filter.update(highPassAt(150.0), 4, 1);
    EXPECT_EQ(filter.currentValues().hpfHz, 150.0);
    EXPECT_TRUE(sameStates(before, filter.chainA()));
}

TEST_F(PreparedFilter, GlideEndsExactlyOnEveryTarget)
{
    filter.update(SidechainCurve{}, 1, 1);
    SidechainCurve target;
    target.hpfHz = 35.0;
    target.lpfHz = 9000.0;
    target.bellHz = 3000.0;
    target.bellGainDb = -12.0;
    target.bellQ = 4.0;
    filter.update(target, 1, 1);
    // 400 steps are about 16.7 time constants. A pure exponential would still be a tiny fraction
    // away, so the exact comparisons below need the glide to land on its target.
    for (int frame = 0; frame < 400; ++frame)
        filter.glide(glideCoef);
    const SidechainCurve& now = filter.currentValues();
    EXPECT_EQ(now.hpfHz, target.hpfHz);
    EXPECT_EQ(now.lpfHz, target.lpfHz);
    EXPECT_EQ(now.bellHz, target.bellHz);
    EXPECT_EQ(now.bellGainDb, target.bellGainDb);
    EXPECT_EQ(now.bellQ, target.bellQ);
    EXPECT_TRUE(filter.chainA().hpfOn && filter.chainA().lpfOn && filter.chainA().bellOn);
}

/*
 * Checks the automatic make-up gain against closed-form expectations, by feeding it an input and a
 * quieter, louder or equal output and reading back the gain it computes. A sub-block always goes
 * through the same order: measure the input, measure the output, compute the target gains, then
 * apply or skip them. A gain therefore has two values, the target of the latest computation and
 * the applied one, which catches up on apply. The tests cover settling times, silence, play start,
 * toggling, lane linking, ramps and non-finite samples. The last two compare different measuring
 * routes bit for bit.
 */
#include "engine/AutoGain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int subBlock = 16;
// About 6.02 dB, the loss of exactly half the amplitude or a quarter of the power.
const double sixDb = 20.0 * std::log10(2.0);

double toDb(double gain)
{
    return 20.0 * std::log10(gain);
}

// Runs the auto gain the way the engine does, around a "dynamic EQ" that only scales each lane by a
// fixed loss. The input is white noise.
class AutoGainRig
{
public:
    explicit AutoGainRig(bool stereoInput = true)
        : stereo(stereoInput)
    {
        autoGain.prepare(sampleRate);
        autoGain.resetAll();
    }

    // captureToggle() runs on a real change alone, before the next computation sees the new
    // setting, so repeating the current value starts no new blend.
    void setAutoGain(bool on)
    {
        if (on != settings.autoGainOn)
            autoGain.captureToggle();
        settings.autoGainOn = on;
    }

    void run(double seconds)
    {
        // Rounded, because a product such as 0.35 × 48000 can land just below its whole number and
        // lose a sample. 0.01 s gives 480 samples, or 30 full sub-blocks; a length that is no
        // multiple of 16 ends in a shorter one.
        const long total = std::lround(seconds * sampleRate);
        for (long done = 0; done < total; done += subBlock)
            step(static_cast<int>(std::min<long>(subBlock, total - done)));
    }

    // Measures one sub-block and computes its gains; returns the lanes' output before make-up.
    void measureAndCompute(int numSamples)
    {
        // The lanes draw alternate noise values, so they differ sample by sample but have equal
        // power on average. numSamples must not exceed 16, the size of the buffers.
        for (int i = 0; i < numSamples; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                in[ch][i] = static_cast<float>(level * nextNoise());
                // A positive loss makes the output quieter: 6 dB multiplies by about 0.501, while
                // -6 dB makes it about twice as loud.
                out[ch][i] = static_cast<float>(in[ch][i] * std::pow(10.0, -lossDb[ch] / 20.0));
            }
        autoGain.measureInput(in[0], in[1], numSamples, stereo);
        autoGain.measureOutput(out[0], out[1], numSamples, stereo);
        autoGain.computeGains(settings, stereo, numSamples);
    }

    // Applies the make-up to the output in place, so afterwards the buffers no longer hold the
    // bare loss; tests that need that call measureAndCompute() alone.
    void step(int numSamples)
    {
        measureAndCompute(numSamples);
        autoGain.apply(out[0], out[1], numSamples, stereo);
    }

    // These read the target gains, which are up to date even when nothing has been applied.
    double makeUpDbA() const { return toDb(autoGain.targetGainA()); }
    double makeUpDbB() const { return toDb(autoGain.targetGainB()); }

    AutoGain autoGain;
    EngineSettings settings;
    bool stereo;
    double lossDb[2] = {0.0, 0.0};
    double level = 0.1;
    // Must not be zero, since the generator would then stay at zero. The fixed seed makes the runs
    // repeatable.
    std::uint32_t noiseState = 0x12345678u;
    float in[2][subBlock] = {}, out[2][subBlock] = {};

private:
    // A 32-bit xorshift step. Dividing by 2^32 and scaling by 2 maps the state to values between
    // -1 and 1.
    double nextNoise()
    {
        noiseState ^= noiseState << 13;
        noiseState ^= noiseState >> 17;
        noiseState ^= noiseState << 5;
        return noiseState * (2.0 / 4294967296.0) - 1.0;
    }
};

// Both figures are in dB; they differ where the make-up is limited to 0 at the bottom or 24 at the
// top.
struct LossCase
{
    double lossDb;
    double expectedMakeUpDb;
};

class AutoGainSteadyLoss : public ::testing::TestWithParam<LossCase>
{
};

TEST_P(AutoGainSteadyLoss, MakeUpConvergesToTheLossWithinItsRange)
{
    AutoGainRig rig;
    rig.setAutoGain(true);
    rig.lossDb[0] = rig.lossDb[1] = GetParam().lossDb;
    // Five seconds are more than eight of the slowest time constants modelled below, so what
    // remains of the settling is far below the 0.1 dB tolerance.
    rig.run(5.0);
    EXPECT_NEAR(rig.makeUpDbA(), GetParam().expectedMakeUpDb, 0.1);
    EXPECT_NEAR(rig.makeUpDbB(), GetParam().expectedMakeUpDb, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Losses, AutoGainSteadyLoss,
                         ::testing::Values(LossCase{0.0, 0.0}, LossCase{6.0, 6.0}, LossCase{12.5, 12.5},
                                           // Louder output is never turned down.
                                           LossCase{-6.0, 0.0},
                                           // At most 24 dB of make-up.
                                           LossCase{30.0, 24.0}));

// Continuous model of the documented behaviour: the output power settles with 0.3 s towards its new
// value, and the make-up follows the power ratio with 0.35 s when rising and 0.6 s when falling.
double modelledMakeUp(double startValue, double startOutPower, double endOutPower, double seconds)
{
    double value = startValue;
    // A step of 10 µs is far shorter than a 16-sample sub-block (333 µs), so the model's own
    // stepping error stays small.
    const double dt = 1e-5;
    for (double t = 0.0; t < seconds; t += dt)
    {
        // Powers are relative to the input, which counts as 1. Going from 1 to 0.25, the power
        // after 0.3 s is 0.25 + 0.75 / e = 0.526, which calls for 2.8 dB.
        const double outPower = endOutPower + (startOutPower - endOutPower) * std::exp(-t / 0.3);
        const double target = std::max(0.0, -10.0 * std::log10(outPower));
        // Chosen anew at each step, since the target itself moves while the make-up follows it.
        const double tau = target > value ? 0.35 : 0.6;
        value = target + (value - target) * std::exp(-dt / tau);
    }
    return value;
}

// The make-up must lie strictly between the two bounds.
struct WeightingCase
{
    double removedHz;
    double minMakeUpDb;
    double maxMakeUpDb;
};

class AutoGainWeighting : public ::testing::TestWithParam<WeightingCase>
{
};

// Two equal tones, 1 kHz and another one that the EQ removes completely. Unweighted that would always
// be a 3 dB loss; K-weighting nearly ignores 20 Hz and counts 10 kHz about 3.3 dB above 1 kHz.
TEST_P(AutoGainWeighting, LossIsMeasuredKWeighted)
{
    const WeightingCase c = GetParam();
    AutoGain autoGain;
    autoGain.prepare(sampleRate);
    autoGain.resetAll();
    EngineSettings settings;
    settings.autoGainOn = true;
    // Called before the first computation, like the rig does when it switches the auto gain on.
    autoGain.captureToggle();

    const double twoPi = 6.283185307179586;
    float in[subBlock], out[subBlock];
    long n = 0;
    // 15000 sub-blocks, or 5 s. The sample index n runs on across them, because restarting the
    // tones each time would add clicks whose spectrum spoils the measurement.
    for (int block = 0; block < 5 * 48000 / subBlock; ++block)
    {
        for (int i = 0; i < subBlock; ++i, ++n)
        {
            const double t = n / sampleRate;
            const double kept = 0.1 * std::sin(twoPi * 1000.0 * t);
            in[i] = static_cast<float>(kept + 0.1 * std::sin(twoPi * c.removedHz * t));
            out[i] = static_cast<float>(kept);
        }
        // Mono: the second lane is null and the stereo flag is false in all three calls.
        autoGain.measureInput(in, nullptr, subBlock, false);
        autoGain.measureOutput(out, nullptr, subBlock, false);
        autoGain.computeGains(settings, false, subBlock);
    }
    const double makeUp = toDb(autoGain.targetGainA());
    EXPECT_GT(makeUp, c.minMakeUpDb);
    EXPECT_LT(makeUp, c.maxMakeUpDb);
}

// With 10 kHz counting 3.3 dB more, its power is 2.14 times that of the 1 kHz tone, and removing
// it loses 10 log10(3.14) = 5.0 dB. For 20 Hz, staying below 0.5 dB means the tone may count for
// at most about 12 % of the 1 kHz power.
INSTANTIATE_TEST_SUITE_P(Tones, AutoGainWeighting,
                         ::testing::Values(WeightingCase{20.0, 0.05, 0.5}, WeightingCase{10000.0, 4.5, 5.5}));

TEST(AutoGain, FollowsALossStepThroughTheDocumentedTimeConstants)
{
    AutoGainRig rig;
    rig.setAutoGain(true);
    // Lets the measurement settle with no loss, so the step below starts from a make-up of 0 as
    // the model assumes.
    rig.run(2.0);
    ASSERT_NEAR(rig.makeUpDbA(), 0.0, 1e-9);

    rig.lossDb[0] = rig.lossDb[1] = sixDb;
    double elapsed = 0.0;
    // Checkpoints count from the loss step; the loop runs just the time since the previous one.
    for (double checkpoint : {0.05, 0.2, 0.35, 0.7, 1.5, 4.0})
    {
        rig.run(checkpoint - elapsed);
        elapsed = checkpoint;
        EXPECT_NEAR(rig.makeUpDbA(), modelledMakeUp(0.0, 1.0, 0.25, checkpoint), 0.1) << checkpoint;
    }

    // The fall starts from the gain really reached, so a small remainder of the rise does not
    // count as an error.
    const double settled = rig.makeUpDbA();
    rig.lossDb[0] = rig.lossDb[1] = 0.0;
    elapsed = 0.0;
    for (double checkpoint : {0.05, 0.3, 0.6, 1.2, 3.0, 6.0})
    {
        rig.run(checkpoint - elapsed);
        elapsed = checkpoint;
        // The output power now returns from a quarter to the full input power, and the make-up
        // follows with the slower 0.6 s.
        EXPECT_NEAR(rig.makeUpDbA(), modelledMakeUp(settled, 0.25, 1.0, checkpoint), 0.1) << checkpoint;
    }
    EXPECT_LT(rig.makeUpDbA(), 0.05);
}

TEST(AutoGain, SilenceWithdrawsTheMakeUpAndRestoresItsPreviousAmount)
{
    AutoGainRig rig;
    rig.setAutoGain(true);
    rig.lossDb[0] = rig.lossDb[1] = sixDb;
    rig.run(4.0);
    const double before = rig.makeUpDbA();
    ASSERT_NEAR(before, sixDb, 0.05);

    rig.level = 0.0;
    rig.run(0.01);
    // The make-up in dB fades with a time constant of 10 ms: from 6.02 to about 2.2 dB after one
    // of them, and to practically nothing after another 0.1 s.
    EXPECT_NEAR(rig.makeUpDbA(), before * std::exp(-1.0), 0.1);
    rig.run(0.1);
    EXPECT_NEAR(rig.makeUpDbA(), 0.0, 0.01);

    // The silence count grows by exactly the silent samples once the filters' tails have died away.
    const double counted = rig.autoGain.agSilenceSamples();
    EXPECT_GT(counted, 0.0);
    rig.step(subBlock);
    // An exact comparison works because the count is a whole number of samples held in a double:
    // one more sub-block adds 16.
    EXPECT_EQ(rig.autoGain.agSilenceSamples(), counted + subBlock);

    rig.level = 0.1;
    rig.run(0.01);
    EXPECT_EQ(rig.autoGain.agSilenceSamples(), 0.0);
    // The return is just as quick, about 3.8 dB after 10 ms. Measuring the loss afresh with 0.35 s
    // would give under half of it even after 0.21 s, so the earlier amount must have been kept
    // through the silence.
    EXPECT_NEAR(rig.makeUpDbA(), before * (1.0 - std::exp(-1.0)), 0.1);
    rig.run(0.2);
    EXPECT_NEAR(rig.makeUpDbA(), before, 0.05);
}

TEST(AutoGain, PlayStartRestartsTheMakeUpFromZero)
{
    AutoGainRig rig;
    rig.setAutoGain(true);
    rig.lossDb[0] = rig.lossDb[1] = sixDb;
    rig.run(4.0);
    const double targetBefore = rig.autoGain.targetGainA();
    ASSERT_NEAR(toDb(targetBefore), sixDb, 0.05);

    rig.autoGain.resetForPlayStart();
    // The gains themselves follow from the next computation.
    EXPECT_EQ(rig.autoGain.targetGainA(), targetBefore);
    // The reset leaves the applied gain alone as well, so both values still hold the old gain at
    // this point.
    EXPECT_EQ(rig.autoGain.appliedGainA(), targetBefore);

    rig.step(subBlock);
    // One sub-block is 16 / 16800 of the 0.35 s time constant, so it raises the make-up by about
    // 0.006 dB.
    EXPECT_LT(rig.makeUpDbA(), 0.01);
    // The sub-block already run is subtracted, which brings the total to exactly one time
    // constant. Reaching 1 - 1/e of the loss by then means the loss is known at once, without the
    // 0.3 s settling seen after a loss step.
    rig.run(0.35 - subBlock / sampleRate);
    EXPECT_NEAR(rig.makeUpDbA(), sixDb * (1.0 - std::exp(-1.0)), 0.1);
    rig.run(3.0);
    EXPECT_NEAR(rig.makeUpDbA(), sixDb, 0.05);
}

// The three gains are those at the switch, after one time constant of 25 ms and after ten.
struct ToggleCase
{
    bool switchOn;
    double gainAtSwitchDb;
    double gainAfter25MsDb;
    double gainAfter250MsDb;
};

class AutoGainToggle : public ::testing::TestWithParam<ToggleCase>
{
};

TEST_P(AutoGainToggle, SwitchingBlendsOverTwentyFiveMilliseconds)
{
    const ToggleCase c = GetParam();
    AutoGainRig rig;
    rig.lossDb[0] = rig.lossDb[1] = sixDb;
    // Runs in the opposite setting first. In the switch-on case the auto gain is off for these 4
    // s, and the quick rise afterwards shows that it goes on measuring meanwhile.
    rig.setAutoGain(!c.switchOn);
    rig.run(4.0);

    rig.setAutoGain(c.switchOn);
    // Switching computes nothing yet, so the target is still the one from the old setting.
    EXPECT_NEAR(rig.makeUpDbA(), c.gainAtSwitchDb, 0.05);
    rig.run(0.025);
    EXPECT_NEAR(rig.makeUpDbA(), c.gainAfter25MsDb, 0.1);
    rig.run(0.225);
    EXPECT_NEAR(rig.makeUpDbA(), c.gainAfter250MsDb, 0.05);
}

// On rises from 0 through about 3.8 to 6.02 dB; off falls from 6.02 through about 2.2 to 0 dB.
INSTANTIATE_TEST_SUITE_P(Directions, AutoGainToggle,
                         ::testing::Values(ToggleCase{true, 0.0, sixDb*(1.0 - std::exp(-1.0)), sixDb},
                                           ToggleCase{false, sixDb, sixDb* std::exp(-1.0), 0.0}));

class AutoGainLink : public ::testing::TestWithParam<double>
{
};

TEST_P(AutoGainLink, LaneDifferenceFollowsTheUnlinkedShare)
{
    const double link = GetParam();
    AutoGainRig rig;
    rig.settings.linkAmount = link;
    rig.setAutoGain(true);
    // The right lane keeps its default loss of 0, so any make-up it gets comes from the link.
    rig.lossDb[0] = sixDb;
    rig.run(5.0);

    // Equal input powers, the left one down to a quarter: the shared loss is 10 log10(2 / 1.25).
    const double shared = 10.0 * std::log10(2.0 / 1.25);
    // From 0.999 upwards the lanes count as fully linked.
    const double unlinked = link >= 0.999 ? 0.0 : 1.0 - link;
    // At a link of 0.5 the lanes differ by 3.01 dB and lane B gets half the shared 2.04 dB, 1.02
    // dB, which leaves lane A at 4.03 dB.
    EXPECT_NEAR(rig.makeUpDbA() - rig.makeUpDbB(), unlinked * sixDb, 0.1);
    EXPECT_NEAR(rig.makeUpDbB(), (1.0 - unlinked) * shared, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Links, AutoGainLink, ::testing::Values(0.0, 0.5, 0.9, 0.999, 1.0));

TEST(AutoGain, MonoInputMakesUpLaneAOnly)
{
    AutoGainRig rig(false);
    rig.setAutoGain(true);
    rig.lossDb[0] = sixDb;
    rig.run(5.0);
    EXPECT_NEAR(rig.makeUpDbA(), sixDb, 0.1);

    // Feeding ones makes the samples after apply() equal to the gain itself.
    float ones[2][subBlock];
    std::fill(&ones[0][0], &ones[0][0] + 2 * subBlock, 1.0f);
    rig.autoGain.apply(ones[0], ones[1], subBlock, false);
    // The last sample is read because a rising gain reaches its target there.
    EXPECT_NEAR(toDb(ones[0][subBlock - 1]), sixDb, 0.1);
    // The second buffer is passed in but must stay bit-identical, as the mono flag excludes it.
    for (float x : ones[1])
        EXPECT_EQ(x, 1.0f);
}

TEST(AutoGain, RisesAsARampAndFallsAtOnce)
{
    AutoGainRig rig;
    rig.lossDb[0] = rig.lossDb[1] = sixDb;
    rig.setAutoGain(true);
    rig.run(0.01);

    // The make-up is still blending in, so each computation rises.
    float ones[subBlock];
    std::fill(ones, ones + subBlock, 1.0f);
    const double from = rig.autoGain.appliedGainA();
    // Computes without applying, so the target moves ahead of the applied gain and the ramp
    // between them can be observed.
    rig.measureAndCompute(subBlock);
    const double to = rig.autoGain.targetGainA();
    // The ramp belongs to rising gains; if this failed, the loop below would be checking the wrong
    // case.
    ASSERT_GT(to, from);
    rig.autoGain.apply(ones, nullptr, subBlock, false);
    // The first sample is already one sixteenth of the way up, and the last lands on the target,
    // so the next ramp continues without a step.
    for (int k = 0; k < subBlock; ++k)
        EXPECT_NEAR(ones[k], from + (k + 1) * (to - from) / subBlock, 1e-6) << k;
    EXPECT_EQ(rig.autoGain.appliedGainA(), to);

    rig.setAutoGain(false);
    rig.run(0.01);
    std::fill(ones, ones + subBlock, 1.0f);
    rig.measureAndCompute(subBlock);
    const double lowered = rig.autoGain.targetGainA();
    ASSERT_LT(lowered, rig.autoGain.appliedGainA());
    rig.autoGain.apply(ones, nullptr, subBlock, false);
    // A falling gain holds its new value from the first sample on, with no ramp.
    for (float x : ones)
        EXPECT_FLOAT_EQ(x, static_cast<float>(lowered));
}

TEST(AutoGain, SkippedApplyLeavesAudioButAdvancesTheGains)
{
    AutoGainRig rig;
    rig.lossDb[0] = rig.lossDb[1] = sixDb;
    rig.setAutoGain(true);
    rig.run(1.0);
    // Leaves a freshly computed target that has not been applied, which is what skipApply() has to
    // take over.
    rig.measureAndCompute(subBlock);
    const float before[2] = {rig.out[0][0], rig.out[1][0]};
    rig.autoGain.skipApply();
    EXPECT_EQ(rig.out[0][0], before[0]);
    EXPECT_EQ(rig.out[1][0], before[1]);
    // A linear gain of 1.5 is about 3.5 dB, so the equality below is not just two gains resting at
    // 1.
    EXPECT_GT(rig.autoGain.appliedGainA(), 1.5);
    EXPECT_EQ(rig.autoGain.appliedGainA(), rig.autoGain.targetGainA());
    EXPECT_EQ(rig.autoGain.appliedGainB(), rig.autoGain.targetGainB());
}

TEST(AutoGain, NonFiniteSampleLeavesTheMakeUpIntact)
{
    AutoGainRig rig;
    rig.lossDb[0] = rig.lossDb[1] = sixDb;
    rig.setAutoGain(true);
    rig.run(3.0);

    float spike[subBlock] = {};
    spike[3] = std::numeric_limits<float>::infinity();
    // The infinite sample reaches both measurements. In a recursive filter or a running average it
    // would otherwise persist as infinity or NaN.
    rig.autoGain.measureInput(spike, spike, subBlock, true);
    rig.autoGain.measureOutput(spike, spike, subBlock, true);
    rig.autoGain.computeGains(rig.settings, rig.stereo, subBlock);
    // A single sub-block is too short to move a settled make-up noticeably, so it must still be
    // near 6.02 dB.
    EXPECT_NEAR(rig.makeUpDbA(), sixDb, 0.1);
    EXPECT_NEAR(rig.makeUpDbB(), sixDb, 0.1);

    // The measurement keeps working afterwards: a changed loss is followed.
    rig.lossDb[0] = rig.lossDb[1] = 2.0 * sixDb;
    rig.run(5.0);
    EXPECT_NEAR(rig.makeUpDbA(), 2.0 * sixDb, 0.05);
    EXPECT_NEAR(rig.makeUpDbB(), 2.0 * sixDb, 0.05);
}
} // namespace

// Lanes A and B are measured side by side; unlinked, each must come out with the very bits that it has
// when measured alone as a mono lane A. Sub-blocks of uneven lengths split the frames as hosts do.
TEST(AutoGain, StereoLanesMeasureExactlyAsAMonoLaneDoes)
{
    EngineSettings settings;
    // With no link, a lane's gain depends on its own loss alone, which makes the comparison with
    // separate mono instances possible.
    settings.linkAmount = 0.0;
    AutoGain stereo, left, right;
    for (AutoGain* autoGain : {&stereo, &left, &right})
    {
        autoGain->prepare(sampleRate);
        autoGain->resetAll();
        autoGain->captureToggle();
    }
    settings.autoGainOn = true;

    std::uint32_t noise = 0x2468aceu;
    const auto nextNoise = [&noise]
    {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        return noise * (2.0 / 4294967296.0) - 1.0;
    };
    const double laneGain[2] = {0.5, 0.25}; // 6 and 12 dB lost
    // The lengths fill 16-sample frames: 16, 5 + 11, 3 + 13 and 16, or 64 samples per round of
    // six.
    const int lengths[] = {16, 5, 11, 3, 13, 16};
    float in[2][subBlock], out[2][subBlock];
    for (int block = 0; block < 2000; ++block)
    {
        const int n = lengths[block % std::size(lengths)];
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                // The right lane is twice as loud and loses twice the dB, so mixing up the lanes
                // would change the result.
                in[ch][i] = static_cast<float>(0.2 * nextNoise() * (ch + 1));
                out[ch][i] = static_cast<float>(in[ch][i] * laneGain[ch]);
            }
        stereo.measureInput(in[0], in[1], n, true);
        left.measureInput(in[0], nullptr, n, false);
        // The right channel goes in as lane A of its own instance, hence the comparison of stereo
        // lane B with its lane A below.
        right.measureInput(in[1], nullptr, n, false);
        stereo.measureOutput(out[0], out[1], n, true);
        left.measureOutput(out[0], nullptr, n, false);
        right.measureOutput(out[1], nullptr, n, false);
        stereo.computeGains(settings, true, n);
        left.computeGains(settings, false, n);
        right.computeGains(settings, false, n);
        // Compared exactly, and with ASSERT so that the run ends at the first block that differs.
        ASSERT_EQ(stereo.targetGainA(), left.targetGainA()) << "block " << block;
        ASSERT_EQ(stereo.targetGainB(), right.targetGainA()) << "block " << block;
    }
    // The 2000 blocks come to 21333 samples, about 0.44 s, so the wider tolerance checks the size
    // of the make-up and guards against two equally wrong results.
    EXPECT_NEAR(toDb(left.targetGainA()), sixDb, 0.5);
    EXPECT_NEAR(toDb(right.targetGainA()), 2.0 * sixDb, 0.5);
}

// An output that the dynamic EQ left alone may be taken from the input's measurement; the make-up must
// keep the bits of measuring it, from the start, after a stretch of changed output has put the output's
// filters out of step with the input's, and on through its ring-down.
TEST(AutoGain, UnchangedOutputGivesTheBitsOfMeasuringIt)
{
    for (const bool stereo : {true, false})
    {
        EngineSettings settings;
        settings.autoGainOn = true;
        // Both instances get the same signal; the first always measures its output, the second
        // takes the shortcut wherever the output equals the input.
        AutoGain measured, takenOn;
        for (AutoGain* autoGain : {&measured, &takenOn})
        {
            autoGain->prepare(sampleRate);
            autoGain->resetAll();
            autoGain->captureToggle();
        }
        std::uint32_t noise = 0x13579bdu;
        const int lengths[] = {16, 5, 11, 3, 13, 16};
        float in[2][subBlock], out[2][subBlock];
        for (int block = 0; block < 6000; ++block)
        {
            // The changed stretch of 3000 blocks lasts 32000 samples, about 0.67 s, with unchanged
            // output before and after it.
            const bool changed = block >= 1000 && block < 4000;
            const int n = lengths[block % std::size(lengths)];
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    noise ^= noise << 13;
                    noise ^= noise >> 17;
                    noise ^= noise << 5;
                    in[ch][i] = static_cast<float>(0.2 * (noise * (2.0 / 4294967296.0) - 1.0));
                    out[ch][i] = changed ? in[ch][i] * (ch == 0 ? 0.5f : 0.25f) : in[ch][i];
                }
            for (AutoGain* autoGain : {&measured, &takenOn})
                autoGain->measureInput(in[0], in[1], n, stereo);
            measured.measureOutput(out[0], out[1], n, stereo);
            // The shortcut is valid only for an output identical to the input, so the changed
            // blocks must be measured in both instances.
            if (changed)
                takenOn.measureOutput(out[0], out[1], n, stereo);
            else
                takenOn.measureUnchangedOutput(out[0], out[1], n, stereo);
            for (AutoGain* autoGain : {&measured, &takenOn})
                autoGain->computeGains(settings, stereo, n);
            // Hardest just after block 4000: the samples are equal again, but the output filters
            // still carry the quieter past, so simply reusing the input's result would show up
            // here.
            ASSERT_EQ(takenOn.targetGainA(), measured.targetGainA())
                << "stereo " << stereo << " block " << block;
            ASSERT_EQ(takenOn.targetGainB(), measured.targetGainB())
                << "stereo " << stereo << " block " << block;
            // Read at the last changed block, to make sure the stretch moved the gain and the
            // equality was not tested on an idle make-up.
            if (block == 3999)
                EXPECT_GT(toDb(measured.targetGainA()), 3.0) << "the changed stretch is made up";
        }
    }
}

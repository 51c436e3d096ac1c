/*
 * Sends test signals through the stage's encode step, an in-place edit of the two lanes and its
 * decode step, then compares the result with plain mid/side arithmetic on the input. The stage
 * keeps its matrix mix and lane bypasses from block to block, so the tests count blocks to reach a
 * chosen point of a ramp. Each encode is followed by a decode on the same buffers and scratch. The
 * rig owns these for the tests that use it; the mono, sidechain and block-length tests drive the
 * stage directly.
 */
#include "engine/MidSideStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;
// Spans exactly 30 blocks of 64, so a ramp that starts on a block's first sample also ends on a
// block boundary. The block counts in the tests rely on this division leaving no remainder.
constexpr int rampSamples = 1920; // 40 ms at 48 kHz

// Drives the stage around a stand-in for the engine that edits the encoded lanes in place.
class MidSideRig
{
public:
    using Engine = std::function<void(float* laneA, float* laneB, int numSamples)>;

    // The scratch holds 128 samples per lane, two normal blocks, so a block of 256 is too long for
    // it. The vectors keep this size, since the scratch stores raw pointers into them and a
    // reallocation would leave those dangling.
    MidSideRig()
        : scratchA(2 * blockSize)
        , scratchB(2 * blockSize)
    {
        stage.prepare(sampleRate);
        scratch.channels[0] = scratchA.data();
        scratch.channels[1] = scratchB.data();
        scratch.capacity = 2 * blockSize;
    }

    // Processes one block of the noise source; keeps the input, the encoded lanes and the output.
    MidSideStage::LaneAmounts processBlock(float msBalance, bool deltaOn = false, int numSamples = blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            input[ch].resize(numSamples);
            output[ch].resize(numSamples);
            for (float& x : input[ch])
                x = nextNoise();
            output[ch] = input[ch];
        }
        float* main[2] = {output[0].data(), output[1].data()};
        const MidSideStage::LaneAmounts amounts =
            stage.preProcess(main, 2, nullptr, 0, numSamples, msBalance, deltaOn, scratch);
        // Taken between encode and engine, because main still points into output, which is
        // overwritten next.
        encoded[0] = output[0];
        encoded[1] = output[1];
        if (engine)
            engine(main[0], main[1], numSamples);
        stage.postProcess(main, numSamples, scratch);
        return amounts;
    }

    void run(int numBlocks, float msBalance, bool deltaOn = false)
    {
        for (int b = 0; b < numBlocks; ++b)
            processBlock(msBalance, deltaOn);
    }

    MidSideStage stage;
    Engine engine;
    std::vector<float> input[2], encoded[2], output[2];

private:
    // A xorshift generator, whose state must start nonzero because zero would repeat for good.
    // Scaling by 2^-32 and subtracting 0.5 gives samples from about -0.5 to 0.5. Each rig starts
    // from the same seed, so a failure repeats.
    float nextNoise()
    {
        noiseState ^= noiseState << 13;
        noiseState ^= noiseState >> 17;
        noiseState ^= noiseState << 5;
        return static_cast<float>(noiseState * (1.0 / 4294967296.0) - 0.5);
    }

    std::vector<float> scratchA, scratchB;
    MidSideStage::LaneScratch scratch;
    std::uint32_t noiseState = 0x9E3779B9u;
};

float mid(float left, float right)
{
    return 0.5f * (left + right);
}

// The sign is right minus left, so decoding is left = mid - side and right = mid + side. With left
// 0.2 and right 0.6, mid is 0.4 and side 0.2, which give back 0.2 and 0.6.
float side(float left, float right)
{
    return 0.5f * (right - left);
}

// ---- The matrix alone (the engine leaves the lanes as they are) ----

struct BalanceSchedule
{
    const char* name;
    std::vector<float> balancePerBlock;
};

class MidSideRoundTrip : public ::testing::TestWithParam<BalanceSchedule>
{
};

// With no engine set, a lane and its dry copy are the same, so neither the matrix ramp nor a
// lane's crossfade may show in the output. The largest error is gathered first so that one failure
// is reported instead of one per sample.
TEST_P(MidSideRoundTrip, EncodeAndDecodeCancel)
{
    MidSideRig rig;
    float worst = 0.0f;
    for (float balance : GetParam().balancePerBlock)
    {
        rig.processBlock(balance);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                worst = std::max(worst, std::abs(rig.output[ch][i] - rig.input[ch][i]));
    }
    EXPECT_LT(worst, 1e-6f);
}

std::vector<float> blocksOf(float balance, int count)
{
    return std::vector<float>(count, balance);
}

// Leaves the centre for a single block and returns, so the ramp is turned round long before it
// reaches full mix. The 40 blocks that follow, 2560 samples, outlast a full ramp.
std::vector<float> excursion()
{
    std::vector<float> schedule = blocksOf(50.0f, 4);
    schedule.push_back(49.0f);
    const std::vector<float> back = blocksOf(50.0f, 40);
    schedule.insert(schedule.end(), back.begin(), back.end());
    return schedule;
}

INSTANTIATE_TEST_SUITE_P(Schedules, MidSideRoundTrip,
                         ::testing::Values(BalanceSchedule{"mid", blocksOf(0.0f, 120)},
                                           BalanceSchedule{"quarter", blocksOf(25.0f, 120)},
                                           BalanceSchedule{"threeQuarters", blocksOf(75.0f, 120)},
                                           BalanceSchedule{"side", blocksOf(100.0f, 120)},
                                           BalanceSchedule{"oneBlockExcursion", excursion()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MidSideStage, CentreBalanceLeavesTheSignalUntouched)
{
    MidSideRig rig;
    for (int b = 0; b < 10; ++b)
    {
        const MidSideStage::LaneAmounts amounts = rig.processBlock(50.0f);
        EXPECT_FALSE(amounts.msActive);
        EXPECT_EQ(amounts.midAmount, 1.0);
        EXPECT_EQ(amounts.sideAmount, 1.0);
        EXPECT_EQ(rig.encoded[0], rig.input[0]);
        EXPECT_EQ(rig.output[1], rig.input[1]);
    }
}

TEST(MidSideStage, MatrixRampsInOverFortyMillisecondsToMidAndSide)
{
    MidSideRig rig;
    rig.processBlock(0.0f);
    const float step = 1.0f / rampSamples;
    EXPECT_NEAR(rig.stage.msMix(), blockSize * step, 1e-6f);
    // The first sample is encoded with one step of mix: b = step / 2.
    const float b = 0.5f * step;
    // At mix m the matrix uses b = m / 2, which gives plain left and right at m = 0 and mid and
    // side at m = 1. The first sample has m = 1/1920 rather than zero, because the mix steps
    // before it is applied.
    EXPECT_NEAR(rig.encoded[0][0], (1 - b) * rig.input[0][0] + b * rig.input[1][0], 1e-7f);
    EXPECT_NEAR(rig.encoded[1][0], (1 - b) * rig.input[1][0] - b * rig.input[0][0], 1e-7f);

    // The ramp ends with the 30th block and this run ends with the 31st, so all 64 samples
    // compared below are encoded at full mix.
    rig.run(rampSamples / blockSize, 0.0f);
    EXPECT_EQ(rig.stage.msMix(), 1.0f);
    for (int i = 0; i < blockSize; ++i)
    {
        EXPECT_NEAR(rig.encoded[0][i], mid(rig.input[0][i], rig.input[1][i]), 1e-7f);
        EXPECT_NEAR(rig.encoded[1][i], side(rig.input[0][i], rig.input[1][i]), 1e-7f);
    }

    // Back at the centre it ramps out at the same rate and then stops touching the signal.
    rig.processBlock(50.0f);
    EXPECT_NEAR(rig.stage.msMix(), 1.0f - blockSize * step, 1e-5f);
    rig.run(rampSamples / blockSize, 50.0f);
    EXPECT_EQ(rig.stage.msMix(), 0.0f);
    EXPECT_FALSE(rig.processBlock(50.0f).msActive);
}

struct AmountCase
{
    float balance;
    double midAmount;
    double sideAmount;
};

class MidSideAmounts : public ::testing::TestWithParam<AmountCase>
{
};

// The ramp takes 30 blocks; two more give a margin before the amounts are read, as they depend on
// the mix while it is still moving.
TEST_P(MidSideAmounts, LaneAmountsOnceTheMatrixIsFullyIn)
{
    const AmountCase c = GetParam();
    MidSideRig rig;
    rig.run(rampSamples / blockSize + 2, c.balance);
    const MidSideStage::LaneAmounts amounts = rig.processBlock(c.balance);
    EXPECT_NEAR(amounts.midAmount, c.midAmount, 1e-9);
    EXPECT_NEAR(amounts.sideAmount, c.sideAmount, 1e-9);
}

// Below 50 the side amount is balance / 50 and the mid stays at 1; above 50 the mid amount is (100
// - balance) / 50 and the side stays at 1. So 75 gives a mid of 25 / 50 = 0.5. Balances outside
// the range act as its nearest end: -20 like 0 and 140 like 100.
INSTANTIATE_TEST_SUITE_P(Balances, MidSideAmounts,
                         ::testing::Values(AmountCase{0.0f, 1.0, 0.0}, AmountCase{25.0f, 1.0, 0.5},
                                           AmountCase{50.0f, 1.0, 1.0}, AmountCase{75.0f, 0.5, 1.0},
                                           AmountCase{100.0f, 0.0, 1.0}, AmountCase{-20.0f, 1.0, 0.0},
                                           AmountCase{140.0f, 0.0, 1.0}));

TEST(MidSideStage, AmountsFadeInWithTheMatrix)
{
    MidSideRig rig;
    // The amounts follow the mix at the start of the block, which is still 0 here, so the side is
    // not reduced yet.
    EXPECT_EQ(rig.processBlock(0.0f).sideAmount, 1.0);
    // Half-way through the ramp the side keeps half of its reduction.
    rig.run(rampSamples / blockSize / 2 - 1, 0.0f);
    // Fifteen blocks have run, 1 + 14, so this one starts at sample 960 with a mix of 0.5. The
    // side's target is 0, and 1 - 0.5 * (1 - 0) gives 0.5; the mid's target is 1, so it does not
    // move.
    const MidSideStage::LaneAmounts amounts = rig.processBlock(0.0f);
    EXPECT_NEAR(amounts.sideAmount, 0.5, 1e-4);
    EXPECT_EQ(amounts.midAmount, 1.0);
}

// ---- Lanes that stay untouched ----

struct LaneCase
{
    const char* name;
    float balance;
    int keptLane; // the lane whose reduction is applied
    bool deltaOn;
};

class MidSideUntouchedLane : public ::testing::TestWithParam<LaneCase>
{
};

// Without delta the stand-in engine removes everything, so what comes out is the dry copy of the
// untouched lane as far as its crossfade has come. In delta mode the engine's output is what was
// removed (here: everything), and the untouched lane fades to silence instead.
TEST_P(MidSideUntouchedLane, CrossfadesOverFortyMilliseconds)
{
    const LaneCase c = GetParam();
    const int dryLane = 1 - c.keptLane;
    MidSideRig rig;
    // In delta mode the engine stays unset: lanes that pass unchanged stand for everything having
    // been removed.
    if (!c.deltaOn)
        rig.engine = [](float* a, float* b, int n)
        {
            std::fill(a, a + n, 0.0f);
            std::fill(b, b + n, 0.0f);
        };

    // Per sample index, how much of the untouched lane reaches the output.
    std::vector<std::pair<int, float>> fade;
    for (int block = 0; block < 3 * rampSamples / blockSize; ++block)
    {
        rig.processBlock(c.balance, c.deltaOn);
        for (int i = 0; i < blockSize; ++i)
        {
            const float l = rig.input[0][i], r = rig.input[1][i];
            const float dry = dryLane == 0 ? mid(l, r) : side(l, r);
            const float kept = dryLane == 0 ? side(l, r) : mid(l, r);
            // Decoded at full mix, a lone mid appears equally in both outputs, a lone side with
            // opposite signs.
            const float dryOut = dryLane == 0 ? mid(rig.output[0][i], rig.output[1][i])
                                              : side(rig.output[0][i], rig.output[1][i]);
            const float keptOut = dryLane == 0 ? side(rig.output[0][i], rig.output[1][i])
                                               : mid(rig.output[0][i], rig.output[1][i]);
            if (block * blockSize >= rampSamples + blockSize)
            {
                EXPECT_NEAR(keptOut, c.deltaOn ? kept : 0.0f, 1e-6f);
            }
            // Dividing by a dry sample near zero would magnify rounding errors, so small ones are
            // left out. The list therefore has gaps, and each entry carries its sample index.
            if (std::abs(dry) > 0.05f)
                fade.emplace_back(block * blockSize + i, dryOut / dry);
        }
    }

    // The fade starts with the first block that begins at full mix and runs linearly for 40 ms.
    const auto first =
        std::find_if(fade.begin(), fade.end(),
                     [&](const auto& f) { return std::abs(f.second - (c.deltaOn ? 1.0f : 0.0f)) > 1e-5f; });
    ASSERT_NE(first, fade.end());
    // Because of the gaps, the first entry that differs may lie a few samples into its block, so
    // it is rounded down to the block's start: 1923 / 64 * 64 is 1920 in integer arithmetic.
    const int fadeStart = first->first / blockSize * blockSize;
    EXPECT_GE(fadeStart, rampSamples);
    EXPECT_LE(fadeStart, rampSamples + blockSize);
    for (auto f = first; f != fade.end(); ++f)
    {
        // The + 1 is there because the first sample already takes one step: with a start at 1920,
        // sample 1920 expects 1/1920 and sample 3839 expects 1. The clamp holds 1 afterwards.
        const float bypass = std::clamp((f->first - fadeStart + 1) / float(rampSamples), 0.0f, 1.0f);
        EXPECT_NEAR(f->second, c.deltaOn ? 1.0f - bypass : bypass, 1e-4f) << f->first;
    }
    EXPECT_EQ(dryLane == 0 ? rig.stage.midBypass() : rig.stage.sideBypass(), 1.0f);
    EXPECT_EQ(dryLane == 0 ? rig.stage.sideBypass() : rig.stage.midBypass(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Lanes, MidSideUntouchedLane,
                         ::testing::Values(LaneCase{"midOnly", 0.0f, 0, false},
                                           LaneCase{"sideOnly", 100.0f, 1, false},
                                           LaneCase{"midOnlyDelta", 0.0f, 0, true},
                                           LaneCase{"sideOnlyDelta", 100.0f, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MidSideStage, UntouchedLaneIsTheDrySignalAndTheOtherIsProcessed)
{
    MidSideRig rig;
    rig.engine = [](float* a, float* b, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            a[i] *= 0.5f;
            b[i] *= 0.25f;
        }
    };
    rig.run(3 * rampSamples / blockSize, 0.0f);
    rig.processBlock(0.0f);
    for (int i = 0; i < blockSize; ++i)
    {
        const float l = rig.input[0][i], r = rig.input[1][i];
        // The mid carries the engine's 0.5 while the side comes through at full level; a trace of
        // the engine's 0.25 would mean that the dry copy has not fully taken over.
        EXPECT_NEAR(rig.output[0][i], 0.5f * mid(l, r) - side(l, r), 1e-6f);
        EXPECT_NEAR(rig.output[1][i], 0.5f * mid(l, r) + side(l, r), 1e-6f);
    }
}

TEST(MidSideStage, DeltaModeSilencesTheUntouchedLane)
{
    MidSideRig rig;
    // In delta mode the engine leaves what it removed: here half of each lane.
    rig.engine = [](float* a, float* b, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            a[i] *= 0.5f;
            b[i] *= 0.5f;
        }
    };
    rig.run(3 * rampSamples / blockSize, 0.0f, true);
    rig.processBlock(0.0f, true);
    for (int i = 0; i < blockSize; ++i)
    {
        const float removedFromMid = 0.5f * mid(rig.input[0][i], rig.input[1][i]);
        EXPECT_NEAR(rig.output[0][i], removedFromMid, 1e-6f);
        EXPECT_NEAR(rig.output[1][i], removedFromMid, 1e-6f);
    }
    EXPECT_EQ(rig.stage.sideBypass(), 1.0f);
}

TEST(MidSideStage, LeavingMidSideReturnsTheLaneBeforeTheMatrixFadesOut)
{
    MidSideRig rig;
    rig.run(3 * rampSamples / blockSize, 0.0f);
    ASSERT_EQ(rig.stage.sideBypass(), 1.0f);
    ASSERT_EQ(rig.stage.msMix(), 1.0f);

    // These 90 blocks leave room for two ramps of 30 one after the other, the lane's return and
    // the matrix's fade, with 30 to spare.
    rig.run(3 * rampSamples / blockSize, 50.0f);
    EXPECT_EQ(rig.stage.sideBypass(), 0.0f);
    EXPECT_EQ(rig.stage.msMix(), 0.0f);
    EXPECT_FALSE(rig.processBlock(50.0f).msActive);
    EXPECT_EQ(rig.output[0], rig.input[0]);
    EXPECT_EQ(rig.output[1], rig.input[1]);
}

// ---- Where mid/side does not engage ----

TEST(MidSideStage, MonoBusNeverEntersMidSide)
{
    MidSideStage stage;
    stage.prepare(sampleRate);
    std::vector<float> mono(blockSize, 0.25f), scratchA(blockSize), scratchB(blockSize);
    MidSideStage::LaneScratch scratch;
    scratch.channels[0] = scratchA.data();
    scratch.channels[1] = scratchB.data();
    scratch.capacity = blockSize;
    // The second channel is null, so touching it despite the channel count of 1 would crash. The
    // 100 blocks outlast three ramps, enough for one started by mistake to show.
    float* main[2] = {mono.data(), nullptr};
    for (int b = 0; b < 100; ++b)
    {
        const MidSideStage::LaneAmounts amounts =
            stage.preProcess(main, 1, nullptr, 0, blockSize, 0.0f, false, scratch);
        stage.postProcess(main, blockSize, scratch);
        EXPECT_FALSE(amounts.msActive);
        EXPECT_EQ(amounts.sideAmount, 1.0);
    }
    EXPECT_EQ(stage.msMix(), 0.0f);
    EXPECT_EQ(mono, std::vector<float>(blockSize, 0.25f));
}

TEST(MidSideStage, BlockLongerThanTheScratchRampsBackToLeftRight)
{
    MidSideRig rig;
    EXPECT_FALSE(rig.processBlock(0.0f, false, 4 * blockSize).msActive);
    rig.run(4, 0.0f);
    const float mixBefore = rig.stage.msMix();
    ASSERT_GT(mixBefore, 0.0f);

    // Still active, because the block begins with part of the matrix in and has to be decoded on
    // the way down. The mix falls although the balance still asks for mid.
    EXPECT_TRUE(rig.processBlock(0.0f, false, 4 * blockSize).msActive);
    EXPECT_LT(rig.stage.msMix(), mixBefore);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4 * blockSize; ++i)
            EXPECT_NEAR(rig.output[ch][i], rig.input[ch][i], 1e-6f);
}

class MidSideSidechain : public ::testing::TestWithParam<int>
{
};

// A stereo sidechain is rotated with the same ramp as the main lanes; a mono one has nothing to rotate.
TEST_P(MidSideSidechain, FollowsTheMainMatrix)
{
    const int numSidechainChannels = GetParam();
    MidSideStage stage;
    stage.prepare(sampleRate);
    std::vector<float> scratchA(blockSize), scratchB(blockSize);
    MidSideStage::LaneScratch scratch;
    scratch.channels[0] = scratchA.data();
    scratch.channels[1] = scratchB.data();
    scratch.capacity = blockSize;

    for (int b = 0; b < 40; ++b)
    {
        std::vector<float> main0(blockSize), main1(blockSize);
        // The channels differ, since equal ones would have a mid identical to the left channel and
        // hide a missing rotation there. The phase runs on across blocks.
        for (int i = 0; i < blockSize; ++i)
        {
            main0[i] = std::sin(0.01f * (b * blockSize + i));
            main1[i] = 0.3f * std::cos(0.07f * (b * blockSize + i));
        }
        // Copies of the main channels get the same arithmetic at the same mix, so a rotated
        // sidechain must equal the encoded main lanes exactly.
        std::vector<float> sc0 = main0, sc1 = main1;
        float* main[2] = {main0.data(), main1.data()};
        float* sidechain[2] = {sc0.data(), sc1.data()};
        const std::vector<float> sidechainBefore = sc0;
        stage.preProcess(main, 2, sidechain, numSidechainChannels, blockSize, 0.0f, false, scratch);
        if (numSidechainChannels == 2)
        {
            EXPECT_EQ(sc0, main0);
            EXPECT_EQ(sc1, main1);
        }
        else
            EXPECT_EQ(sc0, sidechainBefore);
        stage.postProcess(main, blockSize, scratch);
    }
}

INSTANTIATE_TEST_SUITE_P(ChannelCounts, MidSideSidechain, ::testing::Values(1, 2));
} // namespace

// Blocks in which the matrix holds take a shorter way; the output must be the bits of blocks that end
// anywhere, in and out of mid/side with a lane crossfading to its dry copy, and in delta mode.
TEST(MidSideStage, OutputIsTheSameWhereverTheBlocksEnd)
{
    struct Stretch
    {
        float msBalance;
        bool deltaOn;
        int samples;
    };
    // The stage's state carries over from one stretch to the next, so each change starts from
    // where the last one ended. Together they last 11 ramp lengths, 21120 samples.
    const Stretch stretches[] = {{0.0f, false, 3 * rampSamples},
                                 {25.0f, false, 2 * rampSamples},
                                 {50.0f, false, 2 * rampSamples},
                                 {100.0f, true, 3 * rampSamples},
                                 {100.0f, false, rampSamples}};
    int total = 0;
    for (const Stretch& stretch : stretches)
        total += stretch.samples;
    std::vector<float> input[2];
    std::uint32_t noise = 0x9E3779B9u;
    for (auto& channel : input)
        for (int i = 0; i < total; ++i)
        {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            channel.push_back(static_cast<float>(noise * (1.0 / 4294967296.0) - 0.5));
        }
    const auto render = [&](const std::vector<int>& blockLengths)
    {
        MidSideStage stage;
        stage.prepare(sampleRate);
        std::vector<float> scratchA(blockSize), scratchB(blockSize);
        const MidSideStage::LaneScratch scratch{{scratchA.data(), scratchB.data()}, blockSize};
        std::vector<float> out[2] = {input[0], input[1]};
        int start = 0;
        for (const Stretch& stretch : stretches)
            for (int done = 0, next = 0; done < stretch.samples; ++next)
            {
                // Blocks are cut at the end of a stretch so that balance and delta change at the
                // same sample in each render; otherwise the outputs could differ for that reason
                // alone. For 5760 samples, the lengths 7, 64, 1, 33 go round 54 times, then 7, 64
                // and 1 leave 18, and the 33 is cut to 18.
                const int n = std::min(blockLengths[next % blockLengths.size()], stretch.samples - done);
                float* main[2] = {out[0].data() + start, out[1].data() + start};
                stage.preProcess(main, 2, nullptr, 0, n, stretch.msBalance, stretch.deltaOn, scratch);
                for (int i = 0; i < n; ++i) // the engine's stand-in: both lanes processed
                {
                    main[0][i] *= 0.5f;
                    main[1][i] *= 0.8f;
                }
                stage.postProcess(main, n, scratch);
                done += n;
                start += n;
            }
        // Right is appended to left, so one comparison covers both; a reported index of 21120 or
        // more lies in the right channel.
        out[0].insert(out[0].end(), out[1].begin(), out[1].end());
        return out[0];
    };
    const std::vector<float> reference = render({1});
    ASSERT_FALSE(std::equal(input[0].begin(), input[0].end(), reference.begin())) << "the audio is changed";
    for (const std::vector<int>& lengths : {std::vector<int>{blockSize}, std::vector<int>{7, 64, 1, 33}})
    {
        const std::vector<float> out = render(lengths);
        const auto diff = std::mismatch(out.begin(), out.end(), reference.begin());
        EXPECT_TRUE(diff.first == out.end())
            << "blocks of " << lengths.size() << " lengths, first difference at "
            << (diff.first - out.begin());
    }
}

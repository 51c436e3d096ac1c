/*
 * Runs the display animation tick by tick against a real processor and checks how its levels,
 * reductions and readouts move, in many places down to exact float values. Audio goes through the
 * processor into the feed, a tick advances a hand-driven clock and lets the animation take in what
 * is waiting, and the tests then read the animation's own fields. The fixture's tests call
 * prepare() first, as it sets the rate and makes the feed live. The last test needs no audio: it
 * gives the animation refresh times and counts repaints.
 */
#include "display/DisplayAnimation.h"
#include "state/ParameterIds.h"
#include "tests/TestSupport.h"
#include "tests/host/AllocationCounter.h"

#include <cmath>
#include <memory>

using namespace testing_support;

namespace
{
constexpr int tickSamples = 1600;

// A processor with a live feed and the timer's animation on its consumer side, ticked by hand on a
// clock of exact 33 ms steps.
struct AnimationFixture : ::testing::Test
{
    // The order of these members matters: feed refers into the processor's engine and the
    // animation is built on feed, so the processor must be constructed first and, since members
    // are destroyed in reverse, go last.
    std::unique_ptr<VorlexAudioProcessor> processor = std::make_unique<VorlexAudioProcessor>();
    DisplayFeed::Consumer& feed = processor->engine().displayFeed().consumer();
    std::unique_ptr<DisplayAnimation> animation = std::make_unique<DisplayAnimation>(feed);
    DisplayAnimation::TickInput input;
    double rate = 48000.0;

    void prepare(double sampleRate = 48000.0)
    {
        rate = sampleRate;
        processor->setNonRealtime(true);
        processor->prepareToPlay(rate, 512);
        feed.setDisplayLive(true);
    }

    void tick()
    {
        input.nowMs += 33.0;
        animation->tick(input);
    }

    // One tick's worth of loud test signal through the processor, then a tick.
    void renderAndTick()
    {
        auto audio = makeTestSignal(2, tickSamples, rate);
        renderInBlocks(*processor, audio, 400);
        tick();
    }
};

// One smoothing step as the animation takes it, in the same float arithmetic.
float step(float cur, float target, float c)
{
    // Results are compared with ASSERT_EQ, so the order of operations counts: cur * (1 - c) +
    // target * c can round differently.
    return cur + (target - cur) * c;
}

TEST_F(AnimationFixture, WithoutNewSamplesTheLevelsFallTowardTheFloor)
{
    prepare();
    for (int i = 0; i < 12; ++i)
        renderAndTick();
    // While this counter runs the rate is 0.1 instead of 0.14, so it must have run out before the
    // fall is traced.
    ASSERT_EQ(animation->slowSmoothingTicks, 0);
    const int bands = animation->analysisCount;
    ASSERT_EQ(bands, 30);
    float expected[DisplayAnimation::maxBands];
    for (int j = 0; j < bands; ++j)
    {
        expected[j] = animation->levelNow[j];
        ASSERT_GT(expected[j], -75.0f) << "the signal lifts every band off the floor, band " << j;
    }
    for (int t = 0; t < 5; ++t)
    {
        tick();
        for (int j = 0; j < bands; ++j)
        {
            // From -20 the first step gives -20 + (-80 + 20) * 0.14 = -28.4.
            expected[j] = step(expected[j], -80.0f, 0.14f);
            ASSERT_EQ(animation->levelNow[j], expected[j]) << "tick " << t << " band " << j;
        }
    }
}

TEST_F(AnimationFixture, ANewBandLayoutIsResampledWithoutAJumpAndGlides)
{
    prepare(48000.0);
    for (int i = 0; i < 12; ++i)
        renderAndTick();
    const int oldCount = animation->analysisCount;
    float levels[DisplayAnimation::maxBands], reductions[DisplayAnimation::maxBands];
    std::copy(animation->levelNow, animation->levelNow + DisplayAnimation::maxBands, levels);
    std::copy(animation->reductionNow, animation->reductionNow + DisplayAnimation::maxBands, reductions);
    const int oldReductionCount = animation->reductionBandCount;

    // With centres at 20 * 2^(j/3) Hz, the limit of 0.42 * 32000 = 13440 Hz admits band 28 at
    // about 12902 Hz but not band 29 at about 16255 Hz, so 29 of the 30 bands remain.
    prepare(32000.0); // fewer bands fit below 0.42 of the rate
    tick();
    ASSERT_EQ(animation->analysisCount, oldCount - 1);
    ASSERT_LT(animation->reductionBandCount, oldReductionCount);
    // Same spacing, so each band carries its old value over and glides toward the silent floor.
    for (int j = 0; j < animation->analysisCount; ++j)
        ASSERT_EQ(animation->levelNow[j], step(levels[j], -80.0f, 0.1f)) << j;
    for (int j = 0; j < animation->reductionBandCount; ++j)
        ASSERT_EQ(animation->reductionNow[j], step(reductions[j], 0.0f, 0.1f)) << j;
    EXPECT_EQ(animation->levelPrev[3], animation->levelNow[3]) << "no blend across the change";

    float expected = animation->levelNow[3];
    // The tick right after the change was the first slow one; these seven make eight, and the
    // ninth falls at 0.14 again.
    for (int t = 1; t < 8; ++t)
    {
        tick();
        expected = step(expected, -80.0f, 0.1f);
        ASSERT_EQ(animation->levelNow[3], expected) << "slow tick " << t;
    }
    tick();
    EXPECT_EQ(animation->levelNow[3], step(expected, -80.0f, 0.14f)) << "then the usual falling rate";
}

TEST_F(AnimationFixture, SwitchingTheLinkModeGlidesForEighteenTicks)
{
    prepare();
    tick();
    for (int i = 0; i < 10; ++i)
        tick();
    EXPECT_EQ(animation->slowSmoothingTicks, 0);
    input.linkState = 1;
    tick();
    // The tick that notices the change is already the first of the eighteen, so 17 remain.
    EXPECT_EQ(animation->slowSmoothingTicks, 17);
}

TEST_F(AnimationFixture, ReadoutsFadeInQuicklyAndOutSlowly)
{
    prepare();
    input.highPassReadoutWanted = true;
    tick();
    EXPECT_FLOAT_EQ(animation->highPassReadoutAlpha, 0.35f);
    EXPECT_EQ(animation->lowPassReadoutAlpha, 0.0f);
    tick();
    EXPECT_FLOAT_EQ(animation->highPassReadoutAlpha, 0.35f + 0.65f * 0.35f);
    input.highPassReadoutWanted = false;
    float alpha = animation->highPassReadoutAlpha;
    int ticks = 0;
    // Each tick keeps 94 % of the alpha, so 0.5775 takes about 55 ticks to pass below 0.02. The
    // cap of 200 ends the loop if the alpha does not reach 0.
    while (animation->highPassReadoutAlpha > 0.0f && ticks < 200)
    {
        tick();
        ++ticks;
        if (animation->highPassReadoutAlpha > 0.0f)
            ASSERT_FLOAT_EQ(animation->highPassReadoutAlpha, alpha + (0.0f - alpha) * 0.06f);
        alpha = animation->highPassReadoutAlpha;
    }
    EXPECT_EQ(animation->highPassReadoutAlpha, 0.0f) << "snaps to 0 below 0.02";
    EXPECT_GT(ticks, 40);
}

TEST_F(AnimationFixture, DrawnLevelsBlendBetweenTheLastTwoTicks)
{
    prepare();
    for (int i = 0; i < 10; ++i)
        renderAndTick();
    // A tick without new audio makes the levels fall, so that the previous and the current values
    // differ and the blend can be told from either.
    tick();
    DisplayAnimation::DrawnLevels drawn;
    animation->drawnLevels(input.nowMs + 0.5 * animation->tickIntervalMs, drawn);
    EXPECT_FLOAT_EQ(animation->tickIntervalMs, 33.0);
    EXPECT_FLOAT_EQ(drawn.level[5], 0.5f * (animation->levelPrev[5] + animation->levelNow[5]));
    animation->drawnLevels(input.nowMs + 500.0, drawn);
    EXPECT_EQ(drawn.level[5], animation->levelNow[5]) << "never beyond the current tick";
}

TEST_F(AnimationFixture, ATickAllocatesNothing)
{
    prepare();
    renderAndTick();
    auto audio = makeTestSignal(2, tickSamples, rate);
    renderInBlocks(*processor, audio, 400);
    ASSERT_EQ(feed.unread(DisplayFeed::Ring::input), tickSamples);
    EXPECT_EQ(heapCalls::countDuring([&] { tick(); }).allocations, 0);
    EXPECT_EQ(feed.unread(DisplayFeed::Ring::input), 0) << "the tick did analyse";
}

struct RefreshCase
{
    double hz;
    int repaintsEvery;
};

TEST(DisplayRefresh, FastScreensRepaintOnEveryNthRefresh)
{
    for (const RefreshCase c : {RefreshCase{60.0, 1}, {120.0, 2}, {144.0, 2}, {240.0, 4}})
    {
        auto owner = std::make_unique<DisplayFeed>();
        DisplayAnimation animation(owner->consumer());
        int repaints = 0;
        const int refreshes = 480;
        for (int i = 1; i <= refreshes; ++i)
            repaints += animation.refresh(i / c.hz);
        EXPECT_NEAR(animation.vblankPeriod, 1.0 / c.hz, 1e-9) << c.hz;
        // 480 refreshes at 144 Hz give 240 repaints; the tolerance of 1 leaves open on which
        // refresh the first repaint falls.
        EXPECT_NEAR(repaints, refreshes / c.repaintsEvery, 1) << c.hz;

        // A gap of 50 ms or more is no refresh period.
        animation.refresh(refreshes / c.hz + 0.0625);
        EXPECT_NEAR(animation.vblankPeriod, 1.0 / c.hz, 1e-9) << c.hz;
    }
}
} // namespace

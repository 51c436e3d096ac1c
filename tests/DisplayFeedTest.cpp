/*
 * Checks the feed that carries samples, band layouts, per-band maxima and a generation number from
 * a producer to a display-side consumer. Each of these four is tested on one thread for its exact
 * values and then with a producer thread running against the test's own thread. The threaded tests
 * share atomics through which the consumer reports its progress, and the producer waits or carries
 * on until that report arrives, so that the outcome does not hang on how the threads are
 * scheduled. Final totals are compared after join().
 */
#include "engine/DisplayFeed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr int ringSize = DisplayFeed::ringSize;

// The feed is far too large for the stack of a test.
std::unique_ptr<DisplayFeed> makeFeed()
{
    return std::make_unique<DisplayFeed>();
}

// Consecutive whole numbers let a test tell from a value which sample it was; a float holds them
// exactly up to 2^24.
std::vector<float> counting(int from, int count)
{
    std::vector<float> v(count);
    for (int i = 0; i < count; ++i)
        v[i] = static_cast<float>(from + i);
    return v;
}

// ---- Rings, single-threaded ----

TEST(DisplayFeedRing, FullRingDropsNewSamplesAndKeepsUnreadOnes)
{
    auto feed = makeFeed();
    const std::vector<float> first = counting(0, ringSize + 500);
    EXPECT_EQ(feed->pushInput(first.data(), nullptr, ringSize - 100), ringSize - 100);
    // A push returns how many samples it took: of these 600, 100 fit and the last 500 are dropped.
    EXPECT_EQ(feed->pushInput(first.data() + ringSize - 100, nullptr, 600), 100);
    DisplayFeed::Consumer& consumer = feed->consumer();
    EXPECT_EQ(consumer.written(DisplayFeed::Ring::input), static_cast<std::uint64_t>(ringSize));
    EXPECT_EQ(consumer.unread(DisplayFeed::Ring::input), ringSize);
    EXPECT_EQ(feed->pushInput(first.data(), nullptr, 16), 0);

    // Reading 300 samples frees exactly 300 places.
    std::vector<float> out(ringSize);
    ASSERT_EQ(consumer.drain(DisplayFeed::Ring::input, out.data(), nullptr, 300), 300);
    const std::vector<float> second = counting(1000000, 400);
    EXPECT_EQ(feed->pushInput(second.data(), nullptr, 400), 300);

    ASSERT_EQ(consumer.drain(DisplayFeed::Ring::input, out.data(), nullptr, ringSize), ringSize);
    // The ring held samples 300 to ringSize - 1 of the first batch, then the first 300 of the
    // second, whose last 100 were dropped.
    for (int i = 0; i < ringSize - 300; ++i)
        ASSERT_EQ(out[i], static_cast<float>(300 + i)) << i;
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(out[ringSize - 300 + i], second[i]) << i;
    // Positions count samples from the start and do not wrap with the ring: 300 from the first
    // drain plus ringSize from the second.
    EXPECT_EQ(consumer.readPosition(DisplayFeed::Ring::input), static_cast<std::uint64_t>(ringSize + 300));
    EXPECT_EQ(consumer.unread(DisplayFeed::Ring::input), 0);
}

TEST(DisplayFeedRing, MonoInputWritesOnlyTheFirstChannel)
{
    auto feed = makeFeed();
    const std::vector<float> left = counting(1, 64), right = counting(-100, 64);
    feed->pushInput(left.data(), nullptr, 64);
    feed->pushInput(left.data(), right.data(), 64);

    std::vector<float> out0(128), out1(128);
    ASSERT_EQ(feed->consumer().drain(DisplayFeed::Ring::input, out0.data(), out1.data(), 128), 128);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ(out0[i], left[i]);
        EXPECT_EQ(out1[i], 0.0f);
        EXPECT_EQ(out0[64 + i], left[i]);
        EXPECT_EQ(out1[64 + i], right[i]);
    }
}

TEST(DisplayFeedRing, SidechainWritesNonFiniteAsZeroAndCopiesAMonoChannel)
{
    auto feed = makeFeed();
    std::vector<float> sc = counting(1, 32);
    sc[5] = std::numeric_limits<float>::quiet_NaN();
    sc[9] = -std::numeric_limits<float>::infinity();
    DisplayFeed::Consumer& consumer = feed->consumer();
    EXPECT_EQ(feed->pushSidechain(sc.data(), nullptr, 32), 32);
    EXPECT_TRUE(consumer.sidechainRingActive());
    // A mono push fills both channels, yet the stereo flag still tells how the samples came in.
    EXPECT_FALSE(consumer.isStereo(DisplayFeed::Ring::sidechain));
    EXPECT_EQ(consumer.written(DisplayFeed::Ring::input), 0u);

    float out0[32], out1[32];
    ASSERT_EQ(consumer.drain(DisplayFeed::Ring::sidechain, out0, out1, 32), 32);
    for (int i = 0; i < 32; ++i)
    {
        const float expected = (i == 5 || i == 9) ? 0.0f : sc[i];
        EXPECT_EQ(out0[i], expected) << i;
        EXPECT_EQ(out1[i], expected) << i;
    }

    const std::vector<float> right = counting(50, 32);
    feed->pushSidechain(sc.data(), right.data(), 32);
    EXPECT_TRUE(consumer.isStereo(DisplayFeed::Ring::sidechain));
    feed->markSidechainIdle();
    EXPECT_FALSE(consumer.sidechainRingActive());
}

TEST(DisplayFeedRing, SkipToNewestPublishesTheWriteCounter)
{
    auto feed = makeFeed();
    const std::vector<float> samples = counting(0, 1000);
    feed->pushInput(samples.data(), nullptr, 1000);
    DisplayFeed::Consumer& consumer = feed->consumer();
    consumer.skipToNewest(DisplayFeed::Ring::input);
    EXPECT_EQ(consumer.readPosition(DisplayFeed::Ring::input), 1000u);
    EXPECT_EQ(consumer.unread(DisplayFeed::Ring::input), 0);
    float out[8];
    EXPECT_EQ(consumer.drain(DisplayFeed::Ring::input, out, nullptr, 8), 0);
    // The whole ring is free again.
    const std::vector<float> more = counting(0, ringSize);
    // Had the skip moved only the consumer's own view, the producer would still count 1000 samples
    // as unread and take just ringSize - 1000.
    EXPECT_EQ(feed->pushInput(more.data(), nullptr, ringSize), ringSize);
}

// ---- Rings across real threads ----

// The producer writes, per pushed sub-block, the ring position each sample will land on (channel 0)
// and the running count of offered samples (channel 1). The consumer reads at an uneven pace and
// sometimes stalls long enough for the ring to fill.
TEST(DisplayFeedThreads, ConsumerSeesEverySampleOnceAndInOrder)
{
    auto feed = makeFeed();
    constexpr std::uint64_t offeredTotal = 3000000; // stays exact in float
    std::atomic<bool> producerDone{false};
    // Once, the consumer stalls until the producer has found the ring full.
    std::atomic<bool> consumerStalled{false}, overflowSeen{false};
    // Plain variables are enough here: while the producer runs it alone touches them, and join()
    // makes its final values visible to the checks at the end.
    std::uint64_t offered = 0, written = 0;

    std::thread producer(
        [&]
        {
            std::minstd_rand random(7);
            float position[16], offer[16];
            // The loop runs past the total until an overflow was seen; if it stopped earlier, the
            // stalled consumer would wait for that flag forever.
            while (offered < offeredTotal || !overflowSeen.load())
            {
                const int v = 1 + static_cast<int>(random() % 16);
                for (int i = 0; i < v; ++i)
                {
                    position[i] = static_cast<float>(written + i);
                    offer[i] = static_cast<float>(offered + i);
                }
                const int pushed = feed->pushInput(position, offer, v);
                if (pushed < v && consumerStalled.load())
                    overflowSeen.store(true);
                // Positions of dropped samples are used again, their offer numbers are not. If 3
                // of 8 samples go in at position 100, the next block starts at position 103 while
                // its offer numbers start 8 higher, so a drop leaves a gap in channel 1 and none
                // in channel 0.
                written += pushed;
                offered += v;
                if (random() % 64 == 0)
                    std::this_thread::yield();
            }
            producerDone.store(true);
        });

    DisplayFeed::Consumer& consumer = feed->consumer();
    float lastOffer = -1.0f;
    std::uint64_t mismatches = 0, reorderings = 0;
    std::vector<float> out0(ringSize), out1(ringSize);
    std::minstd_rand random(11);
    for (;;)
    {
        // Read before the drain: if the producer had already finished and the drain then finds
        // nothing, the ring is empty for good. Read after an empty drain, the flag could hide
        // samples pushed in between, and they would stay unread.
        const bool finished = producerDone.load();
        const int wanted = 1 + static_cast<int>(random() % 3000);
        const std::uint64_t from = consumer.readPosition(DisplayFeed::Ring::input);
        const int got = consumer.drain(DisplayFeed::Ring::input, out0.data(), out1.data(), wanted);
        for (int i = 0; i < got; ++i)
        {
            mismatches += out0[i] != static_cast<float>(from + i);
            // Drops leave gaps, so the offer numbers must rise but need not be consecutive; the
            // negated comparison counts a repeat or a NaN as well.
            reorderings += !(out1[i] > lastOffer);
            lastOffer = out1[i];
        }
        if (finished && got == 0)
            break;
        if (consumer.readPosition(DisplayFeed::Ring::input) >= 10000 && !consumerStalled.load())
        {
            // Announced before the wait, because the producer sets overflowSeen only when it finds
            // this flag set; in the other order the wait would not end.
            consumerStalled.store(true);
            while (!overflowSeen.load())
                std::this_thread::yield();
        }
        if (random() % 50 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else if (random() % 4 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
    }
    producer.join();

    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(reorderings, 0u);
    EXPECT_EQ(consumer.readPosition(DisplayFeed::Ring::input), written);
    EXPECT_EQ(consumer.written(DisplayFeed::Ring::input), written);
    EXPECT_GT(written, 0u);
    // The stall made the ring overflow, so samples were dropped.
    EXPECT_LT(written, offered);
}

// ---- Band layout ----

// Every field of a published layout derives from one counter, so a torn copy is detectable.
void publishCounterLayout(DisplayFeed& feed, std::uint32_t c)
{
    // For c = 130 the count is 130 % 129 = 1, the spacing 130, the rate 260, cosW0 starts at 130
    // and alpha is -130. The modulus keeps the count between 0 and 128.
    double cosW0[DisplayFeed::maxBands], alpha[DisplayFeed::maxBands];
    for (int i = 0; i < DisplayFeed::maxBands; ++i)
    {
        cosW0[i] = c + i;
        alpha[i] = -static_cast<double>(c);
    }
    feed.publishLayout(static_cast<int>(c % 129), c, 2.0 * c, cosW0, alpha);
}

bool layoutIsConsistent(const DisplayFeed::BandLayout& layout)
{
    // The spacing gives back the counter, and the other fields are recomputed from it. Entries at
    // or past count are not compared. Counters up to 200000 plus a band index are exact in float,
    // so the values can be compared for equality.
    const double c = layout.spacing;
    if (layout.sampleRate != 2.0 * c || layout.count != static_cast<int>(static_cast<std::uint32_t>(c) % 129))
        return false;
    for (int i = 0; i < layout.count; ++i)
        if (layout.cosW0[i] != static_cast<float>(c + i) || layout.alpha[i] != static_cast<float>(-c))
            return false;
    return true;
}

TEST(DisplayFeedLayout, PublishedLayoutIsCopiedAndClamped)
{
    auto feed = makeFeed();
    DisplayFeed::Consumer& consumer = feed->consumer();
    DisplayFeed::BandLayout layout;
    EXPECT_TRUE(consumer.copyLayout(layout));
    EXPECT_EQ(layout.count, 0);

    double cosW0[DisplayFeed::maxBands], alpha[DisplayFeed::maxBands];
    for (int i = 0; i < DisplayFeed::maxBands; ++i)
    {
        cosW0[i] = 0.5 + i;
        alpha[i] = 0.01 * i;
    }
    feed->publishLayout(30, 1.0 / 3.0, 44100.0, cosW0, alpha);
    EXPECT_TRUE(consumer.copyLayout(layout, 1)) << "no write in progress: the first attempt succeeds";
    EXPECT_EQ(layout.count, 30);
    EXPECT_EQ(layout.spacing, 1.0 / 3.0);
    EXPECT_EQ(layout.sampleRate, 44100.0);
    EXPECT_EQ(layout.cosW0[29], 29.5f);
    EXPECT_EQ(layout.alpha[29], static_cast<float>(0.29));

    // The arrays hold maxBands values, so a count of 500 taken as it is would run past their end.
    feed->publishLayout(500, 0.25, 48000.0, cosW0, alpha);
    consumer.copyLayout(layout);
    EXPECT_EQ(layout.count, DisplayFeed::maxBands);
}

TEST(DisplayFeedThreads, LayoutCopyIsNeverTorn)
{
    auto feed = makeFeed();
    constexpr std::uint32_t lastCounter = 200000, window = 1000;
    // At the end of every window the producer waits until the consumer has seen its latest layout, so
    // that both run interleaved however the threads are scheduled.
    std::atomic<double> consumerSaw{0.0};
    std::thread producer(
        [&]
        {
            for (std::uint32_t c = 1; c <= lastCounter; ++c)
            {
                publishCounterLayout(*feed, c);
                // The last counter is a multiple of the window, so the producer ends with a wait
                // and the consumer gets to see the spacing that ends its loop.
                if (c % window == 0)
                    while (consumerSaw.load() < c)
                        std::this_thread::yield();
            }
        });

    int torn = 0, distinct = 0;
    DisplayFeed::BandLayout layout;
    do
    {
        feed->consumer().copyLayout(layout);
        torn += !layoutIsConsistent(layout);
        // Compared with the value from the previous pass, before consumerSaw is updated. The 200
        // waits each force one new layout to be seen, hence the lower bound of 200000 / 1000.
        distinct += layout.spacing != consumerSaw.load();
        consumerSaw.store(layout.spacing);
    } while (layout.spacing != lastCounter);
    producer.join();

    EXPECT_EQ(torn, 0);
    EXPECT_GE(distinct, static_cast<int>(lastCounter / window));
}

// ---- Per-band maxima ----

TEST(DisplayFeedPeaks, MaximaAccumulateUntilTaken)
{
    auto feed = makeFeed();
    EXPECT_EQ(feed->consumer().takeLevelPeak(3), -120.0f);
    EXPECT_EQ(feed->consumer().takeReductionPeak(3), 0.0f);

    for (float level : {-40.0f, -12.0f, -30.0f})
        feed->publishLevelPeak(3, level);
    for (float reduction : {2.0f, 7.5f, 1.0f})
        feed->publishReductionPeak(3, reduction);
    // Nothing was published for band 4, so it still reads the floor: bands keep separate maxima,
    // and taking one leaves band 3 as it was.
    EXPECT_EQ(feed->consumer().takeLevelPeak(4), -120.0f);
    EXPECT_EQ(feed->consumer().takeLevelPeak(3), -12.0f);
    EXPECT_EQ(feed->consumer().takeLevelPeak(3), -120.0f);
    EXPECT_EQ(feed->consumer().takeReductionPeak(3), 7.5f);
    EXPECT_EQ(feed->consumer().takeReductionPeak(3), 0.0f);
}

// The producer publishes a rising sequence; every maximum the consumer takes is then newer than the
// previous one, so none is delivered twice or goes backward.
TEST(DisplayFeedThreads, TakenMaximaAreNeverRepeated)
{
    auto feed = makeFeed();
    constexpr int steps = 200000;
    constexpr int window = 1000;
    std::atomic<bool> done{false};
    // The producer pauses every window until the consumer has taken its latest maximum of band 0.
    std::atomic<float> consumerTook{0.0f};
    std::thread producer(
        [&]
        {
            for (int k = 1; k <= steps; ++k)
            {
                for (int band = 0; band < 4; ++band)
                {
                    feed->publishReductionPeak(band, static_cast<float>(k));
                    feed->publishLevelPeak(band, static_cast<float>(k - steps));
                }
                if (k % window == 0)
                    while (consumerTook.load() < k)
                        std::this_thread::yield();
            }
            done.store(true);
        });

    int backwards = 0, taken = 0;
    // The levels start below the lowest published one, 1 - steps = -199999, so the first one taken
    // counts as a rise.
    float lastReduction[4] = {0, 0, 0, 0}, lastLevel[4] = {-1e9f, -1e9f, -1e9f, -1e9f};
    for (bool finished = false; !finished;)
    {
        // Read before the sweep over the bands: once it is true, this last sweep still collects
        // what the producer left behind. Read after the sweep, it could end the loop with the
        // final maxima untaken, and the last values would fall short of steps.
        finished = done.load();
        for (int band = 0; band < 4; ++band)
        {
            const float reduction = feed->consumer().takeReductionPeak(band);
            // 0 is what a band returns when nothing came since the last take; the producer starts
            // at 1, so no real value is mistaken for it.
            if (reduction != 0.0f)
            {
                backwards += !(reduction > lastReduction[band]);
                lastReduction[band] = reduction;
                ++taken;
                if (band == 0)
                    consumerTook.store(reduction);
            }
            const float level = feed->consumer().takeLevelPeak(band);
            if (level != -120.0f)
            {
                backwards += !(level > lastLevel[band]);
                lastLevel[band] = level;
            }
        }
    }
    producer.join();

    EXPECT_EQ(backwards, 0);
    EXPECT_GE(taken, steps / window);
    for (float last : lastReduction)
        EXPECT_EQ(last, static_cast<float>(steps));
}

// ---- Generation, reset and prepare ----

TEST(DisplayFeedLifecycle, ResetClearsMaximaAndStartsANewGeneration)
{
    auto feed = makeFeed();
    EXPECT_EQ(feed->consumer().generation(), 1);
    feed->publishLevelPeak(0, -3.0f);
    feed->publishReductionPeak(127, 9.0f);
    DisplayFeed::Consumer& consumer = feed->consumer();
    consumer.publishInputLevels(5, -30.0f, -10.0f);
    consumer.raiseSidechainLevelPeak(6, -11.0f);
    consumer.publishInputLevels(7, -12.0f, -12.0f);
    // With the peak already taken, the check of band 7 after the reset concerns its latest reading
    // alone.
    consumer.takeInputLevelPeak(7);
    feed->publishProcessFlags(true, true, true);
    const float sc[4] = {1, 2, 3, 4};
    feed->pushSidechain(sc, nullptr, 4);

    feed->resetForEngine();
    EXPECT_EQ(feed->consumer().generation(), 2);
    EXPECT_EQ(feed->consumer().takeLevelPeak(0), -120.0f);
    EXPECT_EQ(feed->consumer().takeReductionPeak(127), 0.0f);
    EXPECT_EQ(consumer.takeInputLevelPeak(5), -120.0f);
    EXPECT_EQ(consumer.takeSidechainLevelPeak(6), -120.0f);
    EXPECT_EQ(consumer.inputLevel(7), -120.0f);
    EXPECT_FALSE(consumer.externalSidechainInUse());
    EXPECT_FALSE(consumer.sidechainRingActive());
    // Rings keep their counters; the display reconciles through the generation.
    EXPECT_EQ(consumer.written(DisplayFeed::Ring::sidechain), 4u);
    // The reset clears the external sidechain flag but keeps the input's stereo flag and the peak
    // detection flag.
    EXPECT_TRUE(consumer.isStereo(DisplayFeed::Ring::input));
    EXPECT_TRUE(consumer.peakDetection());

    feed->prepare(44100.0);
    EXPECT_EQ(consumer.generation(), 3);
    // 0.0002 s at 44100 Hz are 8.82 samples, which gives 1 - exp(-1 / 8.82), about 0.107.
    EXPECT_NEAR(consumer.peakAttackCoef(), 1.0 - std::exp(-1.0 / (0.0002 * 44100.0)), 1e-15);
}

TEST(DisplayFeedThreads, EveryResetIsSeenAsANewGeneration)
{
    auto feed = makeFeed();
    constexpr int resets = 5000;
    std::atomic<int> acknowledged{0};
    // Read before the thread starts: if the first reset were already included, the loop would wait
    // for a 5000th change that cannot come.
    int seen = feed->consumer().generation(), changes = 0;
    std::thread producer(
        [&]
        {
            for (int k = 0; k < resets; ++k)
            {
                feed->resetForEngine();
                // Wait until the display has noticed, so that each increment is observable.
                while (acknowledged.load() <= k)
                    std::this_thread::yield();
            }
        });

    while (changes < resets)
    {
        const int now = feed->consumer().generation();
        if (now != seen)
        {
            // EXPECT rather than ASSERT: leaving the test here would destroy a thread that is
            // still joinable, which ends the whole program.
            EXPECT_EQ(now, seen + 1);
            seen = now;
            acknowledged.store(++changes);
        }
        else
            std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(feed->consumer().generation(), 1 + resets);
}

} // namespace

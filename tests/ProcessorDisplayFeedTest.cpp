/*
 * Feeds test signals through a whole processor and checks what its display feed hands to a reader:
 * ring samples, per-band level and reduction maxima, channel flags, the generation counter and the
 * band layout. The fixture owns the processor and reads through the consumer side of its feed.
 * Tests prepare first, mark the display live where data should flow, and then either call run,
 * which drains both rings after each block, or step the processor themselves. Because the rings
 * are fed with the signal the engine receives, they can be compared sample by sample with the
 * source.
 */
#include "state/ParameterIds.h"
#include "tests/TestSupport.h"

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

using Set = juce::AudioChannelSet;

struct DisplayFeedProcessor : ::testing::Test
{
    VorlexAudioProcessor processor;
    // Bound to an object inside processor, so it must stay declared after it: members are
    // initialised in declaration order.
    DisplayFeed::Consumer& feed = processor.engine().displayFeed().consumer();

    // The bus layout has to be in place before prepareToPlay. A failed ASSERT here leaves only
    // this helper, not the calling test.
    void prepare(Set main = Set::stereo(), Set sidechain = Set::disabled())
    {
        ASSERT_TRUE(processor.setBusesLayout(busesLayout(main, sidechain)));
        setParameter(processor, ParamId::threshold, -30.0f);
        // Offline mode keeps a slow test machine from resetting the engine between blocks, which
        // in realtime happens after a long pause.
        processor.setNonRealtime(true);
        processor.prepareToPlay(rate, blockSize);
    }

    // Runs the signal block by block; after every block the "display" copies out what is new.
    void run(const juce::AudioBuffer<float>& signal, std::vector<float> (&inputSeen)[2],
             std::vector<float> (&sidechainSeen)[2])
    {
        juce::AudioBuffer<float> block(signal.getNumChannels(), blockSize);
        juce::MidiBuffer midi;
        float copied[2][blockSize];
        // Only whole blocks are run and a remainder would be dropped, so callers make the signal a
        // multiple of blockSize; their size checks count on it.
        for (int start = 0; start + blockSize <= signal.getNumSamples(); start += blockSize)
        {
            // processBlock overwrites its buffer, so it works on a copy and the signal stays
            // intact for the later comparison.
            for (int ch = 0; ch < signal.getNumChannels(); ++ch)
                block.copyFrom(ch, 0, signal, ch, start, blockSize);
            processor.processBlock(block, midi);
            for (auto [ring, seen] : {std::pair{DisplayFeed::Ring::input, &inputSeen},
                                      std::pair{DisplayFeed::Ring::sidechain, &sidechainSeen}})
            {
                // One block is the most that can be new, since the rings are drained after each
                // one. The same count applies to both channels, so the two vectors of a ring grow
                // equally long.
                const int got = feed.drain(ring, copied[0], copied[1], blockSize);
                for (int ch = 0; ch < 2; ++ch)
                    (*seen)[ch].insert((*seen)[ch].end(), copied[ch], copied[ch] + got);
            }
        }
    }

    int bandCount() const { return processor.engine().bandSet().bandCount; }
};

TEST_F(DisplayFeedProcessor, DeadDisplayMovesNeitherRingsNorMaxima)
{
    prepare();
    const auto signal = makeTestSignal(2, 48 * blockSize, rate);
    std::vector<float> inputSeen[2], sidechainSeen[2];
    run(signal, inputSeen, sidechainSeen);

    // Without reducing bands the maxima would sit at their floors anyway and the checks below
    // would prove nothing.
    ASSERT_TRUE(processor.engine().dynamicEqStage().anyBandActive(bandCount())) << "bands must be reducing";
    EXPECT_EQ(feed.written(DisplayFeed::Ring::input), 0u);
    EXPECT_TRUE(inputSeen[0].empty());
    // Runs to maxBands rather than bandCount, so slots beyond the bands in use are covered too.
    for (int j = 0; j < DisplayFeed::maxBands; ++j)
    {
        EXPECT_EQ(feed.takeLevelPeak(j), DisplayFeed::levelFloorDb) << j;
        EXPECT_EQ(feed.takeReductionPeak(j), DisplayFeed::reductionFloorDb) << j;
    }
    EXPECT_TRUE(feed.isStereo(DisplayFeed::Ring::input)) << "the flags are copied even so";
}

TEST_F(DisplayFeedProcessor, LiveDisplayGetsTheEngineInputAndTheMaxima)
{
    prepare();
    feed.setDisplayLive(true);
    auto signal = makeTestSignal(2, 48 * blockSize, rate);
    // Sample 1000 falls in the fourth block, at offset 232. The ring must show 0 there, while the
    // other channel keeps its value at the same index.
    signal.setSample(1, 1000, std::numeric_limits<float>::quiet_NaN());
    std::vector<float> inputSeen[2], sidechainSeen[2];
    run(signal, inputSeen, sidechainSeen);

    ASSERT_EQ(inputSeen[0].size(), static_cast<size_t>(signal.getNumSamples()));
    EXPECT_EQ(feed.written(DisplayFeed::Ring::input), static_cast<std::uint64_t>(signal.getNumSamples()));
    for (int i = 0; i < signal.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ(inputSeen[ch][i], i == 1000 && ch == 1 ? 0.0f : signal.getSample(ch, i))
                << ch << " " << i;
    EXPECT_TRUE(sidechainSeen[0].empty());
    EXPECT_FALSE(feed.sidechainRingActive());

    float loudest = DisplayFeed::levelFloorDb, deepest = 0.0f;
    // Taking a peak also clears it, so the second take in the same pass must already return the
    // floor although no block ran in between.
    for (int j = 0; j < bandCount(); ++j)
    {
        loudest = std::max(loudest, feed.takeLevelPeak(j));
        deepest = std::max(deepest, feed.takeReductionPeak(j));
        EXPECT_EQ(feed.takeLevelPeak(j), DisplayFeed::levelFloorDb)
            << "taken maxima start again from the floor";
    }
    // A level above the -30 dB threshold and more than 1 dB of reduction show that real values
    // arrived, not just initial ones.
    EXPECT_GT(loudest, -30.0f);
    EXPECT_GT(deepest, 1.0f);

    // Turning the display off and on again resumes at the old counter.
    feed.setDisplayLive(false);
    // With the display off the counter stays at 12288 samples; the live run after it brings it to
    // 24576, with no jump for the part that was missed.
    run(signal, inputSeen, sidechainSeen);
    EXPECT_EQ(feed.written(DisplayFeed::Ring::input), static_cast<std::uint64_t>(signal.getNumSamples()));
    feed.setDisplayLive(true);
    run(signal, inputSeen, sidechainSeen);
    EXPECT_EQ(feed.written(DisplayFeed::Ring::input), static_cast<std::uint64_t>(2 * signal.getNumSamples()));
}

// Frame by frame, a band's level peak is the loudest level of the frames since the display last took
// it, whether the signal swells or fades and however often the display comes.
TEST_F(DisplayFeedProcessor, LevelPeaksAreTheLoudestFrameSinceTheLastTake)
{
    prepare();
    feed.setDisplayLive(true);
    // One block per 16-sample engine frame, so the band levels read after each processBlock belong
    // to exactly one frame and none is skipped.
    constexpr int frame = 16;
    constexpr int frames = 3000;
    auto signal = makeTestSignal(2, frame * frames, rate);
    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        // The exponent runs from -5 to 0, so the gain swings between -100 dB and 0 dB once every
        // 9000 samples, giving both rising and falling levels between takes.
        const double swell =
            std::pow(10.0, -2.5 + 2.5 * std::sin(i * juce::MathConstants<double>::twoPi / 9000.0));
        for (int ch = 0; ch < 2; ++ch)
            signal.setSample(ch, i, static_cast<float>(signal.getSample(ch, i) * swell));
    }
    const int bands = bandCount();
    std::vector<float> loudestSinceTake(static_cast<size_t>(bands), DisplayFeed::levelFloorDb);
    juce::AudioBuffer<float> block(2, frame);
    juce::MidiBuffer midi;
    // A fixed seed makes the irregular take pattern the same on each run.
    std::mt19937 takes(5);
    int takesChecked = 0;
    for (int f = 0; f < frames; ++f)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom(ch, 0, signal, ch, f * frame, frame);
        processor.processBlock(block, midi);
        const GainComputer& computer = processor.engine().gainComputerStage();
        for (int j = 0; j < bands; ++j)
            loudestSinceTake[(size_t)j] =
                std::max(loudestSinceTake[(size_t)j], static_cast<float>(computer.bandLevelDb(j)));
        // About one frame in five is a take, so some 600 of the 3000 are expected; the bound of
        // 400 at the end guards against a loop that hardly checks.
        if (takes() % 5 != 0)
            continue;
        for (int j = 0; j < bands; ++j)
        {
            // Exact equality works because the reference was narrowed to float in the same way
            // before the maximum was formed.
            ASSERT_EQ(feed.takeLevelPeak(j), loudestSinceTake[(size_t)j]) << "frame " << f << " band " << j;
            loudestSinceTake[(size_t)j] = DisplayFeed::levelFloorDb;
        }
        ++takesChecked;
    }
    EXPECT_GT(takesChecked, 400);
}

// The rings carry what the engine receives: in mid/side mode that is mid and side.
TEST_F(DisplayFeedProcessor, InputRingCarriesTheEncodedLanes)
{
    setParameter(processor, ParamId::msBalance, 0.0f);
    prepare();
    feed.setDisplayLive(true);
    const auto signal = makeTestSignal(2, 48 * blockSize, rate);
    std::vector<float> inputSeen[2], sidechainSeen[2];
    run(signal, inputSeen, sidechainSeen);

    // Starts 100 ms in, leaving the matrix time to ramp in fully. Side is right minus left: l =
    // 0.4 and r = 0.2 give mid 0.3 and side -0.1.
    for (int i = 4800; i < signal.getNumSamples(); ++i)
    {
        const float l = signal.getSample(0, i), r = signal.getSample(1, i);
        ASSERT_NEAR(inputSeen[0][i], 0.5f * (l + r), 1e-6f) << i;
        ASSERT_NEAR(inputSeen[1][i], 0.5f * (r - l), 1e-6f) << i;
    }
}

TEST_F(DisplayFeedProcessor, MonoBusWritesOnlyTheFirstRingChannel)
{
    prepare(Set::mono());
    feed.setDisplayLive(true);
    const auto signal = makeTestSignal(1, 16 * blockSize, rate);
    std::vector<float> inputSeen[2], sidechainSeen[2];
    run(signal, inputSeen, sidechainSeen);

    EXPECT_FALSE(feed.isStereo(DisplayFeed::Ring::input));
    ASSERT_EQ(inputSeen[0].size(), static_cast<size_t>(signal.getNumSamples()));
    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        ASSERT_EQ(inputSeen[0][i], signal.getSample(0, i)) << i;
        // The second channel still has as many samples as the first, and since run leaves its copy
        // buffer uninitialised, these zeros have to come from drain.
        ASSERT_EQ(inputSeen[1][i], 0.0f) << i;
    }
}

struct SidechainCase
{
    const char* name;
    Set bus;
    int channels; // in the process buffer after the main pair
};

class DisplayFeedSidechain : public DisplayFeedProcessor, public ::testing::WithParamInterface<SidechainCase>
{
};

// The external sidechain is switched on in each case, but without a sidechain bus the feed must
// report it as not in use and write nothing to that ring.
TEST_P(DisplayFeedSidechain, SidechainRingFollowsTheDetectorSource)
{
    const SidechainCase c = GetParam();
    setParameter(processor, ParamId::extSc, 1.0f);
    prepare(Set::stereo(), c.bus);
    feed.setDisplayLive(true);
    // Channels 0 and 1 are the main pair and the sidechain follows from channel 2, the order in
    // which the process buffer carries the buses.
    auto signal = makeTestSignal(2 + c.channels, 16 * blockSize, rate);
    std::vector<float> inputSeen[2], sidechainSeen[2];
    run(signal, inputSeen, sidechainSeen);

    EXPECT_EQ(feed.externalSidechainInUse(), c.channels > 0);
    EXPECT_EQ(feed.sidechainRingActive(), c.channels > 0);
    if (c.channels == 0)
    {
        EXPECT_EQ(feed.written(DisplayFeed::Ring::sidechain), 0u);
        return;
    }
    EXPECT_EQ(feed.isStereo(DisplayFeed::Ring::sidechain), c.channels == 2);
    ASSERT_EQ(sidechainSeen[0].size(), static_cast<size_t>(signal.getNumSamples()));
    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        ASSERT_EQ(sidechainSeen[0][i], signal.getSample(2, i)) << i;
        // A mono sidechain appears in both ring channels, unlike a mono main input, whose second
        // ring channel is zero.
        ASSERT_EQ(sidechainSeen[1][i], signal.getSample(c.channels == 2 ? 3 : 2, i)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Buses, DisplayFeedSidechain,
                         ::testing::Values(SidechainCase{"absent", Set::disabled(), 0},
                                           SidechainCase{"mono", Set::mono(), 1},
                                           SidechainCase{"stereo", Set::stereo(), 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayFeedProcessor, PrepareAndResetStartNewGenerationsAndPublishTheLayout)
{
    // Only the difference counts, since constructing the processor may already have advanced the
    // counter.
    const std::int32_t before = feed.generation();
    prepare();
    // Prepare counts once itself and once for the reset it ends with; the warm-up resets once more.
    EXPECT_EQ(feed.generation(), before + 3);

    DisplayFeed::BandLayout layout;
    feed.copyLayout(layout);
    const BandSet& bands = processor.engine().bandSet();
    ASSERT_EQ(layout.count, bands.bandCount);
    EXPECT_EQ(layout.spacing, 1.0 / 3.0);
    EXPECT_EQ(layout.sampleRate, rate);
    for (int j = 0; j < bands.bandCount; ++j)
    {
        // The layout holds single-precision copies, so the double coefficients are narrowed before
        // the exact comparison.
        EXPECT_EQ(layout.cosW0[j], static_cast<float>(bands.bellCosW0[j])) << j;
        EXPECT_EQ(layout.alpha[j], static_cast<float>(bands.bellAlpha[j])) << j;
    }

    // A live run comes first so that the maxima have something to lose; reset must then put each
    // slot back to its floor and add exactly one generation.
    feed.setDisplayLive(true);
    const auto signal = makeTestSignal(2, 16 * blockSize, rate);
    std::vector<float> inputSeen[2], sidechainSeen[2];
    run(signal, inputSeen, sidechainSeen);
    const std::int32_t running = feed.generation();
    processor.reset();
    EXPECT_EQ(feed.generation(), running + 1);
    for (int j = 0; j < DisplayFeed::maxBands; ++j)
    {
        EXPECT_EQ(feed.takeLevelPeak(j), DisplayFeed::levelFloorDb) << j;
        EXPECT_EQ(feed.takeReductionPeak(j), DisplayFeed::reductionFloorDb) << j;
    }
}
} // namespace

#include "state/ParameterIds.h"
#include "tests/TestSupport.h"

#include <cstring>
#include <functional>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
// Long enough for the matrix (40 ms) and then a lane's crossfade (40 ms) to complete.
constexpr int settledFrom = 9600;

using Set = juce::AudioChannelSet;

float midOf(const juce::AudioBuffer<float>& b, int i)
{
    return 0.5f * (b.getSample(0, i) + b.getSample(1, i));
}

float sideOf(const juce::AudioBuffer<float>& b, int i)
{
    return 0.5f * (b.getSample(1, i) - b.getSample(0, i));
}

double rmsOf(const juce::AudioBuffer<float>& b, float (*lane)(const juce::AudioBuffer<float>&, int), int from)
{
    double sum = 0.0;
    for (int i = from; i < b.getNumSamples(); ++i)
        sum += double(lane(b, i)) * lane(b, i);
    return std::sqrt(sum / (b.getNumSamples() - from));
}

bool bitIdentical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    return std::memcmp(a.getReadPointer(channel), b.getReadPointer(channel),
                       sizeof(float) * a.getNumSamples()) == 0;
}

// A processor with bands reducing on both lanes of the test signal.
struct MidSideProcessor : ::testing::Test
{
    std::unique_ptr<VorlexAudioProcessor> processor = std::make_unique<VorlexAudioProcessor>();

    void configure(float msBalance, bool delta = false, float threshold = -30.0f)
    {
        setParameter(*processor, ParamId::threshold, threshold);
        setParameter(*processor, ParamId::attack, 1.0f);
        setParameter(*processor, ParamId::release, 50.0f);
        setParameter(*processor, ParamId::msBalance, msBalance);
        setParameter(*processor, ParamId::delta, delta ? 1.0f : 0.0f);
        processor->setNonRealtime(true);
        processor->prepareToPlay(rate, blockSize);
    }

    juce::AudioBuffer<float> render(juce::AudioBuffer<float> audio)
    {
        renderInBlocks(*processor, audio, blockSize);
        return audio;
    }

    // A fresh processor, for comparisons between settings.
    void restart() { processor = std::make_unique<VorlexAudioProcessor>(); }
};

// ---- Left/right at the centre ----

// With the stereo link off, left/right processing keeps the channels apart: changing the right input
// leaves the left output bit for bit the same. Any trace of the matrix would mix the channels.
TEST_F(MidSideProcessor, CentreBalanceProcessesLeftAndRightApart)
{
    const auto input = makeTestSignal(2, 24000, rate);
    auto otherRight = input;
    otherRight.applyGain(1, 0, otherRight.getNumSamples(), 0.3f);

    for (float balance : {50.0f, 49.0f})
    {
        SCOPED_TRACE(balance);
        restart();
        setParameter(*processor, ParamId::stereoLink, 0.0f);
        configure(balance);
        const auto a = render(input);
        restart();
        setParameter(*processor, ParamId::stereoLink, 0.0f);
        configure(balance);
        const auto b = render(otherRight);
        EXPECT_EQ(bitIdentical(a, b, 0), balance == 50.0f);
    }
}

// ---- One lane untouched ----

struct LaneCase
{
    const char* name;
    float balance;
    bool midProcessed;
};

class MidSideProcessorLanes : public MidSideProcessor, public ::testing::WithParamInterface<LaneCase>
{
};

TEST_P(MidSideProcessorLanes, UntouchedLaneIsDryAndSilentInDelta)
{
    const LaneCase c = GetParam();
    auto processedLane = c.midProcessed ? midOf : sideOf;
    auto dryLane = c.midProcessed ? sideOf : midOf;
    const auto input = makeTestSignal(2, 24000, rate);

    configure(c.balance);
    const auto normal = render(input);
    EXPECT_LT(rmsOf(normal, processedLane, settledFrom), 0.7 * rmsOf(input, processedLane, settledFrom))
        << "the processed lane must be reduced for the comparison to mean something";
    for (int i = settledFrom; i < input.getNumSamples(); ++i)
        ASSERT_NEAR(dryLane(normal, i), dryLane(input, i), 2e-6f) << i;

    restart();
    configure(c.balance, true);
    const auto delta = render(input);
    for (int i = settledFrom; i < input.getNumSamples(); ++i)
    {
        ASSERT_NEAR(dryLane(delta, i), 0.0f, 1e-6f) << i;
        // The delta is exactly what the normal run removed from the processed lane.
        ASSERT_NEAR(processedLane(delta, i), processedLane(input, i) - processedLane(normal, i), 2e-6f) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Balances, MidSideProcessorLanes,
                         ::testing::Values(LaneCase{"mid", 0.0f, true}, LaneCase{"side", 100.0f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The detector hears the same mid and side whatever the balance, so the balance alone scales the
// lanes' reductions: at 75 the mid gets half of what it gets at 0, the side all of what it gets at 100.
TEST_F(MidSideProcessor, ThreeQuartersHalvesTheMidReductions)
{
    const auto input = makeTestSignal(2, 12000, rate);
    const int bandCount = [&]
    {
        configure(75.0f);
        return processor->engine().bandSet().bandCount;
    }();

    std::vector<double> mid[3], side[3];
    const float balances[3] = {0.0f, 75.0f, 100.0f};
    for (int k = 0; k < 3; ++k)
    {
        restart();
        configure(balances[k]);
        render(input);
        const GainComputer& computer = processor->engine().gainComputerStage();
        mid[k].assign(computer.targetReductionA, computer.targetReductionA + bandCount);
        side[k].assign(computer.targetReductionB, computer.targetReductionB + bandCount);
    }

    int reducing = 0;
    for (int j = 0; j < bandCount; ++j)
    {
        EXPECT_NEAR(mid[1][j], 0.5 * mid[0][j], 1e-9) << j;
        EXPECT_NEAR(side[1][j], side[2][j], 1e-9) << j;
        reducing += mid[0][j] > 1.0 && side[2][j] > 1.0;
    }
    EXPECT_GT(reducing, 0);
}

// ---- Where mid/side stays out ----

TEST_F(MidSideProcessor, MonoBusNeverEntersMidSide)
{
    auto input = makeTestSignal(1, 12000, rate);
    juce::AudioBuffer<float> outputs[2];
    const float balances[2] = {50.0f, 0.0f};
    for (int k = 0; k < 2; ++k)
    {
        restart();
        ASSERT_TRUE(processor->setBusesLayout(busesLayout(Set::mono(), Set::disabled())));
        configure(balances[k]);
        outputs[k] = render(input);
    }
    EXPECT_TRUE(bitIdentical(outputs[0], outputs[1], 0));
    EXPECT_LT(outputs[0].getRMSLevel(0, settledFrom, 12000 - settledFrom),
              0.7f * input.getRMSLevel(0, settledFrom, 12000 - settledFrom));
}

// Moving the balance off the centre for a single block ramps the matrix in and out again; with nothing
// reduced, encode and decode cancel and the output is the input.
TEST_F(MidSideProcessor, OneBlockExcursionLeavesTheSignalUnchanged)
{
    auto input = makeTestSignal(2, 90 * blockSize, rate);
    input.applyGain(0.02f); // far below the 0 dB threshold
    configure(50.0f, false, 0.0f);
    DisplayFeed::Consumer& feed = processor->engine().displayFeed().consumer();
    feed.setDisplayLive(true);

    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> engineInput0(blockSize), engineInput1(blockSize);
    float largestEncoding = 0.0f, largestError = 0.0f;
    for (int b = 0; b * blockSize < input.getNumSamples(); ++b)
    {
        setParameter(*processor, ParamId::msBalance, b == 10 ? 49.0f : 50.0f);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom(ch, 0, input, ch, b * blockSize, blockSize);
        processor->processBlock(block, midi);
        ASSERT_EQ(feed.drain(DisplayFeed::Ring::input, engineInput0.data(), engineInput1.data(), blockSize),
                  blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            // The engine's input shows how far the matrix was in.
            largestEncoding =
                std::max(largestEncoding, std::abs(engineInput0[i] - input.getSample(0, b * blockSize + i)));
            for (int ch = 0; ch < 2; ++ch)
                largestError = std::max(
                    largestError, std::abs(block.getSample(ch, i) - input.getSample(ch, b * blockSize + i)));
        }
    }
    EXPECT_FALSE(processor->engine().dynamicEqStage().anyBandActive(processor->engine().bandSet().bandCount));
    EXPECT_GT(largestEncoding, 1e-4f) << "the excursion must have engaged the matrix";
    EXPECT_LT(largestError, 1e-7f);
}
} // namespace

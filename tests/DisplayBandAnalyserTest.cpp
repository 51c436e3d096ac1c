#include "display/DisplayBandAnalyser.h"
#include "display/ScopedFlushDenormals.h"
#include "state/ParameterIds.h"
#include "tests/TestSupport.h"

#include <cmath>
#include <memory>
#include <string>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
constexpr int hostBlock = 480;
constexpr int tickSamples = 1600; // one 33 ms timer tick at 48 kHz
using Ring = DisplayFeed::Ring;
using Set = juce::AudioChannelSet;

double bandCentre(int band)
{
    return 20.0 * std::exp2(band / 3.0);
}

juce::AudioBuffer<float> sine(int channels, int samples, double frequency, float amplitude, int offset = 0)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(ch, i,
                             amplitude * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi *
                                                                     frequency * (offset + i) / rate)));
    return buffer;
}

// A prepared processor with a live feed, and the analyser on its consumer side.
struct AnalysedProcessor
{
    std::unique_ptr<VorlexAudioProcessor> processor = std::make_unique<VorlexAudioProcessor>();
    DisplayFeed::Consumer& feed = processor->engine().displayFeed().consumer();
    DisplayBandAnalyser analyser{feed};
    int rendered = 0;

    void prepare(Set main = Set::stereo(), Set sidechain = Set::disabled())
    {
        ASSERT_TRUE(processor->setBusesLayout(busesLayout(main, sidechain)));
        processor->setNonRealtime(true);
        processor->prepareToPlay(rate, hostBlock);
        feed.setDisplayLive(true);
        run(); // takes the generation and designs the bands
        ASSERT_EQ(analyser.analysisBandCount(), 30);
    }

    void run()
    {
        const ScopedFlushDenormals noDenormals;
        analyser.runAnalyser();
    }

    // Renders a sine (and a sidechain sine when given) through the processor, tick by tick, running
    // the analyser after each tick when analyse is set.
    void render(int samples, double frequency, float amplitude, bool analyse = true, double sidechainHz = 0.0)
    {
        const int mainChannels = processor->getMainBusNumInputChannels();
        for (int done = 0; done < samples; done += tickSamples)
        {
            auto audio = sine(mainChannels, tickSamples, frequency, amplitude, rendered);
            if (sidechainHz > 0.0)
            {
                const auto sidechain = sine(2, tickSamples, sidechainHz, amplitude, rendered);
                renderInBlocks(*processor, audio, hostBlock, &sidechain);
            }
            else
                renderInBlocks(*processor, audio, hostBlock);
            rendered += tickSamples;
            if (analyse)
                run();
        }
    }

    void takeAllPeaks()
    {
        for (int j = 0; j < DisplayFeed::maxBands; ++j)
        {
            feed.takeInputLevelPeak(j);
            feed.takeSidechainLevelPeak(j);
        }
    }
};

struct AnalyserFixture : ::testing::Test, AnalysedProcessor
{
};

struct SineCase
{
    const char* name;
    int band;
    bool peakMode;
};

class AnalyserSine : public AnalyserFixture, public ::testing::WithParamInterface<SineCase>
{
};

// The weight compensates the two-section band-pass at the centre: RMS detection reads a sine's power,
// peak detection its amplitude (where the peak attack can follow the sine).
TEST_P(AnalyserSine, SineAtABandCentreReadsItsTrueLevel)
{
    const SineCase c = GetParam();
    setParameter(*processor, ParamId::detMode, c.peakMode ? 1.0f : 0.0f);
    prepare();
    const float amplitude = 0.25f;
    render(24000, bandCentre(c.band), amplitude);
    takeAllPeaks();
    render(12000, bandCentre(c.band), amplitude);

    const double trueLevel = 20.0 * std::log10(amplitude) + (c.peakMode ? 0.0 : 10.0 * std::log10(0.5));
    EXPECT_NEAR(feed.takeInputLevelPeak(c.band), trueLevel, 0.5);
    if (!c.peakMode) // a peak envelope ripples between the sine's peaks
        EXPECT_NEAR(feed.inputLevel(c.band), trueLevel, 0.5) << "the latest reading";
    for (int other : {c.band - 3, c.band + 3})
        EXPECT_LT(feed.takeInputLevelPeak(other), trueLevel - 6.0) << "an octave away, band " << other;
}

INSTANTIATE_TEST_SUITE_P(Bands, AnalyserSine,
                         ::testing::Values(SineCase{"Rms40Hz", 3, false}, SineCase{"Rms640Hz", 15, false},
                                           SineCase{"Rms10kHz", 27, false}, SineCase{"Peak40Hz", 3, true},
                                           SineCase{"Peak640Hz", 15, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The mono path runs one channel a band at a time, the stereo path both channels of a band at once;
// with the same signal on both channels they must read the same.
TEST_F(AnalyserFixture, MonoAndStereoPathsReadTheSame)
{
    AnalysedProcessor mono;
    mono.prepare(Set::mono());
    prepare(Set::stereo());
    for (AnalysedProcessor* f : {&mono, static_cast<AnalysedProcessor*>(this)})
        f->render(9600, bandCentre(12) * 1.07, 0.3f);
    for (int j = 0; j < analyser.analysisBandCount(); ++j)
        EXPECT_EQ(feed.takeInputLevelPeak(j), mono.feed.takeInputLevelPeak(j)) << j;
}

// The feed never overwrites unread samples, so a display that stalled finds at most a ring's length
// waiting; one run works through exactly that and the next one is back to the live signal.
TEST_F(AnalyserFixture, BacklogAfterAStallIsAtMostOneRing)
{
    prepare();
    render(3 * DisplayFeed::ringSize, 1000.0, 0.3f, false);
    const std::uint64_t before = feed.readPosition(Ring::input);
    ASSERT_EQ(feed.unread(Ring::input), DisplayFeed::ringSize);
    run();
    EXPECT_EQ(feed.readPosition(Ring::input) - before, static_cast<std::uint64_t>(DisplayFeed::ringSize));
    EXPECT_EQ(feed.unread(Ring::input), 0);

    render(tickSamples, 1000.0, 0.3f, false);
    EXPECT_EQ(feed.unread(Ring::input), tickSamples);
    run();
    EXPECT_EQ(feed.readPosition(Ring::input), feed.written(Ring::input));
}

TEST_F(AnalyserFixture, EngineResetClearsTheAnalyserAndSkipsStaleSamples)
{
    prepare();
    render(9600, 500.0, 0.5f);
    render(3200, 500.0, 0.5f, false); // left unread when the engine resets
    const DisplayAnalyserState& state = feed.analyserState();
    ASSERT_GT(state.input.bands[14].envelope[0], 0.0);

    processor->reset();
    ASSERT_GT(feed.unread(Ring::input), 0);
    run();
    EXPECT_EQ(feed.unread(Ring::input), 0) << "stale samples are skipped";
    for (const DisplayAnalyserState::BandState& band : state.input.bands)
        for (int ch = 0; ch < 2; ++ch)
        {
            ASSERT_EQ(band.envelope[ch], 0.0);
            ASSERT_EQ(band.s1a[ch], 0.0);
            ASSERT_EQ(band.s2b[ch], 0.0);
        }
    for (int j = 0; j < DisplayFeed::maxBands; ++j)
        ASSERT_EQ(feed.takeInputLevelPeak(j), DisplayFeed::levelFloorDb) << j;
    EXPECT_EQ(analyser.analysisBandCount(), 30) << "designed again at once";

    render(tickSamples, 500.0, 0.5f);
    EXPECT_GT(feed.takeInputLevelPeak(14), -20.0f) << "the analysis goes on from the reset";
}

TEST_F(AnalyserFixture, InactiveSidechainRingFollowsTheWriteCounter)
{
    setParameter(*processor, ParamId::extSc, 1.0f);
    prepare(Set::stereo(), Set::stereo());
    const double sidechainHz = bandCentre(20);
    render(4800, 100.0, 0.3f, true, sidechainHz);
    EXPECT_GT(feed.takeSidechainLevelPeak(20), -20.0f) << "an active ring is analysed";
    takeAllPeaks();

    render(4800, 100.0, 0.3f, false, sidechainHz);
    setParameter(*processor, ParamId::extSc, 0.0f);
    render(tickSamples, 100.0, 0.3f, false, sidechainHz);
    ASSERT_FALSE(feed.sidechainRingActive());
    ASSERT_GT(feed.unread(Ring::sidechain), 0);
    run();
    EXPECT_EQ(feed.readPosition(Ring::sidechain), feed.written(Ring::sidechain));
    for (int j = 0; j < DisplayFeed::maxBands; ++j)
        EXPECT_EQ(feed.takeSidechainLevelPeak(j), DisplayFeed::levelFloorDb) << j;
}

TEST_F(AnalyserFixture, AFailedEnvelopeRestartsFromZero)
{
    prepare();
    DisplayAnalyserState& state = feed.analyserState();
    state.input.bands[10].envelope[0] = std::numeric_limits<double>::quiet_NaN();
    state.input.bands[11].envelope[1] = std::numeric_limits<double>::infinity();
    render(tickSamples, 1000.0, 0.1f);
    EXPECT_TRUE(std::isfinite(state.input.bands[10].envelope[0]));
    EXPECT_TRUE(std::isfinite(state.input.bands[11].envelope[1]));
    for (int j = 0; j < analyser.analysisBandCount(); ++j)
        EXPECT_TRUE(std::isfinite(feed.takeInputLevelPeak(j))) << j;
}
} // namespace

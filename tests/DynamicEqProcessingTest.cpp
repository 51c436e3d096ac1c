// The detector, gain computer and dynamic EQ working together inside the processor.
#include "state/ParameterIds.h"
#include "tests/DspTestSignals.h"
#include "tests/TestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int oneKilohertzBand = 17; // centred 1016 Hz

// Amplitude of a sine whose mean-square level reads levelDb in its band.
float sineAmplitudeFor(double levelDb)
{
    // A sine of amplitude A has a mean square of A * A / 2, hence the factor 2 under the root. For
    // -14 dB the power is 0.0398 and the amplitude 0.282.
    return static_cast<float>(std::sqrt(2.0 * std::pow(10.0, levelDb / 10.0)));
}

juce::AudioBuffer<float> stereoSine(double hz, float leftAmplitude, float rightAmplitude, int samples)
{
    juce::AudioBuffer<float> buffer(2, samples);
    for (int i = 0; i < samples; ++i)
    {
        // The phase comes from the sample index rather than a running sum, so no rounding error
        // builds up. Both channels share it and differ in amplitude alone.
        const double phase = juce::MathConstants<double>::twoPi * hz * i / rate;
        buffer.setSample(0, i, leftAmplitude * static_cast<float>(std::sin(phase)));
        buffer.setSample(1, i, rightAmplitude * static_cast<float>(std::sin(phase)));
    }
    return buffer;
}

// Sum of squares over the window, not divided by its length. Callers take the ratio of two windows
// of equal length, where the length cancels out.
double powerOf(const juce::AudioBuffer<float>& buffer, int channel, int start, int count)
{
    double sum = 0.0;
    for (int i = start; i < start + count; ++i)
        sum += double(buffer.getSample(channel, i)) * buffer.getSample(channel, i);
    return sum;
}

// Compares bytes rather than values, so even 0.0 against -0.0 counts as a difference. Both buffers
// must hold the whole range, and b at least as many channels as a.
bool bitIdentical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start, int count)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp(a.getReadPointer(ch, start), b.getReadPointer(ch, start), sizeof(float) * count) != 0)
            return false;
    return true;
}

struct EqProcessor : ::testing::Test
{
    VorlexAudioProcessor processor;

    void SetUp() override
    {
        // The -20 dB line that the tests' expected reductions are worked out from; no test on this
        // fixture changes it.
        setParameter(processor, ParamId::threshold, -20.0f);
        processor.setNonRealtime(true);
        processor.prepareToPlay(rate, 4096);
    }

    double bandCentre(int band) const { return processor.engine().bandSet().centreHz(band); }

    // Renders the input and returns the gain in dB of each channel over its last quarter second.
    std::array<double, 2> settledGainDb(const juce::AudioBuffer<float>& input)
    {
        // Rendering overwrites its buffer, so it works on a copy and the input stays available as
        // the reference for the gain.
        auto output = input;
        renderInBlocks(processor, output, blockSize);
        // 12000 samples. With a 48000-sample input the first 36000 are left for the detector and
        // bells to settle. An input shorter than the window would make the start negative, and a
        // silent one would divide by zero.
        const int window = static_cast<int>(rate / 4);
        const int start = input.getNumSamples() - window;
        std::array<double, 2> gains{};
        for (int ch = 0; ch < 2; ++ch)
            gains[(size_t)ch] =
                10.0 * std::log10(powerOf(output, ch, start, window) / powerOf(input, ch, start, window));
        return gains;
    }
};
} // namespace

// The tone sits 6 dB over the line, and the depth scales that overshoot: 6 x 100 % = 6 dB, 6 x 50
// % = 3 dB and 6 x 200 % = 12 dB of reduction.
TEST_F(EqProcessor, SineAboveAFlatThresholdEndsReducedByTheOvershootTimesTheDepth)
{
    struct Case
    {
        float depthPercent;
        double expectedDb;
    };
    for (const Case& c : {Case{100.0f, -6.0}, Case{50.0f, -3.0}, Case{200.0f, -12.0}})
    {
        SCOPED_TRACE(c.depthPercent);
        setParameter(processor, ParamId::depthAmt, c.depthPercent);
        processor.prepareToPlay(rate, 4096);
        const float amplitude = sineAmplitudeFor(-14.0); // 6 dB over the threshold
        const auto gains =
            settledGainDb(stereoSine(bandCentre(oneKilohertzBand), amplitude, amplitude, 48000));
        EXPECT_NEAR(gains[0], c.expectedDb, 0.1);
        EXPECT_NEAR(gains[1], c.expectedDb, 0.1);
    }
}

// Runs through three states: quiet audio before any reduction, a loud passage that engages the
// bell, and quiet audio again after the bells have gone idle. The first and last must leave every
// bit alone.
TEST_F(EqProcessor, SignalBelowTheThresholdPassesBitExactlyOnceTheBellsAreIdle)
{
    const double hz = bandCentre(oneKilohertzBand);
    const auto quiet = stereoSine(hz, sineAmplitudeFor(-30.0), sineAmplitudeFor(-30.0), 24000);
    auto output = quiet;
    renderInBlocks(processor, output, blockSize);
    EXPECT_TRUE(bitIdentical(output, quiet, 0, quiet.getNumSamples())) << "no bell ever engaged";

    // 12 dB over the line. The assertion below confirms that the bell engaged; otherwise the final
    // comparison would only repeat the first one.
    auto loud = stereoSine(hz, sineAmplitudeFor(-8.0), sineAmplitudeFor(-8.0), 24000);
    renderInBlocks(processor, loud, blockSize);
    ASSERT_TRUE(processor.engine().dynamicEqStage().bandActive(oneKilohertzBand));

    int rendered = 0;
    // Feeds half a second of quiet at a time until no band is active, giving up after 10 seconds,
    // which is 20 rounds. The assertion after the loop tells an idle finish from running out of
    // time.
    for (; rendered < 10 * static_cast<int>(rate) &&
           processor.engine().dynamicEqStage().anyBandActive(processor.engine().bandSet().bandCount);
         rendered += quiet.getNumSamples())
    {
        auto block = quiet;
        renderInBlocks(processor, block, blockSize);
    }
    ASSERT_FALSE(processor.engine().dynamicEqStage().anyBandActive(processor.engine().bandSet().bandCount))
        << "the bells rang down";
    // The loop tests for activity before it renders, so zero here would mean the bells were
    // already idle straight after the loud passage.
    EXPECT_GT(rendered, 0);
    output = quiet;
    renderInBlocks(processor, output, blockSize);
    EXPECT_TRUE(bitIdentical(output, quiet, 0, quiet.getNumSamples()));
}

TEST_F(EqProcessor, TiltMovesTheThresholdLineAroundOneKilohertz)
{
    struct Case
    {
        int band;
        float tiltDbPerOct;
    };
    // A sine 2 dB under the flat line; a tilt toward it lowers the line there by tilt x octaves from 1 kHz.
    for (const Case& c : {Case{23, -3.0f}, Case{11, 3.0f}, Case{23, 0.0f}})
    {
        SCOPED_TRACE(testing::Message() << "band " << c.band << ", tilt " << c.tiltDbPerOct);
        setParameter(processor, ParamId::tilt, c.tiltDbPerOct);
        processor.prepareToPlay(rate, 4096);
        const double hz = bandCentre(c.band);
        // The tilt counts octaves from 1 kHz, negative below it. At two octaves above, a tilt of
        // -3 puts the line at -20 - 6 = -26 dB; the -22 dB tone is then 4 dB over and should lose
        // 4 dB.
        const double lineDb = -20.0 + c.tiltDbPerOct * std::log2(hz / 1000.0);
        // A tone under the line expects no change rather than a boost: with no tilt, -22 - (-20) =
        // -2 is clamped to 0.
        const double expected = -std::max(-22.0 - lineDb, 0.0);
        const float amplitude = sineAmplitudeFor(-22.0);
        const auto gains = settledGainDb(stereoSine(hz, amplitude, amplitude, 48000));
        EXPECT_NEAR(gains[0], expected, 0.12);
    }
}

TEST_F(EqProcessor, StereoLinkWithTheSignalInOneChannel)
{
    struct Case
    {
        float linkPercent;
        double rightDb;
    };
    // The left channel is 6 dB over the threshold. A faint probe 26 dB lower on the right shows the right
    // lane's bell without adding noticeably to its level: the right lane hears the left in proportion to
    // the link (at 50 % half its power, 3 dB less).
    for (const Case& c : {Case{100.0f, -6.0}, Case{50.0f, -3.0}, Case{0.0f, 0.0}})
    {
        SCOPED_TRACE(c.linkPercent);
        setParameter(processor, ParamId::stereoLink, c.linkPercent);
        processor.prepareToPlay(rate, 4096);
        const auto gains = settledGainDb(stereoSine(bandCentre(oneKilohertzBand), sineAmplitudeFor(-14.0),
                                                    sineAmplitudeFor(-40.0), 48000));
        EXPECT_NEAR(gains[0], -6.0, 0.1);
        EXPECT_NEAR(gains[1], c.rightDb, 0.1);
    }
}

// Cuts one continuous sine into three consecutive pieces: a settled stretch, the 16 samples
// rendered right after the detector's envelope is corrupted, and the remainder. The phase runs on
// across the cuts, so the input itself adds no jump.
TEST_F(EqProcessor, NonFiniteEnvelopeResetsBanksAndBellsWithoutInterruptingTheAudio)
{
    const float amplitude = sineAmplitudeFor(-14.0);
    const auto input = stereoSine(bandCentre(oneKilohertzBand), amplitude, amplitude, 48000);
    const int before = 24000; // a whole number of frames
    juce::AudioBuffer<float> first(2, before);
    for (int ch = 0; ch < 2; ++ch)
        first.copyFrom(ch, 0, input, ch, 0, before);
    renderInBlocks(processor, first, blockSize);
    ASSERT_TRUE(processor.engine().dynamicEqStage().bandActive(oneKilohertzBand));

    // Planted between two renders, so the very next block is the first to meet the bad value.
    processor.engine().overrideDetectionEnvelope(oneKilohertzBand, std::numeric_limits<double>::quiet_NaN());
    juce::AudioBuffer<float> frame(2, 16);
    for (int ch = 0; ch < 2; ++ch)
        frame.copyFrom(ch, 0, input, ch, before, 16);
    // One block of 16 samples, so the checks that follow look at the state right after the bad
    // value was met, before later audio could hide it.
    renderInBlocks(processor, frame, 16);
    EXPECT_FALSE(processor.engine().dynamicEqStage().anyBandActive(processor.engine().bandSet().bandCount))
        << "every bell back at unity";
    EXPECT_TRUE(std::isfinite(processor.engine().gainComputerStage().targetReductionA[oneKilohertzBand]));

    juce::AudioBuffer<float> rest(2, input.getNumSamples() - before - 16);
    for (int ch = 0; ch < 2; ++ch)
        rest.copyFrom(ch, 0, input, ch, before + 16, rest.getNumSamples());
    renderInBlocks(processor, rest, blockSize);
    for (const auto* part : {&frame, &rest})
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < part->getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(part->getSample(ch, i)));
    // A steady 6 dB cut keeps about 0.25 of the power and unity gain keeps all of it, so the bound
    // of 0.2 accepts either and fails on a dropout.
    EXPECT_GT(powerOf(frame, 0, 0, 16), 0.2 * powerOf(input, 0, before, 16)) << "the audio carried on";
    const int tail = static_cast<int>(rate / 4);
    // Both windows end at the last sample of the same sine, so they cover the same stretch of it.
    // The remainder holds 23984 samples, which leaves about a quarter of a second for recovery
    // before the window starts.
    const double tailGainDb = 10.0 * std::log10(powerOf(rest, 0, rest.getNumSamples() - tail, tail) /
                                                powerOf(input, 0, input.getNumSamples() - tail, tail));
    EXPECT_NEAR(tailGainDb, -6.0, 0.1) << "the detector recovered";
}

// The whole engine at every kernel width on noise that swells above the threshold and falls back below
// it, linked stereo and then mid/side with the lanes unlinked and reducing apart, in host blocks of an
// odd length: the output is the scalar reference's to the bit.
TEST(EqProcessorWidths, EveryKernelWidthGivesTheScalarReferenceOutput)
{
    const int samples = static_cast<int>(rate);
    juce::AudioBuffer<float> input(2, samples);
    dsp_test::Noise noise;
    for (int i = 0; i < samples; ++i)
    {
        // Half a sine period over the second: the level starts at 0.02, peaks at 0.32 in the
        // middle and returns to 0.02.
        const float swell =
            static_cast<float>(0.02 + 0.3 * std::sin(juce::MathConstants<double>::pi * i / samples));
        input.setSample(0, i, swell * static_cast<float>(noise.next()));
        // A separate draw from the same generator, so the channels carry different noise. That
        // gives the side signal content of its own, and the halved level makes the lanes differ.
        input.setSample(1, i, 0.5f * swell * static_cast<float>(noise.next()));
    }
    for (const auto& [msBalance, link] : {std::pair{50.0f, 100.0f}, std::pair{25.0f, 0.0f}})
    {
        SCOPED_TRACE(testing::Message() << "mid/side balance " << msBalance << ", link " << link);
        const auto render = [&](KernelWidth width)
        {
            // A new processor for each render, so no filter or detector state carries over from
            // one width to the next.
            VorlexAudioProcessor processor;
            setParameter(processor, ParamId::threshold, -45.0f);
            setParameter(processor, ParamId::msBalance, msBalance);
            setParameter(processor, ParamId::stereoLink, link);
            processor.setNonRealtime(true);
            processor.prepareToPlay(rate, 4096);
            processor.engine().setKernelWidth(width);
            auto output = input;
            // 333 is 20 x 16 + 13, so host blocks keep ending at varying places within a run of 16
            // samples.
            renderInBlocks(processor, output, 333);
            return output;
        };
        const auto reference = render(KernelWidth::scalar);
        const int middle = samples / 4;
        // Looks at the middle half second, where the swell is loudest. The right channel must lose
        // more than half its power there, so that the widths are compared on audio that is really
        // being reduced.
        ASSERT_LT(powerOf(reference, 1, middle, samples / 2), 0.5 * powerOf(input, 1, middle, samples / 2))
            << "the swell is cut";
        // The scalar width is skipped because it is the reference. On a processor that runs no
        // other width, nothing is compared here.
        for (KernelWidth width : dsp_test::kernelWidthsOnThisProcessor())
            if (width != KernelWidth::scalar)
                EXPECT_TRUE(bitIdentical(render(width), reference, 0, samples)) << "width " << int(width);
    }
}

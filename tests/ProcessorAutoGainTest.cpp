/*
 * Runs the complete processor on a looping stereo signal and checks the automatic make-up gain:
 * how much level it restores, that delta output carries none, how counted silence carries the
 * engine through a host pause, and which transport changes restart it. Every test starts with
 * configure, which builds a new processor and rewinds the signal, and then feeds blocks through
 * processNextBlock or render. The make-up is read from the engine's auto gain stage, while
 * restored level is measured on the rendered audio.
 */
#include "state/ParameterIds.h"
#include "tests/DspTestSignals.h"
#include "tests/TestSupport.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
// A second is counted as 48000 / 512 = 93 whole blocks, or 47616 samples, so the test's seconds
// run slightly short.
constexpr int blockSize = 512;

// A transport that the test starts and stops between blocks.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    // Written by the test and read while processBlock runs on the same thread, so it needs no
    // locking.
    bool playing = false;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(playing);
        return info;
    }
};

struct AutoGainProcessor : ::testing::Test
{
    std::unique_ptr<VorlexAudioProcessor> processor = std::make_unique<VorlexAudioProcessor>();
    juce::AudioBuffer<float> input = makeTestSignal(2, 4 * 48000, rate);
    long position = 0;

    void configure(bool autoGain, bool delta)
    {
        // A new processor instead of a reset, so no parameter, measurement or play head carries
        // over from an earlier configuration within the same test.
        processor = std::make_unique<VorlexAudioProcessor>();
        setParameter(*processor, ParamId::threshold, -30.0f);
        setParameter(*processor, ParamId::autoGain, autoGain ? 1.0f : 0.0f);
        setParameter(*processor, ParamId::delta, delta ? 1.0f : 0.0f);
        processor->setNonRealtime(true);
        processor->prepareToPlay(rate, blockSize);
        position = 0;
    }

    // Processes the next block of the looping test signal; returns the make-up of lane A in dB.
    double processNextBlock(juce::AudioBuffer<float>& block)
    {
        // The signal holds 4 * 48000 / 512 = 375 whole blocks, so it wraps exactly at its end and
        // no block straddles the seam.
        if (position + blockSize > input.getNumSamples())
            position = 0;
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom(ch, 0, input, ch, static_cast<int>(position), blockSize);
        juce::MidiBuffer midi;
        processor->processBlock(block, midi);
        position += blockSize;
        // Read from the stage rather than derived from the audio, so it also works in delta mode,
        // where the output does not show the make-up.
        return dsp_test::toDb(processor->engine().autoGainStage().targetGainA());
    }

    juce::AudioBuffer<float> render(int numBlocks)
    {
        juce::AudioBuffer<float> out(2, numBlocks * blockSize), block(2, blockSize);
        for (int b = 0; b < numBlocks; ++b)
        {
            processNextBlock(block);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom(ch, b * blockSize, block, ch, 0, blockSize);
        }
        return out;
    }
};

// Covers both channels from sample `from` on, which lets a caller skip the settling time. `from`
// must be below the buffer's length, or the divisor is not positive.
double rms(const juce::AudioBuffer<float>& b, int from)
{
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = from; i < b.getNumSamples(); ++i)
            sum += double(b.getSample(ch, i)) * b.getSample(ch, i);
    return std::sqrt(sum / (b.getNumChannels() * (b.getNumSamples() - from)));
}

TEST_F(AutoGainProcessor, MakeUpRestoresMostOfTheRemovedLevel)
{
    // 281 blocks give 143872 samples; measuring from 96000 leaves about the last second, after the
    // make-up has had two seconds to settle.
    const int blocks = 3 * 48000 / blockSize;
    const int from = 2 * 48000;
    configure(false, false);
    const double withoutMakeUp = rms(render(blocks), from);
    configure(true, false);
    const double withMakeUp = rms(render(blocks), from);
    const double original = rms(input, 0);

    ASSERT_LT(withoutMakeUp, 0.7 * original) << "the EQ must remove a good part of the level";
    EXPECT_GT(withMakeUp, withoutMakeUp * 1.2);
    // Compares deviations in dB: if the EQ took away 6 dB, the result may be at most 1.8 dB off.
    // The absolute value limits overshoot just as much.
    EXPECT_LT(std::abs(dsp_test::toDb(withMakeUp / original)),
              0.3 * std::abs(dsp_test::toDb(withoutMakeUp / original)));
    EXPECT_LE(dsp_test::toDb(withMakeUp / withoutMakeUp), 24.0);
}

// In delta mode the output is exactly what the EQ removed, with no make-up, although the measurement
// keeps running.
TEST_F(AutoGainProcessor, DeltaAppliesNoMakeUp)
{
    const int blocks = 2 * 48000 / blockSize;
    configure(false, true);
    const auto without = render(blocks);
    configure(true, true);
    const auto with = render(blocks);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(std::memcmp(without.getReadPointer(ch), with.getReadPointer(ch),
                              sizeof(float) * blocks * blockSize),
                  0)
            << ch;
    // The processor is still the one with auto gain on. A make-up above 1 dB shows that there was
    // a gain to leave out, without which identical outputs would prove nothing.
    EXPECT_GT(dsp_test::toDb(processor->engine().autoGainStage().targetGainA()), 1.0);
    EXPECT_GT(rms(with, 48000), 0.01) << "the delta carries the removed part";
}

// The engine survives a pause of the host when the auto gain had already counted more than 50 ms of
// silent input; otherwise the pause resets it (seen in the frame phase, which a reset sets to 0).
TEST_F(AutoGainProcessor, PauseAfterSilenceKeepsTheEngineWhenAutoGainIsOn)
{
    for (bool autoGain : {true, false})
    {
        SCOPED_TRACE(autoGain ? "auto gain on" : "auto gain off");
        configure(autoGain, false);
        // Undoes the offline setting made by configure, so that the sleep below can count as a
        // pause of the host.
        processor->setNonRealtime(false);
        juce::AudioBuffer<float> block(2, blockSize), silence(2, blockSize), shortBlock(2, 5);
        for (int b = 0; b < 48000 / blockSize; ++b)
            processNextBlock(block);
        juce::MidiBuffer midi;
        // 23 blocks are 11776 samples, about 245 ms and well over the 50 ms threshold of 2400
        // samples.
        for (int b = 0; b < 12000 / blockSize; ++b)
        {
            // Cleared on every pass because processBlock writes its output into the same buffer.
            silence.clear();
            processor->processBlock(silence, midi);
        }
        shortBlock.clear();
        processor->processBlock(shortBlock, midi);
        const int phaseBefore = processor->engine().getFramePhase();
        // A phase of 0 would make the outcomes below indistinguishable. The long blocks are
        // multiples of 16, so the 5 samples leave phase 5; after the pause a kept engine reads (5
        // + 5) % 16 = 10 and a reset one 5.
        ASSERT_NE(phaseBefore, 0);
        EXPECT_EQ(processor->engine().autoGainSilenceSamples() > 0.05 * rate, autoGain);

        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        processor->processBlock(shortBlock, midi);
        EXPECT_EQ(processor->engine().getFramePhase(), autoGain ? (phaseBefore + 5) % 16 : 5);
    }
}

// One transport scenario; each entry of playingPerSecond holds for 93 blocks, and without a play
// head the entries reach nobody.
struct TransportCase
{
    const char* name;
    bool hasPlayHead;
    std::vector<bool> playingPerSecond;
    int expectedRestarts;
};

class AutoGainTransport : public AutoGainProcessor, public ::testing::WithParamInterface<TransportCase>
{
};

// A restart shows as the make-up collapsing within one block, which its own smoothing (0.6 s falling)
// can never do.
TEST_P(AutoGainTransport, StopToPlayRestartsTheMakeUpExactlyOnce)
{
    const TransportCase c = GetParam();
    configure(true, false);
    FakePlayHead playHead;
    processor->setPlayHead(c.hasPlayHead ? &playHead : nullptr);

    juce::AudioBuffer<float> block(2, blockSize);
    double previous = 0.0;
    int restarts = 0;
    for (bool playing : c.playingPerSecond)
    {
        playHead.playing = playing;
        for (int b = 0; b < 48000 / blockSize; ++b)
        {
            const double makeUp = processNextBlock(block);
            // Counts a fall to under half within one block, for example from 6 dB to 2 dB.
            // Requiring more than 1 dB before it ignores jitter near zero, and also the first
            // block, where previous is 0.
            restarts += previous > 1.0 && makeUp < 0.5 * previous;
            previous = makeUp;
        }
    }
    EXPECT_GT(previous, 1.0) << "the make-up must be large enough for a restart to show";
    EXPECT_EQ(restarts, c.expectedRestarts);
    // The play head is local while the processor lives until the fixture is torn down, so it is
    // detached before its pointer dangles.
    processor->setPlayHead(nullptr);
}

// Only a change from stopped to playing counts: twoStarts has one at the third and one at the
// sixth second. noPlayHead contains two such changes as well but expects 0, since the processor
// cannot see them.
INSTANTIATE_TEST_SUITE_P(
    Transports, AutoGainTransport,
    ::testing::Values(TransportCase{"stoppedThroughout", true, {false, false, false, false}, 0},
                      TransportCase{"twoStarts", true, {false, false, true, true, false, true, true}, 2},
                      TransportCase{"oneStart", true, {false, false, true, true, true, true}, 1},
                      TransportCase{"noPlayHead", false, {false, false, true, false, true}, 0}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace

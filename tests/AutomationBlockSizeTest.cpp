// An offline bounce must null against real-time playback: with parameters automated at fixed sample
// positions (and every host's blocks split there, as a sample-accurate host does), the output is
// bit-identical whatever the host's block size, with every smoothing and glide moving.
#include "TestSupport.h"
#include "state/ParameterIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
constexpr int length = 48000;

struct AutomationPoint
{
    int sample;
    const char* id;
    float value;
};

// Away from the 16-sample frame grid on purpose, so that host blocks also end inside frames.
const std::vector<AutomationPoint> automation = {
    {0, ParamId::threshold, -30.0f},    {0, ParamId::autoGain, 1.0f},
    {0, ParamId::stereoLink, 70.0f},    {5003, ParamId::depthAmt, 160.0f},
    {9001, ParamId::threshold, -22.0f}, {13007, ParamId::output, -6.0f},
    {17011, ParamId::msBalance, 20.0f}, {23017, ParamId::depthAmt, 40.0f},
    {26003, ParamId::output, 3.0f},     {30011, ParamId::threshold, -34.0f},
    {34019, ParamId::msBalance, 50.0f}, {38023, ParamId::msBalance, 100.0f},
    {40009, ParamId::delta, 1.0f},      {43001, ParamId::depthAmt, 100.0f},
    {45007, ParamId::delta, 0.0f},
};

void applyAutomationAt(VorlexAudioProcessor& processor, int sample)
{
    for (const AutomationPoint& point : automation)
        if (point.sample == sample)
            setParameter(processor, point.id, point.value);
}

// Host blocks of blockSize, cut short at every automation point.
juce::AudioBuffer<float> renderAutomated(const juce::AudioBuffer<float>& input, int blockSize)
{
    VorlexAudioProcessor processor;
    processor.setNonRealtime(true); // keeps the wall-clock gap reset out of it
    applyAutomationAt(processor, 0);
    processor.prepareToPlay(rate, 4096);

    juce::AudioBuffer<float> output(input);
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < length;)
    {
        applyAutomationAt(processor, start);
        int end = std::min(start + blockSize, length);
        for (const AutomationPoint& point : automation)
            if (point.sample > start && point.sample < end)
                end = point.sample;
        const int n = end - start;
        block.setSize(2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom(ch, 0, output, ch, start, n);
        processor.processBlock(block, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom(ch, start, block, ch, 0, n);
        start = end;
    }
    return output;
}

int firstDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        if (std::memcmp(a.getReadPointer(channel) + i, b.getReadPointer(channel) + i, sizeof(float)) != 0)
            return i;
    return -1;
}
} // namespace

TEST(AutomationAtAnyBlockSize, RenderIsBitIdenticalWhateverTheHostBlockSize)
{
    const auto input = makeTestSignal(2, length, rate);
    const auto reference = renderAutomated(input, 512);

    // The automation must reach the output: the bells cut, and the trim is heard at the end (+3 dB).
    for (int ch = 0; ch < 2; ++ch)
        ASSERT_LT(reference.getRMSLevel(ch, 9001, 4000), 0.7f * input.getRMSLevel(ch, 9001, 4000));
    ASSERT_GT(reference.getRMSLevel(0, 46000, 2000), 1.2f * reference.getRMSLevel(0, 9001, 2000));

    for (int blockSize : {1, 17, 4096})
    {
        SCOPED_TRACE(blockSize);
        const auto output = renderAutomated(input, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(firstDifference(output, reference, ch), -1) << "channel " << ch;
    }
}

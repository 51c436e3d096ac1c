#include "tests/host/BuiltLv2.h"

#include <gtest/gtest.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maxBlockSize = 512;

// JUCE's LV2 host connects the ports of a disabled bus to nothing, as a host that has no use for
// the optional sidechain does. The plug-in must then read those ports as silence, not dereference
// them, even with the external sidechain switched on so that it looks for one.
TEST(Lv2HostTest, ProcessesWithTheSidechainPortsLeftUnconnected)
{
    auto hosted = loadBuiltLv2(sampleRate, maxBlockSize);
    ASSERT_NE(hosted.instance, nullptr) << hosted.error;
    auto& plugin = *hosted.instance;
    ASSERT_EQ(plugin.getBusCount(true), 2);
    ASSERT_FALSE(plugin.getBus(true, 1)->isEnabled());

    hostedParameter(plugin, "extSc").setValueNotifyingHost(1.0f);
    plugin.prepareToPlay(sampleRate, maxBlockSize);

    juce::AudioBuffer<float> buffer(plugin.getTotalNumInputChannels(), maxBlockSize);
    juce::MidiBuffer midi;
    juce::Random random(3);
    bool finite = true;
    double outputEnergy = 0.0;
    for (const int blockSize : {maxBlockSize, 64, 1, 300})
        for (int block = 0; block < 25; ++block)
        {
            buffer.setSize(buffer.getNumChannels(), blockSize, false, false, true);
            fillWithNoise(buffer, random);
            plugin.processBlock(buffer, midi);
            finite = finite && allSamplesFinite(buffer, buffer.getNumChannels());
            outputEnergy += signalEnergy(buffer, buffer.getNumChannels());
        }
    EXPECT_TRUE(finite);
    EXPECT_GT(outputEnergy, 0.0);
}
} // namespace

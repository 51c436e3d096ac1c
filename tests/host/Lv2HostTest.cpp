#include "tests/host/HostedPlugin.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maxBlockSize = 512;

bool isLoadedInThisProcess(const char* sharedObject)
{
    void* handle = dlopen(sharedObject, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

// LV2 hosts find plug-ins by URI among the bundles on their search path, and the first bundle found
// for a URI wins: a copy installed in a standard location would be taken instead of the built one,
// which is refused here rather than tested.
HostedPlugin loadBuiltLv2()
{
    auto format = std::make_unique<juce::LV2PluginFormat>();
    const juce::FileSearchPath path(juce::File(TVT_LV2_BUNDLE_DIR).getParentDirectory().getFullPathName());
    format->searchPathsForPlugins(path, false, false);
    auto hosted = loadPlugin(std::move(format), TVT_LV2_URI, sampleRate, maxBlockSize);
    if (hosted.instance != nullptr && !isLoadedInThisProcess(TVT_LV2_BINARY))
    {
        hosted.instance.reset();
        hosted.error = "the host took an installed copy of the plug-in instead of " TVT_LV2_BINARY;
    }
    return hosted;
}

// JUCE's LV2 host connects the ports of a disabled bus to nothing, as a host that has no use for
// the optional sidechain does. The plug-in must then read those ports as silence, not dereference
// them, even with the external sidechain switched on so that it looks for one.
TEST(Lv2HostTest, ProcessesWithTheSidechainPortsLeftUnconnected)
{
    auto hosted = loadBuiltLv2();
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

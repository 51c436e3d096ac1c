#include "tests/PresetTestFixture.h"

namespace
{
using testing_support::PresetFixture;

// Counts what the processor tells its plug-in client: the changes beyond the parameters that make a
// host mark its session as changed and re-read the parameters (the LV2 client announces them all).
struct HostChangeCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++nonParameterStateChanges;
    }

    int nonParameterStateChanges = 0;
};

struct ProcessorHostNotificationTest : PresetFixture
{
    ProcessorHostNotificationTest() { processor.addListener(&host); }
    ~ProcessorHostNotificationTest() override { processor.removeListener(&host); }

    HostChangeCounter host;
};

TEST_F(ProcessorHostNotificationTest, EveryPresetLoadedFromTheLibraryIsReported)
{
    savePresetWithThreshold("Low", -40.0f);
    savePresetWithThreshold("High", -10.0f);
    EXPECT_EQ(host.nonParameterStateChanges, 0) << "a save loads nothing";

    ASSERT_TRUE(manager.loadPresetFile(folder.getChildFile("Low.tvpreset")));
    EXPECT_EQ(host.nonParameterStateChanges, 1);
    ASSERT_TRUE(manager.stepPreset(1));
    EXPECT_EQ(host.nonParameterStateChanges, 2);
    ASSERT_EQ(value(ParamId::threshold), -10.0f) << "the step from Low wraps around to High";

    // Loading the preset that is already live still tells the host, which re-reads the same values.
    ASSERT_TRUE(manager.loadPresetFile(folder.getChildFile("High.tvpreset")));
    EXPECT_EQ(host.nonParameterStateChanges, 3);
}

TEST_F(ProcessorHostNotificationTest, FailedLoadsAndHostRestoresAreNotReported)
{
    EXPECT_FALSE(manager.loadPresetFile(folder.getChildFile("Missing.tvpreset")));
    const char notXml[] = "not a preset";
    EXPECT_FALSE(manager.loadPresetData(notXml, sizeof(notXml), "Broken"));

    // The host restoring its own session has nothing to learn about it.
    juce::MemoryBlock session;
    userSets(ParamId::threshold, -25.0f);
    processor.getStateInformation(session);
    processor.setStateInformation(session.getData(), static_cast<int>(session.getSize()));
    EXPECT_EQ(host.nonParameterStateChanges, 0);
}
} // namespace

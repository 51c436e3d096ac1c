/*
 * Checks the plug-in's parameters as a host meets them: their order and properties against an
 * expected table, then the text shown for a value and the value read from a typed text. Each test
 * gets a fresh processor from the fixture. Both conversions pass through the normalised 0 to 1
 * range, so they also exercise each parameter's own range and snapping.
 */
#include "plugin/PluginProcessor.h"
#include "state/ParameterIds.h"
#include "tests/HostVisibleParameters.h"

#include <gtest/gtest.h>
#include <iterator>

namespace
{
struct ProcessorFixture : ::testing::Test
{
    VorlexAudioProcessor processor;

    // The id must belong to an existing parameter, because the lookup's result is dereferenced
    // unchecked.
    juce::RangedAudioParameter& param(const char* id) { return *processor.parameters().getParameter(id); }

    juce::String textAt(const char* id, float value)
    {
        auto& p = param(id);
        return p.getText(p.convertTo0to1(value), 0);
    }

    float valueFor(const char* id, const juce::String& text)
    {
        auto& p = param(id);
        // The host's path: text to a normalised value, which the parameter clamps and snaps.
        return p.convertFrom0to1(p.getValueForText(text));
    }
};

using ParameterSetTest = ProcessorFixture;

TEST_F(ParameterSetTest, HostSeesTwentySevenParametersInOrderWithDefaults)
{
    // Ties the table's length to the count at compile time, so the loop below can index the table
    // and the processor's list together.
    static_assert(std::size(hostVisibleParameters) == ParamId::count);
    const auto& all = processor.getParameters();
    ASSERT_EQ(all.size(), ParamId::count);
    for (int i = 0; i < ParamId::count; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(all[i]);
        ASSERT_NE(p, nullptr);
        const auto& expected = hostVisibleParameters[i];
        SCOPED_TRACE(expected.id);
        EXPECT_EQ(p->getParameterID(), expected.id);
        EXPECT_EQ(p->getName(100), expected.name);
        EXPECT_EQ(p->getCurrentValueAsText(), expected.defaultText);
        EXPECT_EQ(p->getLabel(), expected.label);
        EXPECT_EQ(p->getVersionHint(), juce::String(expected.id) == "bandsPerOct" ? 3 : 1);
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_FALSE(p->isMetaParameter());
    }
}

TEST_F(ParameterSetTest, ValuesReadAsTheirOwnTexts)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // The balance shows a word only at exactly 0, 50 and 100: 49.9 rounds to "50 %" but does not
    // read "OFF". Times lose decimals as they grow, with two below 1 ms, one from there and none
    // from 1000 ms.
    const Case cases[] = {
        {"msBalance", 0.0f, "MID"},        {"msBalance", 0.1f, "0 %"},
        {"msBalance", 49.9f, "50 %"},      {"msBalance", 50.0f, "OFF"},
        {"msBalance", 99.9f, "100 %"},     {"msBalance", 100.0f, "SIDE"},
        {"attack", 0.99f, "0.99 ms"},      {"attack", 1.0f, "1.0 ms"},
        {"attack", 0.5f, "0.50 ms"},       {"release", 1500.0f, "1500 ms"},
        {"release", 999.9f, "999.9 ms"},   {"release", 1000.0f, "1000 ms"},
        {"threshold", -12.3f, "-12.3 dB"}, {"scBellGain", -6.0f, "-6.0 dB"},
        {"output", 24.0f, "24.0 dB"},      {"depthAmt", 200.0f, "200 %"},
        {"stereoLink", 37.0f, "37 %"},     {"agSpeedAmt", 0.4f, "0 %"},
        {"scBellQ", 8.0f, "Q 8.00"},       {"agReleaseMs", 2000.0f, "2000 ms"},
        {"agAttackMs", 350.0f, "350"},     {"tilt", -1.5f, "-1.5"},
        {"scBellFreq", 632.0f, "632"},     {"bandsPerOct", 12.0f, "100 %"},
        {"bandsPerOct", 2.0f, "0 %"},      {"detMode", 1.0f, "Peak"},
        {"scLpfSlope", 0.0f, "12 dB/oct"}, {"linkMode", 1.0f, "Mid/Side"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textAt(c.id, c.value), c.text) << c.id << " at " << c.value;
}

TEST_F(ParameterSetTest, TypedTextsGiveTheirValues)
{
    struct Case
    {
        const char* id;
        const char* text;
        float value;
    };
    // For bandsPerOct a percentage p maps to 2 + p / 10, so "35 %" gives 5.5. Its sign is dropped,
    // so "-20" reads as 20 % and gives 4, while "250" stops at 100 % and "abc" counts as 0 %. The
    // balance and the threshold keep the sign and are clamped to their range instead: "-5" gives 0
    // and "-100" gives -48.
    const Case cases[] = {
        {"msBalance", "side", 100.0f},
        {"msBalance", "  Stereo  ", 50.0f},
        {"msBalance", "both", 50.0f},
        {"msBalance", "mid", 0.0f},
        {"msBalance", "25 %", 25.0f},
        {"msBalance", "-5", 0.0f},
        {"bandsPerOct", "35 %", 5.5f},
        {"bandsPerOct", "-20", 4.0f},
        {"bandsPerOct", "250", 12.0f},
        {"bandsPerOct", "abc", 2.0f},
        {"threshold", "-12 dB", -12.0f},
        {"threshold", "dB", 0.0f},
        {"threshold", "  -1.5e1dB", -15.0f},
        {"threshold", "-100", -48.0f},
        {"attack", "0.5ms", 0.5f},
        {"release", "1e3 ms", 1000.0f},
        {"output", "+6 dB", 6.0f},
        {"agReleaseMs", "250 ms", 250.0f},
        {"depthAmt", "50%", 50.0f},
        {"scHpfFreq", "120", 120.0f},
        {"detMode", "Peak", 1.0f},
        {"scHpfSlope", "24 dB/oct", 1.0f},
        {"autoGain", "On", 1.0f},
    };
    // The tolerance absorbs the float rounding of the trip through the normalised value.
    for (const auto& c : cases)
        EXPECT_NEAR(valueFor(c.id, c.text), c.value, 1.0e-4f) << c.id << " from '" << c.text << "'";
}
} // namespace

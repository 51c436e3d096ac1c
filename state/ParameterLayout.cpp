/*
 * Builds the parameter layout that a value tree state takes at construction. Small factory
 * functions turn compact rows of numbers and conversion functions into framework parameter
 * objects, and one long call adds them in sequence. The rows hold plain units such as dB or ms;
 * the framework derives the host's 0 to 1 position from range and skew. Stored sessions and
 * automation rely on the identifiers, ranges and choice orders, so changing one alters what
 * existing projects mean.
 */
#include "state/ParameterLayout.h"

#include "state/ParameterIds.h"
#include "state/ParameterText.h"

namespace
{
using Attributes = juce::AudioParameterFloatAttributes;
using ToText = juce::String (*)(float, int);
using FromText = float (*)(const juce::String&);

// Rows are filled by position, so the order of the fields must match the braces in every makeFloat
// call.
struct FloatSpec
{
    const char* id;
    const char* name;
    // An interval of 0 leaves the value continuous. The skew bends the control: value = minimum +
    // span * position^(1 / skew). With 20 to 20000 Hz and a skew of 0.25, the middle position
    // gives 20 + 19980 * 0.5^4, about 1269 Hz; a skew of 1 is linear.
    float minimum, maximum, interval, skew, defaultValue;
    const char* label;
    ToText toText;     // nullptr keeps the framework's conversion
    FromText fromText; // nullptr keeps the framework's conversion
};

// The version hint is stored in the ParameterID and affects how Audio Unit builds order their
// parameters, so an established value should stay as it is. Only bandsPerOct passes something
// other than 1.
std::unique_ptr<juce::RangedAudioParameter> makeFloat(const FloatSpec& spec, int versionHint = 1)
{
    // Each of these calls returns a changed copy, so the result must be assigned back or the
    // setting is lost.
    auto attributes = Attributes().withLabel(spec.label);
    if (spec.toText != nullptr)
        attributes = attributes.withStringFromValueFunction(spec.toText);
    if (spec.fromText != nullptr)
        attributes = attributes.withValueFromStringFunction(spec.fromText);
    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{spec.id, versionHint}, spec.name,
        juce::NormalisableRange<float>(spec.minimum, spec.maximum, spec.interval, spec.skew),
        spec.defaultValue, attributes);
}

std::unique_ptr<juce::RangedAudioParameter> makeBool(const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, 1}, name, defaultValue);
}

// The parameter's plain value is the index into `choices`, and that index is what a saved state
// holds.
std::unique_ptr<juce::RangedAudioParameter> makeChoice(const char* id, const char* name,
                                                       const juce::StringArray& choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{id, 1}, name, choices,
                                                        defaultIndex);
}

// The order matters because states store the index: 3 selects the fourth entry, 48 dB/oct, and an
// entry inserted before it would change what old sessions select.
const juce::StringArray slopeChoices{"12 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct"};
} // namespace

// The defaults serve twice: as the start values of a new instance and as what
// PresetManager::resetToDefault writes back. Paired text conversions must agree with each other;
// msBalance, for instance, shows 50 as OFF and reads OFF back as 50.
juce::AudioProcessorValueTreeState::ParameterLayout createPluginParameterLayout()
{
    using namespace ParameterText;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Eight of these are host-visible and saved but deliberately not read by the audio path, which
    // uses fixed values in their place: bandsPerOct, agAnchor, agAttackMs, agReleaseMs, agSpeedAmt,
    // linkMode, detDirect and hugThreshold. Sessions and presets carry them; do not wire them up.

    layout.add(makeFloat({ParamId::threshold, "Threshold", -48.0f, 0.0f, 0.1f, 1.0f, 0.0f, "dB", decibels,
                          leadingNumber}),
               makeFloat({ParamId::attack, "Attack", 0.1f, 250.0f, 0.01f, 0.35f, 10.0f, "ms", attackTime,
                          leadingNumber}),
               makeFloat({ParamId::release, "Release", 5.0f, 2000.0f, 0.1f, 0.35f, 100.0f, "ms", releaseTime,
                          leadingNumber}),
               makeBool(ParamId::autoGain, "Auto Gain", false),
               makeChoice(ParamId::detMode, "Detection", {"RMS", "Peak"}, 0),
               makeBool(ParamId::delta, "Delta", false),
               makeFloat({ParamId::depthAmt, "Depth", 0.0f, 200.0f, 0.1f, 1.0f, 100.0f, "%", percent,
                          leadingNumber}),
               makeFloat({ParamId::stereoLink, "Stereo Link", 0.0f, 100.0f, 1.0f, 1.0f, 100.0f, "%", percent,
                          leadingNumber}),
               makeFloat({ParamId::msBalance, "Mid/Side", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%", midSide,
                          midSideFromText}),
               makeChoice(ParamId::linkMode, "Link Mode", {"Stereo Link", "Mid/Side"}, 0),
               makeFloat({ParamId::scHpfFreq, "SC HPF Freq", 20.0f, 20000.0f, 1.0f, 0.25f, 20.0f, "Hz",
                          nullptr, nullptr}),
               makeChoice(ParamId::scHpfSlope, "SC HPF Slope", slopeChoices, 3),
               makeFloat({ParamId::scLpfFreq, "SC LPF Freq", 20.0f, 20000.0f, 1.0f, 0.25f, 20000.0f, "Hz",
                          nullptr, nullptr}),
               makeChoice(ParamId::scLpfSlope, "SC LPF Slope", slopeChoices, 3),
               makeFloat({ParamId::scBellFreq, "Bell Freq", 20.0f, 20000.0f, 1.0f, 0.25f, 632.0f, "Hz",
                          nullptr, nullptr}),
               makeFloat({ParamId::scBellGain, "Bell Bias", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, "dB", decibels,
                          nullptr}),
               makeFloat({ParamId::scBellQ, "Bell Q", 0.3f, 8.0f, 0.01f, 0.4f, 1.0f, "", bellQ, nullptr}),
               makeBool(ParamId::extSc, "External SC", false),
               makeFloat({ParamId::tilt, "Threshold Tilt", -6.0f, 6.0f, 0.5f, 1.0f, 0.0f, "dB/oct", nullptr,
                          nullptr}),
               makeFloat({ParamId::agSpeedAmt, "Auto Gain Speed", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%",
                          percent, leadingNumber}),
               makeFloat({ParamId::output, "Output", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB", decibels,
                          leadingNumber}),
               makeBool(ParamId::agAnchor, "Auto Gain Anchor", false),
               makeFloat({ParamId::agAttackMs, "Auto Gain Attack", 0.0f, 2000.0f, 1.0f, 0.4f, 350.0f, " ms",
                          nullptr, nullptr}),
               makeFloat({ParamId::agReleaseMs, "Auto Gain Release", 0.0f, 2000.0f, 1.0f, 0.4f, 600.0f, " ms",
                          wholeMilliseconds, leadingNumber}),
               makeFloat({ParamId::bandsPerOct, "Resolution", 2.0f, 12.0f, 0.0f, 1.0f, 3.0f, "", resolution,
                          resolutionFromText},
                         3),
               makeBool(ParamId::detDirect, "Direct Detection", true),
               makeBool(ParamId::hugThreshold, "Exact", true));
    return layout;
}

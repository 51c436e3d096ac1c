// The Windows renderer, run under Wine, against the Linux renderer on the same input and settings
// (rendered by the ctest fixtures of tests/windows). The two C maths libraries round exp, pow, tan
// and their kin differently in the last bit, and the engine carries those differences on, so the
// renders are not bit-identical: a few dozen of the 576000 samples differ, by at most 6e-8
// (-144 dBFS) when measured. The tolerance, -120 dBFS, sits far below the difference that moving
// the threshold by 0.1 dB makes (1.5e-2 measured), which the second case checks, so a wrong EQ
// cannot pass.
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double tolerance = 1.0e-6; // -120 dBFS

struct Render
{
    double sampleRate = 0.0;
    juce::AudioBuffer<float> samples;
};

Render readRender(const char* name)
{
    const auto file = juce::File(TVT_RENDER_COMPARISON_DIR).getChildFile(name);
    Render render;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return render;
    }
    render.sampleRate = reader->sampleRate;
    render.samples.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&render.samples, 0, render.samples.getNumSamples(), 0, true, true);
    return render;
}

double largestDifference(const Render& a, const Render& b)
{
    double largest = 0.0;
    for (int ch = 0; ch < a.samples.getNumChannels(); ++ch)
        for (int i = 0; i < a.samples.getNumSamples(); ++i)
            largest = std::max(largest, std::abs(static_cast<double>(a.samples.getSample(ch, i)) -
                                                 static_cast<double>(b.samples.getSample(ch, i))));
    return largest;
}

void expectSameShape(const Render& a, const Render& b)
{
    ASSERT_GT(a.samples.getNumSamples(), 0);
    ASSERT_EQ(a.sampleRate, b.sampleRate);
    ASSERT_EQ(a.samples.getNumChannels(), b.samples.getNumChannels());
    ASSERT_EQ(a.samples.getNumSamples(), b.samples.getNumSamples());
}

TEST(RenderComparison, WindowsRenderMatchesLinuxRender)
{
    const auto onLinux = readRender("linux.wav");
    const auto onWindows = readRender("windows.wav");
    expectSameShape(onLinux, onWindows);
    if (HasFatalFailure())
        return;

    const auto difference = largestDifference(onLinux, onWindows);
    RecordProperty("largestDifference", juce::String(difference, 3, true).toStdString());
    EXPECT_LE(difference, tolerance);
}

TEST(RenderComparison, ToleranceSeesATenthOfADecibelOfThreshold)
{
    const auto reference = readRender("linux.wav");
    const auto shifted = readRender("linux-shifted.wav");
    expectSameShape(reference, shifted);
    if (HasFatalFailure())
        return;

    EXPECT_GT(largestDifference(reference, shifted), 100.0 * tolerance);
}
} // namespace

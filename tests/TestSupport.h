#pragma once

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <random>

namespace testing_support
{
// Sets a parameter in real units the way a host does, through its normalised value.
inline void setParameter(VorlexAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters().getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// Makes `name` the current preset, as loading a preset of that name with the live values would.
inline void nameCurrentPreset(VorlexAudioProcessor& processor, const juce::String& name)
{
    auto state = processor.presetManager().captureState();
    state.setProperty("presetName", name, nullptr);
    processor.presetManager().applyState(state, true);
    processor.undoManager().beginNewTransaction();
}

inline float parameterValue(VorlexAudioProcessor& processor, const char* id)
{
    return processor.parameters().getRawParameterValue(id)->load();
}

// Main input and output on `main` (the same, as the plug-in requires), the sidechain on `sidechain`.
inline juce::AudioProcessor::BusesLayout busesLayout(const juce::AudioChannelSet& main,
                                                     const juce::AudioChannelSet& sidechain)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(main);
    layout.inputBuses.add(sidechain);
    layout.outputBuses.add(main);
    return layout;
}

// A stereo test signal: noise with two loud tones, different in each channel.
inline juce::AudioBuffer<float> makeTestSignal(int channels, int samples, double sampleRate,
                                               unsigned seed = 7)
{
    juce::AudioBuffer<float> signal(channels, samples);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (int ch = 0; ch < channels; ++ch)
    {
        const double frequency = ch == 0 ? 1000.0 : 2519.8;
        for (int i = 0; i < samples; ++i)
            signal.setSample(ch, i,
                             noise(random) +
                                 0.5f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi *
                                                                    frequency * i / sampleRate)));
    }
    return signal;
}

// Runs `audio` through the processor in host blocks of `blockSize`, in place. Extra channels of the
// process buffer beyond `audio` (a sidechain bus) are filled from `sidechain` when given.
inline void renderInBlocks(VorlexAudioProcessor& processor, juce::AudioBuffer<float>& audio, int blockSize,
                           const juce::AudioBuffer<float>* sidechain = nullptr)
{
    const int busChannels = processor.getTotalNumInputChannels();
    juce::AudioBuffer<float> block(juce::jmax(busChannels, processor.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin(blockSize, audio.getNumSamples() - start);
        block.setSize(block.getNumChannels(), n, false, false, true);
        block.clear();
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            block.copyFrom(ch, 0, audio, ch, start, n);
        if (sidechain != nullptr)
            for (int ch = 0; ch < sidechain->getNumChannels(); ++ch)
                block.copyFrom(audio.getNumChannels() + ch, 0, *sidechain, ch, start, n);
        processor.processBlock(block, midi);
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            audio.copyFrom(ch, start, block, ch, 0, n);
    }
}

// A folder name no other test process can pick: the suite runs its tests as parallel processes, and a
// free name that two of them look up at once is taken by both, until the first to finish deletes it
// under the other.
inline juce::File uniqueTempFolder(const juce::String& prefix)
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory)
        .getChildFile(prefix + "-" + juce::Uuid().toString());
}
} // namespace testing_support

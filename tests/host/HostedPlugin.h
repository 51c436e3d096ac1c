#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A built bundle loaded through JUCE's own plug-in hosting, the way a host loads it. The format
// outlives the instance it created.
struct HostedPlugin
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription description;
    juce::String error;
};

// Loads the first plug-in that the format finds for fileOrIdentifier (a bundle path or a URI).
HostedPlugin loadPlugin(std::unique_ptr<juce::AudioPluginFormat> format, const juce::String& fileOrIdentifier,
                        double sampleRate, int blockSize);

HostedPlugin loadBuiltVst3(double sampleRate, int blockSize);

// Uniform noise in [-0.5, 0.5) on every channel, from a fixed seed.
void fillWithNoise(juce::AudioBuffer<float>& buffer, juce::Random& random);

bool allSamplesFinite(const juce::AudioBuffer<float>& buffer, int numChannels);

// Sum of the squared samples of the first numChannels channels.
double signalEnergy(const juce::AudioBuffer<float>& buffer, int numChannels);

// The hosted parameter with this identifier, found by its place in the host's order.
juce::AudioProcessorParameter& hostedParameter(juce::AudioPluginInstance& instance, const char* id);

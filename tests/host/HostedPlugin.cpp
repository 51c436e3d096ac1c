/*
 * Creates plug-in instances through a JUCE format object, and gives tests the means to feed them
 * noise, measure their output and reach their parameters. The loaders don't throw or assert on
 * failure: they return a HostedPlugin whose instance is null and whose error says why, so callers
 * check the instance first.
 */
#include "tests/host/HostedPlugin.h"

#include "tests/HostVisibleParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

HostedPlugin loadPlugin(std::unique_ptr<juce::AudioPluginFormat> format, const juce::String& fileOrIdentifier,
                        double sampleRate, int blockSize)
{
    HostedPlugin hosted;
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile(found, fileOrIdentifier);
    if (found.isEmpty())
    {
        hosted.error = "no plug-in found in " + fileOrIdentifier;
        return hosted;
    }
    hosted.description = *found.getFirst();
    hosted.instance =
        format->createInstanceFromDescription(hosted.description, sampleRate, blockSize, hosted.error);
    // Moved only after its last use above. The struct declares format before instance, so
    // destruction releases the instance first.
    hosted.format = std::move(format);
    return hosted;
}

HostedPlugin loadBuiltVst3(double sampleRate, int blockSize)
{
    // The build names the binary inside the bundle; hosts are given the bundle itself, except that
    // JUCE 7.0.5's Windows host takes only the DLL inside it, which carries the bundle's name.
    const juce::File binaryFolder(TVT_VST3_BINARY_DIR);
    // Two levels up from the binary's folder: Name.vst3/Contents/x86_64-linux leads to Name.vst3.
    const auto bundle = binaryFolder.getParentDirectory().getParentDirectory();
#if JUCE_WINDOWS
    const auto plugin = binaryFolder.getChildFile(bundle.getFileName());
#else
    const auto& plugin = bundle;
#endif
    return loadPlugin(std::make_unique<juce::VST3PluginFormat>(), plugin.getFullPathName(), sampleRate,
                      blockSize);
}

void fillWithNoise(juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    // Samples are drawn channel by channel, so the same seed repeats the same noise only for the
    // same buffer shape.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(ch, i, random.nextFloat() - 0.5f);
}

bool allSamplesFinite(const juce::AudioBuffer<float>& buffer, int numChannels)
{
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(ch, i)))
                return false;
    return true;
}

double signalEnergy(const juce::AudioBuffer<float>& buffer, int numChannels)
{
    double sum = 0.0;
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += static_cast<double>(buffer.getSample(ch, i)) * buffer.getSample(ch, i);
    return sum;
}

// The index in hostVisibleParameters is used directly as the index in getParameters(), so that
// table must keep the host's order. An unknown id trips the assertion in debug builds only;
// callers must pass a listed one.
juce::AudioProcessorParameter& hostedParameter(juce::AudioPluginInstance& instance, const char* id)
{
    const auto* begin = std::begin(hostVisibleParameters);
    const auto* at = std::find_if(begin, std::end(hostVisibleParameters),
                                  [id](const HostVisibleParameter& p) { return std::strcmp(p.id, id) == 0; });
    jassert(at != std::end(hostVisibleParameters));
    return *instance.getParameters()[static_cast<int>(at - begin)];
}

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace OfflineRender
{
// Gives the processor a main bus of `mainChannels` in and out and, when `sidechainChannels` is not 0,
// a sidechain of that many channels; otherwise the sidechain bus is disabled.
juce::Result configureBuses(juce::AudioProcessor& processor, int mainChannels, int sidechainChannels);

// Called after each block with the samples done so far and the total.
using ProgressCallback = std::function<void(int done, int total)>;

// Runs the processor over the whole input the way a host bounces a track: non-realtime, a play head
// reporting a playing transport, prepare, one process call per host block (the last one shorter),
// release. The sidechain, when given, must be at least as long as the input and match the bus.
// Returns the output, as long as the input.
juce::AudioBuffer<float> render(juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                const juce::AudioBuffer<float>* sidechain, double sampleRate, int blockSize,
                                const ProgressCallback& onProgress = {});
} // namespace OfflineRender

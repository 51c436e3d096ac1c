/*
 * Drives an audio processor over a whole buffer in blocks and collects its output. configureBuses
 * has to succeed first, because render takes its channel counts from the processor's buses. Each
 * block is copied in, processed in place and copied out before the play head advances, so the
 * processor sees the time of the block's first sample.
 */
#include "tools/render/OfflineRender.h"

namespace
{
// Every count other than 1 becomes stereo, so callers must pass 1 or 2.
juce::AudioChannelSet channelSetFor(int channels)
{
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

// The transport of an offline bounce: playing from the start, advanced by each block.
class BouncePlayHead : public juce::AudioPlayHead
{
public:
    explicit BouncePlayHead(double rate)
        : sampleRate(rate)
    {
    }

    // With 512-sample blocks at 48 kHz, the third block is reported at sample 1024, about 0.0213
    // s.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setIsPlaying(true);
        position.setTimeInSamples(samplePosition);
        position.setTimeInSeconds(static_cast<double>(samplePosition) / sampleRate);
        return position;
    }

    void advance(int samples) { samplePosition += samples; }

private:
    double sampleRate;
    juce::int64 samplePosition = 0;
};

// Copies `length` samples of every source channel from `sourceStart` to the start of the block,
// beginning at `firstChannel`.
void copyIntoBlock(juce::AudioBuffer<float>& block, int firstChannel, const juce::AudioBuffer<float>& source,
                   int sourceStart, int length)
{
    for (int ch = 0; ch < source.getNumChannels(); ++ch)
        block.copyFrom(firstChannel + ch, 0, source, ch, sourceStart, length);
}
} // namespace

namespace OfflineRender
{
juce::Result configureBuses(juce::AudioProcessor& processor, int mainChannels, int sidechainChannels)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(channelSetFor(mainChannels));
    layout.outputBuses.add(channelSetFor(mainChannels));
    // A layout has to list the second input bus even when it is unused, so it is added as disabled
    // rather than left out.
    if (processor.getBusCount(true) > 1)
        layout.inputBuses.add(sidechainChannels > 0 ? channelSetFor(sidechainChannels)
                                                    : juce::AudioChannelSet::disabled());
    else if (sidechainChannels > 0)
        return juce::Result::fail("the plug-in has no sidechain input");

    if (!processor.setBusesLayout(layout))
        return juce::Result::fail("the plug-in does not accept " + juce::String(mainChannels) +
                                  "-channel audio with a " + juce::String(sidechainChannels) +
                                  "-channel sidechain");
    return juce::Result::ok();
}

juce::AudioBuffer<float> render(juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                const juce::AudioBuffer<float>* sidechain, double sampleRate, int blockSize,
                                const ProgressCallback& onProgress)
{
    const int total = input.getNumSamples();
    const int mainChannels = processor.getMainBusNumOutputChannels();
    // Sidechain channels follow the main inputs in the block: with a stereo main bus they start at
    // index 2.
    const int sidechainFirstChannel = processor.getMainBusNumInputChannels();
    jassert(input.getNumChannels() == mainChannels);

    BouncePlayHead playHead(sampleRate);
    // Play head, mode and rate are set before prepareToPlay, so the processor can already rely on
    // them while it prepares.
    processor.setPlayHead(&playHead);
    processor.setNonRealtime(true);
    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);

    juce::AudioBuffer<float> output(mainChannels, total);
    // Input and output share the same channels, so the block needs the larger count: stereo with a
    // stereo sidechain has 4 in and 2 out, hence 4.
    juce::AudioBuffer<float> block(
        juce::jmax(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    // blockSize must be at least 1, or `start` would never advance.
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = juce::jmin(blockSize, total - start);
        // This is a view onto the memory of `block`, not a copy, and is as long as the samples
        // left: 1200 samples in blocks of 512 give 512, 512 and 176. Clearing it removes the
        // previous block's output and leaves silence in channels that no source fills, such as an
        // enabled sidechain without audio.
        juce::AudioBuffer<float> hostBlock(block.getArrayOfWritePointers(), block.getNumChannels(), n);
        hostBlock.clear();
        copyIntoBlock(hostBlock, 0, input, start, n);
        if (sidechain != nullptr)
            copyIntoBlock(hostBlock, sidechainFirstChannel, *sidechain, start, n);

        processor.processBlock(hostBlock, midi);

        for (int ch = 0; ch < mainChannels; ++ch)
            output.copyFrom(ch, start, hostBlock, ch, 0, n);
        playHead.advance(n);
        if (onProgress)
            onProgress(start + n, total);
    }

    processor.releaseResources();
    // The play head lives on this function's stack, so the processor must let go of it before
    // returning.
    processor.setPlayHead(nullptr);
    return output;
}
} // namespace OfflineRender

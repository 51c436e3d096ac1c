/*
 * Runs a plug-in on its own thread with synthetic input and measures what each block costs. For
 * every block, run() fills the buffer, times processBlock, checks the output and sleeps until the
 * next due time. Counters are atomics, so usage() can be called while the thread runs; subtracting
 * two readings gives the figures for the interval between them.
 */
#include "tests/window/RealtimeAudio.h"

#include "tests/host/HostedPlugin.h"
#include "tests/window/ProcessMeters.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
struct Tone
{
    double frequency;
    float amplitude;
};
// Loud against the plug-in's default 0 dB threshold line.
constexpr Tone tones[] = {{220.0, 0.5f}, {1500.0, 0.35f}, {6000.0, 0.25f}};
constexpr float noiseAmplitude = 0.05f;
} // namespace

RealtimeAudio::Usage RealtimeAudio::Usage::operator-(const Usage& earlier) const
{
    return {blocks - earlier.blocks, cpuNanoseconds - earlier.cpuNanoseconds,
            lateBlocks - earlier.lateBlocks};
}

double RealtimeAudio::Usage::microsecondsPerBlock() const
{
    return blocks > 0 ? static_cast<double>(cpuNanoseconds) / 1000.0 / static_cast<double>(blocks) : 0.0;
}

RealtimeAudio::RealtimeAudio(juce::AudioProcessor& plugin_)
    : plugin(plugin_)
{
    // The plug-in must be prepared before the thread starts, since run() calls processBlock
    // straight away.
    plugin.prepareToPlay(sampleRate, blockSize);
    thread = std::thread([this] { run(); });
}

RealtimeAudio::~RealtimeAudio()
{
    stopRequested = true;
    // The flag is tested once per block, so this may wait for the current block and its sleep.
    // Resources are released only after the join, when processBlock can no longer be running.
    thread.join();
    plugin.releaseResources();
}

RealtimeAudio::Usage RealtimeAudio::usage() const
{
    return {blocks.load(), cpuNanoseconds.load(), lateBlocks.load()};
}

double RealtimeAudio::medianMicrosecondsPerBlock(const Usage& from, const Usage& to) const
{
    // Only the latest 32768 times are kept, so a longer range loses its oldest blocks: from 0 to
    // 40000, the median covers blocks 7232 to 39999.
    const auto first = std::max(from.blocks, to.blocks - blocksKept);
    if (to.blocks <= first)
        return 0.0;
    std::vector<std::int64_t> times;
    for (auto block = first; block < to.blocks; ++block)
        times.push_back(blockNanoseconds[static_cast<size_t>(block % blocksKept)]);
    const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    // Only the middle element needs its sorted place. For an even count it is the upper of the two
    // middle values.
    std::nth_element(times.begin(), middle, times.end());
    return static_cast<double>(*middle) / 1000.0;
}

void RealtimeAudio::run()
{
    using Clock = std::chrono::steady_clock;
    const auto blockPeriod =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(blockSize / sampleRate));
    const int channels = std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(channels, blockSize);
    juce::MidiBuffer midi;
    auto due = Clock::now();
    for (std::int64_t block = 0; !stopRequested; ++block)
    {
        // The plug-in writes its output over the input, so the buffer is filled afresh each time.
        // The running sample position keeps the tones continuous across blocks.
        fillInput(buffer, block * blockSize);
        const auto cpuBefore = threadCpuNanoseconds();
        plugin.processBlock(buffer, midi);
        const auto spent = threadCpuNanoseconds() - cpuBefore;
        cpuNanoseconds += spent;
        blockNanoseconds[static_cast<size_t>(block % blocksKept)] = spent;
        if (!allSamplesFinite(buffer, plugin.getTotalNumOutputChannels()))
            finite = false;
        ++blocks;
        // Advancing from the previous due time, about 10.67 ms per block, rather than from now
        // keeps delays from adding up. After a late block the sleep returns at once and the loop
        // catches up.
        due += blockPeriod;
        if (Clock::now() > due)
            ++lateBlocks;
        std::this_thread::sleep_until(due);
    }
}

void RealtimeAudio::fillInput(juce::AudioBuffer<float>& buffer, std::int64_t firstSample)
{
    for (int i = 0; i < blockSize; ++i)
    {
        const double t = static_cast<double>(firstSample + i) / sampleRate;
        float tone = 0.0f;
        for (const auto& [frequency, amplitude] : tones)
            tone +=
                amplitude * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * frequency * t));
        // Channels share the tone but each draws its own noise, scaled from 0..1 to -0.05..0.05.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample(ch, i, tone + noiseAmplitude * (2.0f * noise.nextFloat() - 1.0f));
    }
}

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

// A thread of its own that feeds a hosted plug-in blocks of 512 samples at 48 kHz, paced by the
// clock as an audio device would: quiet noise under loud tones, so that the plug-in has something
// to reduce and its display something to show. It keeps the thread CPU time spent in each block.
class RealtimeAudio
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    struct Usage
    {
        std::int64_t blocks = 0;
        std::int64_t cpuNanoseconds = 0; // inside processBlock, on the audio thread
        std::int64_t lateBlocks = 0;     // blocks that finished after the next block was due

        Usage operator-(const Usage& earlier) const;
        double microsecondsPerBlock() const;
    };

    // Prepares the plug-in and starts processing.
    explicit RealtimeAudio(juce::AudioProcessor& plugin);
    // Stops processing, then releases the plug-in's resources.
    ~RealtimeAudio();

    RealtimeAudio(const RealtimeAudio&) = delete;
    RealtimeAudio& operator=(const RealtimeAudio&) = delete;

    Usage usage() const;
    // The median of the thread CPU times of the blocks counted from `from` to `to` (two usage()
    // readings), in microseconds: unlike the mean, it stays put when other load on the machine
    // slows a few of the blocks down.
    double medianMicrosecondsPerBlock(const Usage& from, const Usage& to) const;

    // False once any output sample was not finite.
    bool outputStayedFinite() const { return finite.load(); }

private:
    void run();
    void fillInput(juce::AudioBuffer<float>& buffer, std::int64_t firstSample);

    juce::AudioProcessor& plugin;
    juce::Random noise{7};
    std::atomic<bool> stopRequested{false};
    std::atomic<std::int64_t> blocks{0}, cpuNanoseconds{0}, lateBlocks{0};
    std::atomic<bool> finite{true};
    // Each block's CPU time at its count modulo the size, written before the count moves on.
    static constexpr std::int64_t blocksKept = 1 << 15;
    std::vector<std::int64_t> blockNanoseconds = std::vector<std::int64_t>(blocksKept);
    std::thread thread;
};

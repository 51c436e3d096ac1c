// Cost of the detector display on the message thread: one 33 ms timer tick's worth of 48 kHz stereo
// input (and sidechain) through the display's band analyser, and the whole tick. The "core share"
// counter is the fraction of one core a live display spends on it; the report's last table gives it in
// per cent.
#include "display/DisplayAnimation.h"
#include "display/ScopedFlushDenormals.h"
#include "engine/DynamicEqEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int tickSamples = 1600; // 33.3 ms at 48 kHz
constexpr double tickSeconds = tickSamples / rate;

std::vector<float> noise(std::uint32_t seed)
{
    std::vector<float> out(tickSamples);
    for (float& sample : out)
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        sample = 0.25f * static_cast<float>(seed * (2.0 / 4294967296.0) - 1.0);
    }
    return out;
}

// A prepared engine whose feed the benchmark fills as the audio thread would between two ticks.
struct LiveFeed
{
    std::unique_ptr<DynamicEqEngine> engine = std::make_unique<DynamicEqEngine>();
    DisplayFeed& feed = engine->displayFeed();
    std::vector<float> left = noise(0x1234567u), right = noise(0x7654321u);
    bool withSidechain;

    explicit LiveFeed(bool sidechain)
        : withSidechain(sidechain)
    {
        engine->prepare(rate);
        feed.consumer().setDisplayLive(true);
    }

    void pushOneTick()
    {
        feed.pushInput(left.data(), right.data(), tickSamples);
        if (withSidechain)
            feed.pushSidechain(right.data(), left.data(), tickSamples);
        else
            feed.markSidechainIdle();
    }
};

// Seconds spent per second of audio.
void reportCoreShare(benchmark::State& state)
{
    state.counters["core share"] = benchmark::Counter(
        double(state.iterations()) * tickSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

double fastest(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

void analyserTick(benchmark::State& state)
{
    LiveFeed live(state.range(0) != 0);
    DisplayBandAnalyser analyser(live.feed.consumer());
    analyser.runAnalyser(); // takes the generation and designs the bands
    const ScopedFlushDenormals noDenormals;
    for (auto _ : state)
    {
        state.PauseTiming();
        live.pushOneTick();
        state.ResumeTiming();
        analyser.runAnalyser();
    }
    reportCoreShare(state);
    state.SetLabel(std::to_string(analyser.analysisBandCount()) + " bands");
}

void wholeTick(benchmark::State& state)
{
    LiveFeed live(state.range(0) != 0);
    auto animation = std::make_unique<DisplayAnimation>(live.feed.consumer());
    DisplayAnimation::TickInput input;
    input.externalSidechain = live.withSidechain;
    for (auto _ : state)
    {
        state.PauseTiming();
        live.pushOneTick();
        input.nowMs += 1000.0 * tickSeconds;
        state.ResumeTiming();
        animation->tick(input);
    }
    reportCoreShare(state);
}
} // namespace

BENCHMARK(analyserTick)
    ->Name("DisplayAnalyserTick/Sidechain")
    ->Arg(0)
    ->Arg(1)
    ->ComputeStatistics("min", fastest);
BENCHMARK(wholeTick)->Name("DisplayTimerTick/Sidechain")->Arg(0)->Arg(1)->ComputeStatistics("min", fastest);

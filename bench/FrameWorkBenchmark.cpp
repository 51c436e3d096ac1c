// The engine's once-per-frame work outside the bells, each part on its own: the band solve of one lane
// and of two lanes side by side, and the auto gain's measurement of a frame's input and output. Their
// share of the whole engine is too small to see in the processBlock cases on a shared machine.
#include "engine/AutoGain.h"
#include "engine/BandSet.h"
#include "engine/DynamicEq.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int frameLength = 16;
constexpr int targetSets = 64;

// Every band reducing by 2 to 12 dB, changing from frame to frame.
std::vector<double> reducingTargets(int bandCount, std::uint32_t seed)
{
    std::vector<double> targets(static_cast<size_t>(targetSets * BandSet::maxBands), 0.0);
    for (int set = 0; set < targetSets; ++set)
        for (int band = 0; band < bandCount; ++band)
        {
            seed = seed * 1664525u + 1013904223u;
            targets[static_cast<size_t>(set * BandSet::maxBands + band)] =
                2.0 + 10.0 * (seed >> 8) / 16777216.0;
        }
    return targets;
}

struct Solve
{
    BandSet bands;
    std::unique_ptr<DynamicEq> eq = std::make_unique<DynamicEq>();
    std::vector<double> givenA, givenB;
    double targetA[BandSet::maxBands] = {};
    double targetB[BandSet::maxBands] = {};

    Solve()
    {
        bands.build(rate, 1.0 / 3.0);
        eq->onBandsBuilt(bands, true);
        givenA = reducingTargets(bands.bandCount, 0x1234567u);
        givenB = reducingTargets(bands.bandCount, 0x7654321u);
    }

    void load(int set)
    {
        const auto offset = static_cast<std::ptrdiff_t>(set * BandSet::maxBands);
        std::copy(givenA.begin() + offset, givenA.begin() + offset + bands.bandCount, targetA);
        std::copy(givenB.begin() + offset, givenB.begin() + offset + bands.bandCount, targetB);
    }
};

void bandSolveOneLane(benchmark::State& state)
{
    Solve solve;
    int set = 0;
    for (auto _ : state)
    {
        solve.load(set);
        solve.eq->solve(solve.targetA, solve.bands.bandCount);
        benchmark::DoNotOptimize(solve.targetA);
        set = (set + 1) % targetSets;
    }
}

void bandSolveTwoLanes(benchmark::State& state)
{
    Solve solve;
    int set = 0;
    for (auto _ : state)
    {
        solve.load(set);
        solve.eq->solve(solve.targetA, solve.targetB, solve.bands.bandCount);
        benchmark::DoNotOptimize(solve.targetA);
        benchmark::DoNotOptimize(solve.targetB);
        set = (set + 1) % targetSets;
    }
}

// One frame of stereo pink-ish noise measured before and after an EQ that changed it.
void autoGainFrameMeasurement(benchmark::State& state)
{
    AutoGain autoGain;
    autoGain.prepare(rate);
    std::vector<float> in0(48000), in1(48000), out0(48000), out1(48000);
    std::uint32_t seed = 0x2468aceu;
    for (size_t i = 0; i < in0.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        in0[i] = 0.1f * static_cast<float>((seed >> 8) / 16777216.0 - 0.5);
        in1[i] = 0.5f * in0[i] + 0.05f * static_cast<float>((seed & 0xff) / 256.0 - 0.5);
        out0[i] = 0.7f * in0[i];
        out1[i] = 0.8f * in1[i];
    }
    size_t position = 0;
    for (auto _ : state)
    {
        if (position + frameLength > in0.size())
            position = 0;
        autoGain.measureInput(&in0[position], &in1[position], frameLength, true);
        autoGain.measureOutput(&out0[position], &out1[position], frameLength, true);
        autoGain.computeGains(EngineSettings{}, true, frameLength);
        position += frameLength;
    }
}
} // namespace

BENCHMARK(bandSolveOneLane);
BENCHMARK(bandSolveTwoLanes);
BENCHMARK(autoGainFrameMeasurement);

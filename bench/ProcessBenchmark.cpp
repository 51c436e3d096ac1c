// Cost of VorlexAudioProcessor::processBlock at 48 kHz stereo, against a floor kernel: a plain scalar
// cascade of as many double biquads per sample as the engine runs when every band is reducing. At the
// end a table gives every case's cost as a ratio to the floor and as a share of one core.
#include "engine/Biquad.h"
#include "engine/CurveFunctions.h"
#include "plugin/PluginProcessor.h"
#include "state/ParameterIds.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int signalLength = 48000;
const char* const floorName = "FloorKernel";

// Deterministic pink noise (white noise through Paul Kellet's economy pinking filter).
std::vector<float> pinkNoise(int samples, float gain, std::uint32_t seed)
{
    std::vector<float> out((size_t)samples);
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (auto& sample : out)
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        const double white = seed * (2.0 / 4294967296.0) - 1.0;
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        sample = gain * static_cast<float>(b0 + b1 + b2 + white * 0.1848);
    }
    return out;
}

struct Scenario
{
    float thresholdDb;
    float noiseGain;
    bool displayLive;
    float msBalance = 50.0f;
    bool autoGain = false;
};

// Below: the noise never reaches a 0 dB threshold. Reducing: every band is cut, by 7 dB on average.
const Scenario belowThreshold{0.0f, 0.05f, false};
// An open editor over idle bells, where the display's share of the audio thread is largest.
const Scenario belowThresholdWithDisplay{0.0f, 0.05f, true};
const Scenario everyBandReducing{-40.0f, 0.1f, false};
const Scenario reducingWithDisplay{-40.0f, 0.1f, true};
// Mid/side with the side at half its reduction, so that both lanes keep reducing.
const Scenario reducingMidSide{-40.0f, 0.1f, false, 25.0f};
const Scenario reducingWithAutoGain{-40.0f, 0.1f, false, 50.0f, true};

struct Bench
{
    std::unique_ptr<VorlexAudioProcessor> processor = std::make_unique<VorlexAudioProcessor>();
    std::vector<float> left = pinkNoise(signalLength, 1.0f, 0x1234567u);
    std::vector<float> right = pinkNoise(signalLength, 1.0f, 0x7654321u);

    Bench(const Scenario& scenario, int blockSize, KernelWidth width)
    {
        for (auto* channel : {&left, &right})
            for (auto& s : *channel)
                s *= scenario.noiseGain;
        setParameter(ParamId::threshold, scenario.thresholdDb);
        setParameter(ParamId::msBalance, scenario.msBalance);
        setParameter(ParamId::autoGain, scenario.autoGain ? 1.0f : 0.0f);
        processor->setNonRealtime(true);
        processor->prepareToPlay(rate, blockSize);
        processor->engine().setKernelWidth(width);
        processor->engine().displayFeed().consumer().setDisplayLive(scenario.displayLive);
    }

    void setParameter(const char* id, float value)
    {
        auto* parameter = processor->parameters().getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }

    // Stands in for the display's timer: everything written counts as read, so the rings keep being
    // written without the reading itself being measured.
    void consumeDisplayFeed()
    {
        DisplayFeed::Consumer& feed = processor->engine().displayFeed().consumer();
        feed.skipToNewest(DisplayFeed::Ring::input);
        feed.skipToNewest(DisplayFeed::Ring::sidechain);
    }

    int activeBands() const
    {
        int count = 0;
        for (int j = 0; j < processor->engine().bandSet().bandCount; ++j)
        {
            const DynamicEq& eq = processor->engine().dynamicEqStage();
            count += eq.laneActive(0, j) && eq.laneActive(1, j) ? 1 : 0;
        }
        return count;
    }
};

void processBlock(benchmark::State& state, const Scenario& scenario)
{
    const int blockSize = static_cast<int>(state.range(0));
    const auto width = static_cast<KernelWidth>(state.range(1));
    if (!processorRuns(width))
    {
        state.SkipWithError("this processor lacks the kernel width's instruction set");
        return;
    }
    Bench bench(scenario, blockSize, width);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    auto runOneBlock = [&]
    {
        if (position + blockSize > signalLength)
            position = 0;
        buffer.copyFrom(0, 0, bench.left.data() + position, blockSize);
        buffer.copyFrom(1, 0, bench.right.data() + position, blockSize);
        bench.processor->processBlock(buffer, midi);
        if (scenario.displayLive)
            bench.consumeDisplayFeed();
        position += blockSize;
    };
    for (int i = 0; i < signalLength / blockSize; ++i) // settle the detector and the bells
        runOneBlock();

    const int expectedActive =
        scenario.thresholdDb < -30.0f ? bench.processor->engine().bandSet().bandCount : 0;
    if (bench.activeBands() != expectedActive)
        state.SkipWithError("the scenario does not put the bands in the intended state");

    for (auto _ : state)
    {
        runOneBlock();
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.counters["sec/sample"] = benchmark::Counter(
        double(state.iterations()) * blockSize, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Biquads the engine runs per full-rate stereo sample when every band of both lanes is reducing: the
// detection band-pass pairs at their own rates, the three half-rate decimators of each lane (two
// sections each, at the full, half and quarter rate), no sidechain sections (the default filters are
// bypassed) and one bell per band and lane.
double engineBiquadsPerSample()
{
    VorlexAudioProcessor processor;
    processor.prepareToPlay(rate, 512);
    const BandSet& bands = processor.engine().bandSet();
    double perLane = 2.0 * (1.0 + 0.5 + 0.25); // decimators
    for (int j = 0; j < bands.bandCount; ++j)
        perLane += 2.0 / bands.decimation(j) + 1.0; // band-pass pair, bell
    return 2.0 * perLane;
}

void floorKernel(benchmark::State& state)
{
    const int sections = static_cast<int>(engineBiquadsPerSample() + 0.5);
    std::vector<BiquadCoefficients> coefficients;
    for (int i = 0; i < sections; ++i)
        coefficients.push_back(peakingDesign(rate, 20.0 * std::exp2((i % 30) / 3.0), 3.2, -6.0));
    std::vector<BiquadState> states((size_t)sections);
    const std::vector<float> input = pinkNoise(signalLength, 0.25f, 0x1234567u);
    const int blockSize = static_cast<int>(state.range(0));
    std::vector<float> output((size_t)blockSize);
    int position = 0;
    for (auto _ : state)
    {
        if (position + blockSize > signalLength)
            position = 0;
        for (int i = 0; i < blockSize; ++i)
        {
            double x = input[(size_t)(position + i)];
            for (int k = 0; k < sections; ++k)
                x = processBiquad(coefficients[(size_t)k], states[(size_t)k], x);
            output[(size_t)i] = static_cast<float>(x);
        }
        benchmark::DoNotOptimize(output.data());
        position += blockSize;
    }
    state.counters["sec/sample"] = benchmark::Counter(
        double(state.iterations()) * blockSize, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(std::to_string(sections) + " biquads per sample");
}

// Prints the console report and, at the end, each case against the floor kernel of the same run. With
// repetitions the fastest repetition of each case is compared: on a shared machine other load only ever
// adds time.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
        {
            const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && !fastest))
                continue;
            keep(secondsPerSample, run, "sec/sample", fastest);
            keep(displayCoreShare, run, "core share", fastest);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto floor = secondsPerSample.find(std::string(floorName) + "/512");
        if (floor == secondsPerSample.end())
            return;
        std::printf("\n%-52s %10s %9s %12s\n", "case (stereo, 48 kHz)", "ns/sample", "x floor", "core share");
        for (const auto& [name, seconds] : secondsPerSample)
            std::printf("%-52s %10.1f %9.2f %11.2f%%\n", name.c_str(), seconds * 1e9, seconds / floor->second,
                        seconds * rate * 100.0);
        printWidthsSideBySide(floor->second);
        if (displayCoreShare.empty())
            return;
        std::printf("\n%-52s %10s %12s\n", "display, message thread (48 kHz)", "x floor", "core share");
        for (const auto& [name, share] : displayCoreShare)
            std::printf("%-52s %10.2f %11.2f%%\n", name.c_str(), share / (floor->second * rate),
                        share * 100.0);
    }

private:
    // x floor of each case and block size with the scalar, two-wide, four-wide (AVX) and four-wide
    // AVX-512 kernels in columns.
    void printWidthsSideBySide(double floorSeconds) const
    {
        std::map<std::string, std::map<std::string, double>> byWidth;
        const std::string widthArg = "/width:";
        for (const auto& [name, seconds] : secondsPerSample)
        {
            const auto at = name.rfind(widthArg);
            if (at != std::string::npos)
                byWidth[name.substr(0, at)][name.substr(at + widthArg.size())] = seconds / floorSeconds;
        }
        if (byWidth.empty())
            return;
        std::printf("\n%-52s %9s %9s %9s %9s\n", "x floor by kernel width", "scalar", "two", "four",
                    "4 avx512");
        for (const auto& [name, ratios] : byWidth)
        {
            std::printf("%-52s", name.c_str());
            for (KernelWidth width : allKernelWidths)
            {
                const auto ratio = ratios.find(std::to_string(static_cast<int>(width)));
                if (ratio == ratios.end())
                    std::printf(" %9s", "-");
                else
                    std::printf(" %9.2f", ratio->second);
            }
            std::printf("\n");
        }
    }

    // Per case the counter's value, from the fastest repetition when there are several.
    static void keep(std::map<std::string, double>& values, const Run& run, const char* counter, bool fastest)
    {
        if (run.counters.count(counter) == 0)
            return;
        auto& entry = values[run.run_name.function_name + "/" + run.run_name.args];
        if (fastest || entry == 0.0)
            entry = run.counters.at(counter).value;
    }

    std::map<std::string, double> secondsPerSample;
    std::map<std::string, double> displayCoreShare;
};

// Host blocks of 32 and 512 samples, each with every kernel width.
void blockSizesAndWidths(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"block", "width"});
    for (int blockSize : {32, 512})
        for (KernelWidth width : allKernelWidths)
            b->Args({blockSize, static_cast<int>(width)});
}

double fastest(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}
} // namespace

BENCHMARK_CAPTURE(processBlock, BelowThresholdBellsIdle, belowThreshold)
    ->Apply(blockSizesAndWidths)
    ->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(processBlock, BelowThresholdDisplayLive, belowThresholdWithDisplay)
    ->Apply(blockSizesAndWidths)
    ->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(processBlock, PinkNoiseEveryBandReducing, everyBandReducing)
    ->Apply(blockSizesAndWidths)
    ->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(processBlock, PinkNoiseReducingDisplayLive, reducingWithDisplay)
    ->Apply(blockSizesAndWidths)
    ->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(processBlock, PinkNoiseReducingMidSideBothLanes, reducingMidSide)
    ->Apply(blockSizesAndWidths)
    ->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(processBlock, PinkNoiseReducingAutoGainOn, reducingWithAutoGain)
    ->Apply(blockSizesAndWidths)
    ->ComputeStatistics("min", fastest);
BENCHMARK(floorKernel)->Name(floorName)->Arg(512)->ComputeStatistics("min", fastest);

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

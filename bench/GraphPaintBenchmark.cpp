// Cost of painting the detector graph on the message thread: one full paint of the live graph into a
// software image, with every layer present: levels, output and reduction, the external sidechain,
// the detector curve and bell, readouts fading, a hovered threshold line and both filters cutting.
// The "screen share" counter is the fraction of one core that painting at 60 Hz takes. The image is
// RGB, the format of an opaque window's back buffer in the software renderer; the ARGB runs show
// what the final copy costs into an image with alpha.
#include "display/GraphPainter.h"
#include "plugin/PluginProcessor.h"
#include "state/ParameterIds.h"
#include "tools/render/DemoSignal.h"
#include "tools/render/OfflineRender.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = DemoSignal::sampleRate;
constexpr int blockSize = 512;
constexpr double screenRate = 60.0;

void setParameter(VorlexAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters().getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// The demo through a processor with its sidechain heard, the display's animation ticking every
// 33 ms of audio, then the state of a user hovering the threshold while the readouts fade.
struct LiveGraph
{
    const juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<VorlexAudioProcessor> processor = std::make_unique<VorlexAudioProcessor>();
    std::unique_ptr<DisplayAnimation> animation =
        std::make_unique<DisplayAnimation>(processor->engine().displayFeed().consumer());
    DisplayAnimation::DrawnLevels levels{};
    GraphScene scene;
    GraphParameters parameters;

    LiveGraph()
    {
        parameters.threshold = -30.0;
        parameters.tilt = 1.5;
        parameters.scHpfFreq = 60.0;
        parameters.scLpfFreq = 12000.0;
        parameters.scBellFreq = 2500.0;
        parameters.scBellGain = 4.0;
        setParameter(*processor, ParamId::threshold, static_cast<float>(parameters.threshold));
        setParameter(*processor, ParamId::extSc, 1.0f);
        run();

        scene.sampleRate = rate;
        scene.curvesVisible = true;
        scene.hoverHandle = GraphHandle::threshold;
        for (float* alpha : {&animation->highPassReadoutAlpha, &animation->lowPassReadoutAlpha,
                             &animation->bellFreqAlpha, &animation->bellGainAlpha, &animation->bellQAlpha})
            *alpha = 0.5f;
        animation->drawnLevels(animation->lastTickMs + animation->tickIntervalMs / 2.0, levels);
    }

    void run()
    {
        const auto input = DemoSignal::make(rate, 2.0);
        juce::AudioBuffer<float> sidechain(input);
        sidechain.applyGain(0.5f);
        OfflineRender::configureBuses(*processor, 2, 2);
        processor->engine().displayFeed().consumer().setDisplayLive(true);
        DisplayAnimation::TickInput tick;
        tick.externalSidechain = true;
        OfflineRender::render(*processor, input, &sidechain, rate, blockSize,
                              [&](int done, int)
                              {
                                  const double nowMs = 1000.0 * done / rate;
                                  if (nowMs - tick.nowMs >= 33.0)
                                  {
                                      tick.nowMs = nowMs;
                                      animation->tick(tick);
                                  }
                              });
    }
};

LiveGraph& liveGraph()
{
    static LiveGraph graph;
    return graph;
}

double fastest(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

// One paint per iteration into the same image, as a window's back buffer; with `drag` the high-pass
// moves a little every frame, so the background has to be painted afresh each time.
void paintGraph(benchmark::State& state, bool drag)
{
    LiveGraph& live = liveGraph();
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const bool withAlpha = state.range(2) != 0;
    juce::Image image(withAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, true);
    GraphPainter painter;
    GraphParameters parameters = live.parameters;
    int frame = 0;
    for (auto _ : state)
    {
        if (drag)
            parameters.scHpfFreq = 60.0 + (++frame % 40);
        const GraphGeometry geometry(width, height, parameters);
        juce::Graphics g(image);
        painter.paint(g, {geometry, *live.animation, live.levels, live.scene});
    }
    state.counters["screen share"] = benchmark::Counter(
        double(state.iterations()) * screenRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(std::string(withAlpha ? "ARGB" : "RGB") + ", max reduction " +
                   std::to_string(painter.maxReductionDb()).substr(0, 4) + " dB");
}

void livePaint(benchmark::State& state)
{
    paintGraph(state, false);
}

void filterDragPaint(benchmark::State& state)
{
    paintGraph(state, true);
}
} // namespace

BENCHMARK(livePaint)
    ->Name("GraphPaint/Live")
    ->ArgNames({"W", "H", "alpha"})
    ->Args({1440, 810, 0})
    ->Args({2560, 1440, 0})
    ->Args({1440, 810, 1})
    ->Args({2560, 1440, 1})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);
BENCHMARK(filterDragPaint)
    ->Name("GraphPaint/FilterDrag")
    ->ArgNames({"W", "H", "alpha"})
    ->Args({1440, 810, 0})
    ->Args({2560, 1440, 0})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

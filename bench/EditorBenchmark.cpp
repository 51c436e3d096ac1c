// Cost of painting the whole editor on the message thread, as the graph's repaint of all of it (the
// graph covers the window): the "frame share" counter is the fraction of one core spent at 60 frames
// a second. Also the grain overlay alone, the grain blended into the cached picture, and the frame as a
// window paints it: through the editor's cached picture, after the graph invalidated its bounds or after a
// tick of its timer (which repaints only around the curves that moved while nothing else changed), with
// the audio stopped or playing. And the editor's share of opening it again: construction and the first
// frame in a window.
#include "editor/GrainedFrameCache.h"
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "tools/render/DemoSignal.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
constexpr double framesPerSecond = 60.0;

// Collects what the window is asked to paint again, as a window's peer does.
struct RepaintedArea : juce::CachedComponentImage
{
    juce::Component& window;
    juce::RectangleList<int> area;

    explicit RepaintedArea(juce::Component& owner)
        : window(owner)
    {
    }

    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        area.add(window.getLocalBounds());
        return true;
    }
    bool invalidate(const juce::Rectangle<int>& rectangle) override
    {
        area.add(rectangle);
        return true;
    }
    void releaseResources() override {}
};

struct OpenEditor
{
    juce::ScopedJuceInitialiser_GUI gui;
    VorlexAudioProcessor processor;
    std::unique_ptr<VorlexAudioProcessorEditor> editor;
    juce::Component window; // stands in for the host's window, which paints the editor as its child
    RepaintedArea* repainted = nullptr;
    DetectorEqDisplay* graph = nullptr;
    int areasAskedFor = 0;
    juce::Image frame{juce::Image::ARGB, 1440, 810, true};

    OpenEditor()
    {
        editor = std::make_unique<VorlexAudioProcessorEditor>(processor);
        editor->setSize(1440, 810);
        window.setSize(1440, 810);
        window.setVisible(true);
        window.addAndMakeVisible(*editor);
        repainted = new RepaintedArea(window);
        window.setCachedComponentImage(repainted);
        for (auto* child : editor->getChildren())
            if (auto* display = dynamic_cast<DetectorEqDisplay*>(child))
                graph = display;
    }

    ~OpenEditor() { window.setCachedComponentImage(nullptr); }

    // The pixels the window is asked to paint again.
    std::int64_t pixelsAskedFor() const
    {
        std::int64_t pixels = 0;
        for (const auto& r : repainted->area)
            pixels += static_cast<std::int64_t>(r.getWidth()) * r.getHeight();
        return pixels;
    }

    // The window's paint of what was asked since the last one, as the peer paints it: into an image
    // cleared where it paints.
    void paintWindow()
    {
        juce::Graphics g(frame);
        g.reduceClipRegion(repainted->area);
        g.getInternalContext().fillRect(repainted->area.getBounds(), true);
        window.paintEntireComponent(g, false);
        repainted->area.clear();
    }
};

OpenEditor& openEditor()
{
    static OpenEditor open;
    return open;
}

// The pixels that differ between two images of the same size and format.
std::int64_t changedPixels(const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData from(a, juce::Image::BitmapData::readOnly),
        to(b, juce::Image::BitmapData::readOnly);
    std::int64_t changed = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            changed += std::memcmp(from.getPixelPointer(x, y), to.getPixelPointer(x, y),
                                   static_cast<size_t>(from.pixelStride)) != 0;
    return changed;
}

void reportFrameShare(benchmark::State& state)
{
    // Time per frame × frames per second: the value is inverted and divided by the run's time.
    state.counters["frame share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / framesPerSecond,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void WholeEditorFrame(benchmark::State& state)
{
    auto& open = openEditor();
    for (auto _ : state)
    {
        juce::Graphics g(open.frame);
        open.editor->paintEntireComponent(g, false);
        benchmark::DoNotOptimize(open.frame.getPixelAt(7, 7));
    }
    reportFrameShare(state);
}
BENCHMARK(WholeEditorFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void GrainOverlay(benchmark::State& state)
{
    auto& open = openEditor();
    for (auto _ : state)
    {
        juce::Graphics g(open.frame);
        open.editor->paintOverChildren(g);
        benchmark::DoNotOptimize(open.frame.getPixelAt(7, 7));
    }
    reportFrameShare(state);
}
BENCHMARK(GrainOverlay)->Unit(benchmark::kMillisecond)->UseRealTime();

// The grain over the whole picture the editor's cache keeps, with the tile's bytes laid out once (as
// the cache does) or for every blend.
void GrainBlendIntoPicture(benchmark::State& state)
{
    const auto tile = grain::makeTile();
    juce::Image picture(juce::Image::RGB, 1440, 810, true);
    const bool laidOutOnce = state.range(0) != 0;
    const grain::TileBlend blend(
        tile, juce::Image::BitmapData(picture, juce::Image::BitmapData::readOnly).pixelStride);
    for (auto _ : state)
    {
        if (laidOutOnce)
            blend.blendInto(picture, picture.getBounds());
        else
            grain::blendInto(picture, tile, picture.getBounds());
        benchmark::DoNotOptimize(picture.getPixelAt(7, 7));
    }
    reportFrameShare(state);
}
BENCHMARK(GrainBlendIntoPicture)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void WindowFrameAfterGraphRepaint(benchmark::State& state)
{
    auto& open = openEditor();
    for (auto _ : state)
    {
        open.graph->repaint();
        open.paintWindow();
        benchmark::DoNotOptimize(open.frame.getPixelAt(7, 7));
    }
    reportFrameShare(state);
}
BENCHMARK(WindowFrameAfterGraphRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame of the live display as the window sees it: the timer's tick, then the window's paint of
// what the tick asked to have painted.
void WindowFrameAfterTick(benchmark::State& state)
{
    auto& open = openEditor();
    open.graph->timerCallback();
    open.paintWindow();
    for (auto _ : state)
    {
        open.graph->timerCallback();
        open.paintWindow();
        benchmark::DoNotOptimize(open.frame.getPixelAt(7, 7));
    }
    reportFrameShare(state);
}
BENCHMARK(WindowFrameAfterTick)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with audio playing: before each frame the processor takes the next 20 ms of the demo
// (untimed), so the levels move between frames as they do while a track plays.
void WindowFrameWhilePlaying(benchmark::State& state)
{
    auto& open = openEditor();
    constexpr int framesPerSecond50 = 50;
    const auto demo = DemoSignal::make(DemoSignal::sampleRate, 8.0);
    const int blockSize = static_cast<int>(DemoSignal::sampleRate) / framesPerSecond50;
    open.processor.prepareToPlay(DemoSignal::sampleRate, blockSize);
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    const auto playNextBlock = [&]
    {
        if (position + blockSize > demo.getNumSamples())
            position = 0;
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom(channel, 0, demo, channel, position, blockSize);
        open.processor.processBlock(block, midi);
        position += blockSize;
    };
    // A second of frames to settle, then a second over which the pixels each frame asks to have
    // painted again are counted against those it changes.
    std::int64_t askedFor = 0, changed = 0, areas = 0;
    for (int frame = 0; frame < 2 * framesPerSecond50; ++frame)
    {
        playNextBlock();
        open.graph->timerCallback();
        const auto before = open.frame.createCopy();
        const auto asked = open.pixelsAskedFor();
        open.areasAskedFor = open.repainted->area.getNumRectangles();
        open.paintWindow();
        if (frame >= framesPerSecond50)
        {
            askedFor += asked;
            areas += open.areasAskedFor;
            changed += changedPixels(before, open.frame);
        }
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        playNextBlock();
        state.ResumeTiming();
        open.graph->timerCallback();
        open.paintWindow();
        benchmark::DoNotOptimize(open.frame.getPixelAt(7, 7));
    }
    reportFrameShare(state);
    state.counters["px repainted"] = static_cast<double>(askedFor) / framesPerSecond50;
    state.counters["px changed"] = static_cast<double>(changed) / framesPerSecond50;
    state.counters["areas"] = static_cast<double>(areas) / framesPerSecond50;
}
BENCHMARK(WindowFrameWhilePlaying)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReopenToFirstFrame(benchmark::State& state)
{
    auto& open = openEditor(); // the process's one-time costs (fonts, shared pictures) are behind it
    for (auto _ : state)
    {
        VorlexAudioProcessorEditor editor(open.processor);
        editor.setSize(1440, 810);
        juce::Component window;
        window.setSize(1440, 810);
        window.addAndMakeVisible(editor);
        juce::Graphics g(open.frame);
        window.paintEntireComponent(g, false);
        benchmark::DoNotOptimize(open.frame.getPixelAt(7, 7));
        window.removeAllChildren();
    }
}
BENCHMARK(ReopenToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

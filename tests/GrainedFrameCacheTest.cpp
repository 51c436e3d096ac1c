#include "editor/GrainedFrameCache.h"
#include "tests/EditorInspector.h"
#include "tests/GuiTestSupport.h"
#include "tests/PresetTestFixture.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// A picture with every channel value somewhere, so that each byte of the blend is exercised.
juce::Image ramps(juce::Image::PixelFormat format, int width, int height)
{
    juce::Image image(format, width, height, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt(x, y,
                             juce::Colour(static_cast<juce::uint8>(x), static_cast<juce::uint8>(y),
                                          static_cast<juce::uint8>(x * 7 + y * 3),
                                          static_cast<juce::uint8>(255)));
    return image;
}

using gui_test::differingPixels;

// The blend into pixels gives the renderer's bytes, over an area that starts inside a tile and ends
// inside another, and leaves everything around the area alone.
TEST(GrainTest, BlendingIntoPixelsGivesTheRenderersBytes)
{
    const auto tile = grain::makeTile();
    const juce::Rectangle<int> area(37, 51, 300, 150);
    for (const auto format : {juce::Image::RGB, juce::Image::ARGB})
    {
        SCOPED_TRACE(format == juce::Image::RGB ? "RGB" : "ARGB");
        auto drawn = ramps(format, 400, 256);
        auto blended = drawn.createCopy();
        {
            juce::Graphics g(drawn);
            g.reduceClipRegion(area);
            grain::paintTiles(g, tile);
        }
        grain::blendInto(blended, tile, area);
        EXPECT_EQ(differingPixels(drawn, blended), 0);
        EXPECT_GT(differingPixels(drawn, ramps(format, 400, 256)), area.getWidth() * area.getHeight() / 4)
            << "the grain changed too few pixels to be seen in the comparison";
    }
}

// The editor inside a window, painted as a window paints it: through its cached picture.
struct CachedEditorFixture : testing_support::PresetFixture
{
    std::unique_ptr<VorlexAudioProcessorEditor> editor =
        std::make_unique<VorlexAudioProcessorEditor>(processor);
    juce::Component window;

    CachedEditorFixture()
    {
        editor->setSize(720, 405);
        window.setSize(editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible(*editor);
    }

    ~CachedEditorFixture() override { window.removeAllChildren(); }

    juce::Image paintWindow(juce::Image image)
    {
        juce::Graphics g(image);
        window.paintEntireComponent(g, false);
        return image;
    }
};

// The cached picture, grain blended in, is the editor's own painting pixel for pixel, also after a
// repaint of one control only, where the grain is blended again only where the control was painted.
TEST_F(CachedEditorFixture, ShowsTheSamePixelsAsTheEditorPaintedDirectly)
{
    const auto direct = gui_test::render(*editor);
    auto shown = paintWindow(juce::Image(juce::Image::ARGB, 720, 405, true));
    EXPECT_EQ(differingPixels(direct, shown), 0);

    EditorInspector{*editor}.autoGainButton().repaint();
    shown = paintWindow(shown);
    EXPECT_EQ(differingPixels(direct, shown), 0) << "the grain was blended twice somewhere";

    EditorInspector{*editor}.graph().repaint();
    shown = paintWindow(shown);
    EXPECT_EQ(differingPixels(direct, shown), 0);
    gui_test::keepForViewing(shown, "editor-through-its-cache");
}

// Frames of moving levels, each composed by the graph straight into the cached picture over only the
// areas it repaints, leave the picture that the editor paints without its cache.
TEST_F(CachedEditorFixture, FramesOfMovingLevelsShowWhatTheEditorPaintsDirectly)
{
    processor.setNonRealtime(true);
    processor.prepareToPlay(48000.0, 512);
    testing_support::setParameter(processor, ParamId::threshold, -30.0f); // the reduction moves too
    auto shown = paintWindow(juce::Image(juce::Image::ARGB, 720, 405, true));
    const auto first = shown.createCopy();
    for (int frame = 0; frame < 8; ++frame)
    {
        auto audio = testing_support::makeTestSignal(2, 2400, 48000.0);
        testing_support::renderInBlocks(processor, audio, 400);
        auto& graph = EditorInspector{*editor}.graph();
        graph.timerCallback();
        // Every other frame something else asks for a strip across the levels too, and a control
        // over the graph repaints: both have to be painted whole, not only where the curves moved.
        if (frame % 2 == 1)
        {
            graph.repaint(0, graph.getHeight() / 3, graph.getWidth(), graph.getHeight() / 3);
            EditorInspector{*editor}.autoGainButton().repaint();
        }
        shown = paintWindow(shown);
        ASSERT_EQ(differingPixels(gui_test::render(*editor), shown), 0) << "frame " << frame;
        // The pointer comes onto the threshold line, or leaves it, between frames: the line is drawn
        // for the hover at once, before a frame says so.
        const auto lineAt1k =
            juce::Point<float>(graph.geometry().frequencyToX(1000.0), graph.geometry().thresholdToY(1000.0));
        gui_test::Gesture(graph).move(frame % 2 == 0 ? lineAt1k : lineAt1k.translated(0.0f, 60.0f));
        ASSERT_EQ(graph.hoveredHandle() == GraphHandle::threshold, frame % 2 == 0);
        shown = paintWindow(shown);
        ASSERT_EQ(differingPixels(gui_test::render(*editor), shown), 0) << "hover after frame " << frame;
    }
    EXPECT_GT(differingPixels(first, shown), 1000) << "the levels moved";
}
} // namespace

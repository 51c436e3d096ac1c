#include "display/DetectorEqDisplay.h"
#include "state/ParameterIds.h"
#include "tests/GuiTestSupport.h"
#include "tests/TestSupport.h"
#include "tests/host/AllocationCounter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace testing_support;

namespace
{
// Stands in for the picture a window keeps of the display, and notes every area the display asks
// to have painted again (the whole display as its bounds).
struct RepaintLog : juce::CachedComponentImage
{
    juce::Component& owner;
    std::vector<juce::Rectangle<int>> areas;

    explicit RepaintLog(juce::Component& component)
        : owner(component)
    {
        areas.reserve(4096);
    }

    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.push_back(owner.getLocalBounds());
        return true;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        areas.push_back(area);
        return true;
    }
    void releaseResources() override {}
};

struct FrameRepaint : ::testing::Test
{
    VorlexAudioProcessor processor;
    std::unique_ptr<DetectorEqDisplay> display;
    RepaintLog* log = nullptr;

    void SetUp() override
    {
        processor.setNonRealtime(true);
        processor.prepareToPlay(48000.0, 512);
        display = std::make_unique<DetectorEqDisplay>(processor);
        display->setSize(1440, 810);
        display->setVisible(true); // a hidden component asks for no repaints
        log = new RepaintLog(*display);
        display->setCachedComponentImage(log); // owned by the display from here on
        feedAudio();
        display->timerCallback(); // the first frame after opening paints everything
        log->areas.clear();
    }

    void TearDown() override { display->setCachedComponentImage(nullptr); }

    void feedAudio()
    {
        auto audio = makeTestSignal(2, 2400, 48000.0);
        renderInBlocks(processor, audio, 400);
    }

    // What one more frame of the animation asks to have painted, after a window painted what the
    // last one asked for.
    juce::RectangleList<int> nextFrameArea()
    {
        paintWhole();
        log->areas.clear();
        display->timerCallback();
        juce::RectangleList<int> area;
        for (const auto& r : log->areas)
            area.add(r);
        return area;
    }

    // Paints over `picture` only what the display asked for since the last paint, as a window does.
    void paintAskedFor(juce::Image& picture, const juce::RectangleList<int>& area, float scale)
    {
        juce::Graphics g(picture);
        g.addTransform(juce::AffineTransform::scale(scale));
        g.reduceClipRegion(area);
        display->paint(g);
    }

    void keepsTheWholePicture(float scale, int framesPerStep);

    // The whole display, at `scale` device pixels per unit.
    juce::Image paintWhole(float scale = 1.0f)
    {
        juce::Image image(juce::Image::RGB, juce::roundToInt(static_cast<float>(display->getWidth()) * scale),
                          juce::roundToInt(static_cast<float>(display->getHeight()) * scale), true);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        display->paint(g);
        return image;
    }
};

// A frame of moving levels repaints bands of columns around where the curves were and are, inside
// the rows of the level scale from its 0 dB line to the plot's bottom, and allocates nothing.
TEST_F(FrameRepaint, AFrameOfMovingLevelsRepaintsOnlyAroundTheCurves)
{
    setParameter(processor, ParamId::threshold, -30.0f); // loud enough to reduce: that curve moves too
    for (int frame = 0; frame < 40; ++frame)
    {
        feedAudio();
        display->timerCallback();
    }
    feedAudio();
    const auto area = nextFrameArea();
    const auto graph = display->geometry();
    const auto bounds = area.getBounds();
    ASSERT_FALSE(area.isEmpty());
    EXPECT_GE(static_cast<float>(bounds.getY()), graph.levelToY(0.0) - 16.0f * graph.s());
    EXPECT_LE(static_cast<float>(bounds.getBottom()), graph.plotBottom() + 2.0f * graph.s() + 1.0f);
    std::int64_t pixels = 0;
    for (const auto& r : area)
        pixels += static_cast<std::int64_t>(r.getWidth()) * r.getHeight();
    EXPECT_LT(pixels, static_cast<std::int64_t>(display->getWidth()) * display->getHeight() / 2);
    EXPECT_GT(area.getNumRectangles(), 1) << "bands of columns, not one block";
    EXPECT_LT(area.getNumRectangles(), AnimatedExtent::bands) << "alike neighbouring bands as one area";
    // Once painted, as a window paints every frame, a frame asks for its areas without allocating.
    for (int frame = 0; frame < 3; ++frame)
    {
        paintWhole();
        nextFrameArea();
    }
    paintWhole();
    log->areas.clear();
    EXPECT_EQ(heapCalls::countDuring([&] { display->timerCallback(); }).allocations, 0);
}

// Anything that changes the rest of the picture makes the next frame repaint all of it, once.
TEST_F(FrameRepaint, AnyOtherChangeRepaintsTheWholeDisplayOnTheNextFrame)
{
    struct Case
    {
        const char* what;
        std::function<void(FrameRepaint&)> change;
    };
    const std::vector<Case> cases = {
        {"the host moves the threshold",
         [](FrameRepaint& t) { setParameter(t.processor, ParamId::threshold, -20.0f); }},
        {"the host moves the high-pass",
         [](FrameRepaint& t) { setParameter(t.processor, ParamId::scHpfFreq, 200.0f); }},
        {"the host tilts the line", [](FrameRepaint& t) { setParameter(t.processor, ParamId::tilt, 3.0f); }},
        {"the sidechain goes missing",
         [](FrameRepaint& t)
         {
             setParameter(t.processor, ParamId::extSc, 1.0f);
             t.feedAudio();
         }},
        {"the curves are shown directly", [](FrameRepaint& t) { t.display->curvesVisible = true; }},
        {"the display is resized", [](FrameRepaint& t) { t.display->setSize(1200, 675); }},
    };
    for (const auto& c : cases)
    {
        c.change(*this);
        EXPECT_TRUE(nextFrameArea().containsRectangle(display->getLocalBounds())) << c.what;
        EXPECT_FALSE(nextFrameArea().containsRectangle(display->getLocalBounds()))
            << c.what << ", one frame later";
    }
}

// A readout fading in changes the picture outside the levels' rows on every frame of the fade.
TEST_F(FrameRepaint, AFadingReadoutRepaintsTheWholeDisplayWhileItFades)
{
    const auto box = display->geometry().readoutBox(1).getCentre();
    const auto now = juce::Time::getCurrentTime();
    display->mouseMove(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), box, {}, 0.0f,
                                        0.0f, 0.0f, 0.0f, 0.0f, display.get(), display.get(), now, box, now,
                                        0, false));
    ASSERT_EQ(display->hoveredReadout(), 1);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(nextFrameArea().containsRectangle(display->getLocalBounds()))
            << "frame " << frame << " of the fade";
}

// What the restricted frames rest on: a picture on which each frame paints only what it asked for
// stays the picture a whole paint gives, while levels rise, reduce, fall and the sidechain comes
// and goes.
TEST_F(FrameRepaint, PaintingOnlyWhatTheFramesAskForKeepsTheWholePicture)
{
    // At 1.5 the areas' edges fall inside device pixels.
    for (const float scale : {1.0f, 1.5f})
    {
        SCOPED_TRACE("scale " + std::to_string(scale));
        keepsTheWholePicture(scale, scale == 1.0f ? 6 : 2);
    }
}

void FrameRepaint::keepsTheWholePicture(float scale, int framesPerStep)
{
    auto kept = paintWhole(scale);
    const auto first = kept.createCopy();
    const auto quiet = [&]
    {
        juce::AudioBuffer<float> silence(2, 2400);
        silence.clear();
        renderInBlocks(processor, silence, 400);
    };
    const std::vector<std::function<void()>> steps = {
        [&] { feedAudio(); },
        [&] { setParameter(processor, ParamId::threshold, -30.0f); },
        [&] { feedAudio(); },
        [&] { quiet(); },
        [&] { setParameter(processor, ParamId::extSc, 1.0f); },
        [&] { feedAudio(); },
        [&] { setParameter(processor, ParamId::extSc, 0.0f); },
        [&] { quiet(); },
    };
    int frames = 0;
    for (const auto& step : steps)
    {
        step();
        for (int frame = 0; frame < framesPerStep; ++frame, ++frames)
        {
            paintAskedFor(kept, nextFrameArea(), scale);
            ASSERT_EQ(gui_test::differingPixels(kept, paintWhole(scale)), 0) << "frame " << frames;
        }
    }
    EXPECT_GT(gui_test::differingPixels(kept, first), 1000) << "the levels moved";
}
} // namespace

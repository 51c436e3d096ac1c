#include "display/DetectorEqDisplay.h"
#include "state/ParameterIds.h"
#include "tests/TestSupport.h"
#include "tests/host/AllocationCounter.h"

#include <functional>
#include <memory>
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
        areas.reserve(64);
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

    // What one more frame of the animation asks to have painted.
    juce::Rectangle<int> nextFrameArea()
    {
        log->areas.clear();
        display->timerCallback();
        EXPECT_EQ(log->areas.size(), 1u);
        return log->areas.empty() ? juce::Rectangle<int>() : log->areas.back();
    }

    juce::Image paintWhole()
    {
        juce::Image image(juce::Image::RGB, display->getWidth(), display->getHeight(), true);
        juce::Graphics g(image);
        display->paint(g);
        return image;
    }
};

// The rows a frame repaints when nothing but the levels moved: wide as the display, and holding the
// level scale from its 0 dB line to the plot's bottom.
TEST_F(FrameRepaint, AFrameOfMovingLevelsRepaintsOnlyTheRowsTheyReach)
{
    feedAudio();
    const auto area = nextFrameArea();
    const auto graph = display->geometry();
    EXPECT_EQ(area.getX(), 0);
    EXPECT_EQ(area.getWidth(), display->getWidth());
    EXPECT_LT(static_cast<float>(area.getY()), graph.levelToY(0.0) - 12.0f * graph.s())
        << "the topmost level label sits above the 0 dB line";
    EXPECT_GE(static_cast<float>(area.getBottom()), graph.plotBottom());
    EXPECT_LT(area.getHeight(), display->getHeight() * 9 / 10);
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
        EXPECT_EQ(nextFrameArea(), display->getLocalBounds()) << c.what;
        EXPECT_NE(nextFrameArea(), display->getLocalBounds()) << c.what << ", one frame later";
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
        EXPECT_EQ(nextFrameArea(), display->getLocalBounds()) << "frame " << frame << " of the fade";
}

// What the restricted frames rest on: the levels moving leave every pixel outside those rows as it
// was.
TEST_F(FrameRepaint, MovingLevelsChangeNoPixelOutsideTheRepaintedRows)
{
    setParameter(processor, ParamId::threshold, -30.0f); // loud enough to reduce, so that curve moves too
    display->timerCallback();
    const auto settled = paintWhole();
    auto quiet = juce::AudioBuffer<float>(2, 4800);
    quiet.clear();
    renderInBlocks(processor, quiet, 400);
    const auto area = nextFrameArea();
    ASSERT_NE(area, display->getLocalBounds());
    for (int frame = 0; frame < 10; ++frame)
        display->timerCallback();
    const auto after = paintWhole();

    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
            if (after.getPixelAt(x, y) != settled.getPixelAt(x, y))
                ++(area.contains(x, y) ? changedInside : changedOutside);
    EXPECT_GT(changedInside, 1000) << "the levels fell";
    EXPECT_EQ(changedOutside, 0);
}
} // namespace

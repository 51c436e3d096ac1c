/*
 * Checks which of several open displays animates, using two processors in one process. Displays
 * register in a shared list whose last entry is the active one. Opening, clicking or showing a
 * display moves it there and pauses the others, and destroying it hands activity back. A live
 * display runs its timer and switches on its processor's feed, and the timer tick copies engine
 * state into the animation state that the tests read.
 */
#include "display/DetectorEqDisplay.h"
#include "display/DisplayRegistry.h"
#include "state/ParameterIds.h"
#include "tests/TestSupport.h"
#include "tests/host/AllocationCounter.h"

#include <memory>

using namespace testing_support;

namespace
{
bool feedLive(VorlexAudioProcessor& processor)
{
    // Asks the processor's feed and not the display, so it still works after the display has been
    // destroyed.
    return processor.engine().displayFeed().consumer().isDisplayLive();
}

std::unique_ptr<DetectorEqDisplay> openDisplay(VorlexAudioProcessor& processor)
{
    // Construction alone registers the display and makes it active; it needs no window and no call
    // to show it. The caller owns it, and resetting the pointer is how the tests close it.
    auto display = std::make_unique<DetectorEqDisplay>(processor);
    display->setSize(960, 540);
    return display;
}

// A display that animates runs its timer and has its processor feed it; a paused one does neither.
void expectLive(DetectorEqDisplay& display, VorlexAudioProcessor& processor, bool live, const char* what)
{
    EXPECT_EQ(display.isActiveDisplay(), live) << what;
    EXPECT_EQ(display.isLiveDisplay(), live) << what;
    EXPECT_EQ(display.isTimerRunning(), live) << what;
    EXPECT_EQ(feedLive(processor), live) << what;
}

juce::MouseEvent mouseEventOn(DetectorEqDisplay& display, juce::Point<float> at = {100.0f, 100.0f})
{
    // The event is a single click without a drag, with the display as both target and original
    // component. The default point is away from every handle, so a click there can only affect
    // activity.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                            0.0f, &display, &display, now, at, now, 1, false);
}

// Two plug-in instances in one process, as a host that opens both editors has them.
struct TwoInstances : ::testing::Test
{
    VorlexAudioProcessor first, second;

    // The list is shared by the whole process, so a display left over from another test would
    // change which one is active.
    void SetUp() override { ASSERT_TRUE(DisplayRegistry::displays().empty()); }
};

TEST_F(TwoInstances, ANewDisplayIsLiveAtOnceAndPausesTheOlderOne)
{
    auto older = openDisplay(first);
    expectLive(*older, first, true, "a display never shown animates");

    auto newer = openDisplay(second);
    expectLive(*newer, second, true, "the newest display");
    expectLive(*older, first, false, "the older display pauses");
    EXPECT_EQ(DisplayRegistry::displays().back(), newer.get());

    // Destruction must take the display out of the list and wake the one before it, or the
    // remaining editor would stay frozen.
    newer.reset();
    expectLive(*older, first, true, "closing the active display resumes the other one");
    EXPECT_FALSE(feedLive(second));
    older.reset();
    EXPECT_FALSE(feedLive(first));
    EXPECT_TRUE(DisplayRegistry::displays().empty());
}

TEST_F(TwoInstances, AClickResumesAPausedDisplayAndPausesTheActiveOne)
{
    auto older = openDisplay(first);
    auto newer = openDisplay(second);
    // The handler is called directly, so no event loop or window is needed.
    newer->mouseDown(mouseEventOn(*newer));
    expectLive(*newer, second, true, "a click on the active display changes nothing");

    older->mouseDown(mouseEventOn(*older));
    expectLive(*older, first, true, "clicked while paused");
    expectLive(*newer, second, false, "paused by the click on the other");
    // The click reorders the list from older, newer to newer, older, without creating or removing
    // an entry.
    EXPECT_EQ(DisplayRegistry::displays().back(), older.get());
}

TEST_F(TwoInstances, TwoDisplaysOfOneInstanceShareItsFeed)
{
    auto older = openDisplay(first);
    auto newer = openDisplay(first);
    // The older display pauses while the newer one starts, and both act on one feed. The pause
    // must not leave it switched off.
    EXPECT_TRUE(feedLive(first)) << "the newer display keeps the shared feed live";
    // expectLive does not fit here: it would expect a dead feed for the paused display, but this
    // feed is live for the other one.
    EXPECT_FALSE(older->isLiveDisplay());
    newer.reset();
    expectLive(*older, first, true, "the remaining display raises the feed again");
}

TEST_F(TwoInstances, HidingStopsTheTimerAndShowingAgainMakesItActive)
{
    auto display = openDisplay(first);
    auto other = openDisplay(second);
    display->setVisible(true);
    // The host window appears: headless there is no desktop window, so its showing state is given.
    display->showingStateChanged(true);
    expectLive(*display, first, true, "shown makes it the active display");
    expectLive(*other, second, false, "the other pauses");

    // A display that was never shown may animate, but one hidden after being shown may not, so the
    // display has to remember that it was shown.
    display->setVisible(false);
    EXPECT_TRUE(display->isActiveDisplay()) << "still the active one";
    EXPECT_FALSE(display->isTimerRunning()) << "hidden after having been shown";
    EXPECT_FALSE(display->isLiveDisplay());
    EXPECT_FALSE(feedLive(first));
    // Hiding does not hand activity over, unlike destruction: only the timer and the feed of the
    // hidden display stop.
    EXPECT_FALSE(other->isLiveDisplay()) << "the other stays paused";

    display->showingStateChanged(true);
    expectLive(*display, first, true, "shown again");
}

// The paused display leaves the wheel to its parent and the keys to the host.
struct WheelCounter : juce::Component
{
    int wheels = 0;
    // JUCE components pass unhandled wheel events to their parent, so the count shows what the
    // display did not use.
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
};

TEST_F(TwoInstances, APausedDisplayPassesTheWheelOnAndIgnoresKeys)
{
    WheelCounter parent;
    auto paused = openDisplay(first);
    parent.addAndMakeVisible(*paused);
    auto active = openDisplay(second);
    // Opening the second display is what pauses the first; without that the checks below would
    // prove nothing.
    ASSERT_FALSE(paused->isActiveDisplay());

    // On the threshold line, where the active display takes the wheel.
    const juce::Point<float> onThreshold(480.0f, 84.0f);
    juce::MouseWheelDetails wheel{0.0f, 0.5f, false, false, false};
    paused->mouseWheelMove(mouseEventOn(*paused, onThreshold), wheel);
    EXPECT_EQ(parent.wheels, 1);
    // The value is normalised, so 1.0 is the top of the range, where the threshold stood before
    // the wheel moved.
    EXPECT_EQ(first.parameters().getParameter(ParamId::threshold)->getValue(), 1.0f)
        << "the paused one moved nothing";
    parent.addAndMakeVisible(*active);
    active->mouseWheelMove(mouseEventOn(*active, onThreshold), wheel);
    EXPECT_EQ(parent.wheels, 1) << "the active display keeps its wheel over a handle";
    active->mouseWheelMove(mouseEventOn(*active), wheel);
    EXPECT_EQ(parent.wheels, 2) << "and passes it on away from every handle";

    // Returning false tells the host that the key was not used, so it can act on it.
    for (int key : {juce::KeyPress::leftKey, juce::KeyPress::upKey, int('r')})
        EXPECT_FALSE(paused->keyPressed(juce::KeyPress(key)));
    EXPECT_FALSE(paused->isActiveDisplay()) << "a key does not resume it";

    paused->mouseMove(mouseEventOn(*paused));
    EXPECT_EQ(paused->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
    // The displays belong to their unique pointers, so the parent only lets go of them and deletes
    // nothing.
    parent.removeAllChildren();
}

TEST_F(TwoInstances, TheTimerTickWarnsOfAMissingSidechain)
{
    auto display = openDisplay(first);
    first.setNonRealtime(true);
    first.prepareToPlay(48000.0, 512);
    // The external sidechain is switched on while the signal has only the two main channels, which
    // is the condition the warning reports.
    setParameter(first, ParamId::extSc, 1.0f);
    auto audio = makeTestSignal(2, 1600, 48000.0);
    renderInBlocks(first, audio, 400);

    int ticks = 0;
    display->onTick = [&] { ++ticks; };
    // The tick is called by hand, so the result does not depend on a running message loop.
    display->timerCallback();
    EXPECT_EQ(ticks, 1);
    // This is a reference, so the checks after the second tick read the updated state through it.
    const DisplayAnimation& state = display->animationState();
    EXPECT_TRUE(state.noSidechainWarning);
    EXPECT_FALSE(state.sidechainShown);
    EXPECT_EQ(state.levelNow[15], -80.0f)
        << "the levels follow the engine's detector, which hears the missing sidechain as silence";
    for (float level : state.sidechainLevelNow)
        ASSERT_EQ(level, 0.0f) << "the sidechain levels are left alone";

    setParameter(first, ParamId::extSc, 0.0f);
    renderInBlocks(first, audio, 400);
    display->timerCallback();
    EXPECT_FALSE(display->animationState().noSidechainWarning);
    // One decibel above the floor of -80 is enough to tell a real signal from silence.
    EXPECT_GT(state.levelNow[15], -79.0f) << "the detector hears the input again";
    // Earlier ticks have already done any first-time setup, so this one measures the steady state,
    // which must not touch the heap.
    EXPECT_EQ(heapCalls::countDuring([&] { display->timerCallback(); }).allocations, 0);
}

TEST_F(TwoInstances, CurvesVisibleChangesAreAnnounced)
{
    auto display = openDisplay(first);
    int changes = 0;
    display->onCurvesVisibleChanged = [&] { ++changes; };
    display->setCurvesVisible(true);
    // The repeated call changes nothing and must not be announced, so the counter stays at one.
    display->setCurvesVisible(true);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(display->curvesVisible);

    // The bell can only be grabbed while the curves are shown.
    const auto bell = display->geometry().bellHandlePosition();
    EXPECT_EQ(display->handleAt(bell), GraphHandle::bell);
    display->setCurvesVisible(false);
    // The same point is tested again, so only the hidden curves can explain the different answer.
    EXPECT_EQ(display->handleAt(bell), GraphHandle::none);
}
} // namespace

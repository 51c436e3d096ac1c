/*
 * Drives a DetectorEqDisplay through its mouse, wheel, key and timer handlers and checks the
 * parameter values and the gesture events that reach the host. A test typically sets its start
 * with given(), which also empties the host log, takes handle positions from geometry(), sends
 * events and compares. geometry() returns a copy, so a position has to be read again once an edit
 * has moved its handle. At 960 x 540 a decibel is 8.25 px on the level scale and 9.8 px on the
 * response scale.
 */
#include "display/GraphInteraction.h"
#include "tests/GraphEditingFixture.h"

#include <cmath>

using namespace graph_editing;

namespace
{
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int alt = juce::ModifierKeys::altModifier;

// With 6 dB per octave of tilt around 1 kHz, the line at 4 kHz lies 12 dB above the threshold
// value, so putting it at -20 dB there sets -32. Ignoring the tilt would set -20.
TEST_F(GraphEditing, TheThresholdLinePassesThroughTheMouseAtItsTilt)
{
    given({{ParamId::tilt, 6.0f}, {ParamId::threshold, -24.0f}});
    const auto g = geometry();
    const float x = g.frequencyToX(4000.0);
    mouse->press({x, g.thresholdToY(4000.0)});
    ASSERT_EQ(display->draggedHandle(), GraphHandle::threshold);

    const float y = g.levelToY(-20.0);
    mouse->dragTo({x, y});
    EXPECT_NEAR(value(ParamId::threshold), -32.0f, 0.051f) << "the mouse's level less 12 dB of tilt";
    EXPECT_NEAR(geometry().thresholdToY(4000.0), y, 0.5f) << "the line passes through the mouse";
    mouse->release({x, y});
    EXPECT_EQ(display->draggedHandle(), GraphHandle::none);
    EXPECT_TRUE(isOneGesture(host->of(ParamId::threshold))) << host->of(ParamId::threshold);
}

// Shift makes a drag relative, and releasing it makes the drag absolute again. Switching within
// one press must stay inside one host gesture.
TEST_F(GraphEditing, AShiftDragMovesTheThresholdAFifthOfTheMouse)
{
    given({{ParamId::threshold, -10.0f}});
    const float x = 480.0f;
    const float y = geometry().thresholdToY(1000.0);
    mouse->press({x, y}, held(shift));
    // Each event moves 99 px, which is 12 dB, and so takes off 2.4 dB. The last one lies at y
    // 562.5, below the 540 px display, and still counts.
    for (int step = 1; step <= 4; ++step)
        dragWith(held(shift), {x, y + 99.0f * static_cast<float>(step)});
    EXPECT_NEAR(value(ParamId::threshold), -19.6f, 0.051f) << "396 px down is 48 dB, a fifth of it 9.6 dB";

    dragWith(held(0), {x, geometry().levelToY(-30.0)});
    EXPECT_NEAR(value(ParamId::threshold), -30.0f, 0.051f) << "releasing Shift jumps to the mouse";
    const float there = geometry().thresholdToY(1000.0);
    // The fine drag has to start afresh here: 99 px take 2.4 dB off -30. Measured from the first
    // press, at y 166.5, the result would be -16.4.
    dragWith(held(shift), {x, there + 99.0f});
    EXPECT_NEAR(value(ParamId::threshold), -32.4f, 0.051f) << "pressing Shift again starts from the value";
    mouse->release({x, there + 99.0f});
    EXPECT_TRUE(isOneGesture(host->of(ParamId::threshold)));
}

// At 480 px wide a decibel is 4.125 px, so 99 px is 24 dB and a fifth of it 4.8 dB. From -46 that
// gives -50.8, which stops at -48.
TEST_F(GraphEditing, TheFineThresholdScalesWithTheWidthAndStopsAtItsRange)
{
    display->setSize(480, 270);
    given({{ParamId::threshold, -46.0f}});
    const float y = geometry().thresholdToY(1000.0);
    mouse->press({240.0f, y}, held(shift));
    dragWith(held(shift), {240.0f, y + 99.0f});
    EXPECT_NEAR(value(ParamId::threshold), -48.0f, 0.051f) << "half the width: 198 px are 9.6 dB, clamped";
    // The way back adds 4.8 dB to the clamped -48, not to -50.8, so the line follows as soon as
    // the mouse turns and ends above the -46 it started from.
    dragWith(held(shift), {240.0f, y + 0.0f});
    EXPECT_NEAR(value(ParamId::threshold), -43.2f, 0.051f) << "the running value was kept at the floor";
}

// One drag of a filter bar: where both filters start, the frequency the mouse goes to, and where
// both must end, the other one unmoved.
struct FilterDrag
{
    const char* what;
    GraphHandle grabbed;
    float highPass, lowPass;
    double mouseHz;
    float expectedHighPass, expectedLowPass;
};

class FilterDrags : public GraphEditing, public ::testing::WithParamInterface<FilterDrag>
{
};

TEST_P(FilterDrags, MoveTheFilterUpToTheOther)
{
    const auto& row = GetParam();
    given({{ParamId::scHpfFreq, row.highPass}, {ParamId::scLpfFreq, row.lowPass}});
    const auto g = geometry();
    const float x = row.grabbed == GraphHandle::highPass ? g.highPassX() : g.lowPassX();
    mouse->press({x, 300.0f});
    ASSERT_EQ(display->draggedHandle(), row.grabbed);
    mouse->dragTo({g.frequencyToX(row.mouseHz), 300.0f});
    mouse->release({g.frequencyToX(row.mouseHz), 300.0f});
    EXPECT_NEAR(value(ParamId::scHpfFreq), row.expectedHighPass, 1.0f) << row.what;
    EXPECT_NEAR(value(ParamId::scLpfFreq), row.expectedLowPass, 1.0f) << row.what;
    const auto* moved = row.grabbed == GraphHandle::highPass ? ParamId::scHpfFreq : ParamId::scLpfFreq;
    EXPECT_TRUE(isOneGesture(host->of(moved))) << host->of(moved);
    EXPECT_EQ(host->touched().size(), 1u) << "only the grabbed filter";
}

// The second and third rows push a filter past its neighbour and expect it to stop at the
// neighbour's frequency. In the last row frequencyToX pins 40 kHz to the right edge, x 960, so the
// low-pass ends at 20 kHz.
INSTANTIATE_TEST_SUITE_P(GraphEditing, FilterDrags,
                         ::testing::Values(FilterDrag{"high-pass to the mouse", GraphHandle::highPass, 20.0f,
                                                      5000.0f, 300.0, 300.0f, 5000.0f},
                                           FilterDrag{"high-pass past the low-pass", GraphHandle::highPass,
                                                      20.0f, 1000.0f, 5000.0, 1000.0f, 1000.0f},
                                           FilterDrag{"low-pass past the high-pass", GraphHandle::lowPass,
                                                      2000.0f, 20000.0f, 200.0, 2000.0f, 2000.0f},
                                           FilterDrag{"low-pass off the axis", GraphHandle::lowPass, 20.0f,
                                                      5000.0f, 40000.0, 20.0f, 20000.0f}));

// The fine drag scales octaves, not hertz: 100 to 1600 Hz is four octaves, a quarter of that is
// one, and 100 Hz becomes 200. A quarter of the distance in hertz would give 475.
TEST_F(GraphEditing, AShiftFilterDragMovesAQuarterOfTheMouseInOctaves)
{
    given({{ParamId::scHpfFreq, 100.0f}});
    const auto g = geometry();
    mouse->press({g.highPassX(), 300.0f}, held(shift));
    dragWith(held(shift), {g.frequencyToX(1600.0), 300.0f});
    EXPECT_NEAR(value(ParamId::scHpfFreq), 200.0f, 1.0f) << "four octaves of mouse, one of filter";
    mouse->release({g.frequencyToX(1600.0), 300.0f});
}

TEST_F(GraphEditing, ALinkedDragMovesBothFiltersByOneRatio)
{
    // Item 3 of the high-pass's menu links the filters. given() comes afterwards, so the log is
    // empty when the drag begins.
    display->contextMenuHandler(GraphHandle::highPass)(3);
    ASSERT_TRUE(display->filtersLinked());
    given({{ParamId::scHpfFreq, 100.0f}, {ParamId::scLpfFreq, 5000.0f}});
    const auto g = geometry();
    mouse->press({g.highPassX(), 300.0f});
    mouse->dragTo({g.frequencyToX(200.0), 300.0f});
    EXPECT_NEAR(value(ParamId::scHpfFreq), 200.0f, 1.0f);
    EXPECT_NEAR(value(ParamId::scLpfFreq), 10000.0f, 2.0f);

    // With linked filters the fine drag is measured from the press at 100 Hz, not from where Shift
    // went down: log2(1600 / 100) / 4 is one octave, so neither filter moves. Measured from 200 Hz
    // the high-pass would go to 336.
    dragWith(held(shift), {g.frequencyToX(1600.0), 300.0f});
    EXPECT_NEAR(value(ParamId::scHpfFreq), 200.0f, 1.0f)
        << "Shift: a quarter of the four octaves from the start";
    EXPECT_NEAR(value(ParamId::scLpfFreq), 10000.0f, 2.0f);
    mouse->release({g.frequencyToX(1600.0), 300.0f});
    EXPECT_TRUE(isOneGesture(host->of(ParamId::scHpfFreq))) << host->of(ParamId::scHpfFreq);
    EXPECT_TRUE(isOneGesture(host->of(ParamId::scLpfFreq))) << host->of(ParamId::scLpfFreq);

    host->clear();
    // The low-pass now stands at 10 kHz. Taking it to the right edge, 20 kHz, is a ratio of 2,
    // which carries the high-pass from 200 to 400 Hz.
    mouse->press({geometry().lowPassX(), 300.0f});
    mouse->dragTo({geometry().frequencyToX(40000.0), 300.0f});
    mouse->release({geometry().frequencyToX(40000.0), 300.0f});
    EXPECT_NEAR(value(ParamId::scHpfFreq), 400.0f, 1.0f) << "grabbed by the low-pass, to the right edge";
    EXPECT_NEAR(value(ParamId::scLpfFreq), 20000.0f, 1.0f) << "pinned at 20 kHz";
}

// Starts with the bell at 632 Hz, 0 dB and Q 1, its handle near x 480, y 282. The curves have to
// be shown, because the bell cannot be grabbed while they are hidden.
struct BellDrag : GraphEditing
{
    void SetUp() override
    {
        GraphEditing::SetUp();
        display->setCurvesVisible(true);
        given({{ParamId::scBellFreq, 632.0f}, {ParamId::scBellGain, 0.0f}, {ParamId::scBellQ, 1.0f}});
        start = geometry().bellHandlePosition();
    }
    juce::Point<float> start;
};

// Grabbing the bell opens a gesture on all three of its parameters, so Q can still be changed
// within the same press by adding Alt+Shift, as the next test does. A plain drag therefore leaves
// a begin and an end for Q with no change between.
TEST_F(BellDrag, APlainDragPutsTheBellUnderTheMouse)
{
    mouse->press(start);
    ASSERT_EQ(display->draggedHandle(), GraphHandle::bell);
    const auto g = geometry();
    mouse->dragTo({g.frequencyToX(2000.0), g.responseToY(6.0)});
    mouse->release({g.frequencyToX(2000.0), g.responseToY(6.0)});
    EXPECT_NEAR(value(ParamId::scBellFreq), 2000.0f, 2.0f);
    EXPECT_NEAR(value(ParamId::scBellGain), 6.0f, 0.051f);
    EXPECT_FLOAT_EQ(value(ParamId::scBellQ), 1.0f);
    for (const char* id : {ParamId::scBellFreq, ParamId::scBellGain})
        EXPECT_TRUE(isOneGesture(host->of(id))) << id << " " << host->of(id);
    EXPECT_EQ(host->of(ParamId::scBellQ), "BE") << "Q's gesture is held open and closed unchanged";
}

// Q follows the vertical distance in powers of two, one for each 90 px from where the mode began.
// The 25 px sideways are there to show that frequency and gain stay put.
TEST_F(BellDrag, AltShiftChangesOnlyQ)
{
    mouse->press(start);
    // This event moves nothing. It switches to the Q mode at the start point, from which the next
    // distances are measured.
    dragWith(held(alt | shift), start);
    dragWith(held(alt | shift), start.translated(25.0f, -90.0f));
    EXPECT_NEAR(value(ParamId::scBellQ), 2.0f, 0.011f) << "90 px up doubles Q";
    dragWith(held(alt | shift), start.translated(25.0f, 90.0f));
    EXPECT_NEAR(value(ParamId::scBellQ), 0.5f, 0.011f) << "90 px below the mode's start halves it";
    EXPECT_FLOAT_EQ(value(ParamId::scBellFreq), 632.0f);
    EXPECT_FLOAT_EQ(value(ParamId::scBellGain), 0.0f);
    mouse->release(start);
}

// Two octaves become half an octave, 632 * 1.414 = 894 Hz, and 196 px / 9.8 = 20 dB become 5 dB.
TEST_F(BellDrag, AShiftDragMovesTheBellAQuarterOfTheMouse)
{
    mouse->press(start, held(shift));
    const auto g = geometry();
    // Two octaves right and 20 dB up on the response scale.
    dragWith(held(shift), {g.frequencyToX(632.0 * 4.0), start.y - 196.0f});
    EXPECT_NEAR(value(ParamId::scBellFreq), 632.0f * std::sqrt(2.0f), 1.0f);
    EXPECT_NEAR(value(ParamId::scBellGain), 5.0f, 0.051f);
    EXPECT_FLOAT_EQ(value(ParamId::scBellQ), 1.0f);
    mouse->release(start);
}

// One wheel event over a handle and the value before and after it. The id has to be the parameter
// which that handle's wheel changes.
struct WheelCase
{
    const char* what;
    GraphHandle over;
    float deltaY;
    bool reversed, fine;
    const char* id;
    float from, expected;
};

class Wheel : public GraphEditing, public ::testing::WithParamInterface<WheelCase>
{
};

TEST_P(Wheel, StepsTheValueUnderTheMouse)
{
    const auto& row = GetParam();
    display->setCurvesVisible(true);
    // The values are set in order, so a high-pass row has to start from 100 Hz, which the last
    // entry sets again. Bars at 100 Hz and 10 kHz, about x 224 and 864, leave the threshold point
    // at x 700 clear.
    given({{row.id, row.from}, {ParamId::scLpfFreq, 10000.0f}, {ParamId::scHpfFreq, 100.0f}});
    const auto g = geometry();
    const juce::Point<float> where = row.over == GraphHandle::bell ? g.bellHandlePosition()
                                     : row.over == GraphHandle::threshold
                                         ? juce::Point<float>(700.0f, g.thresholdToY(g.xToFrequency(700.0f)))
                                         : juce::Point<float>(g.highPassX(), 300.0f);
    ASSERT_EQ(display->handleAt(where), row.over) << row.what;
    const auto mods = juce::ModifierKeys(row.fine ? shift : 0);
    display->mouseWheelMove(mouse->event(where, mods, 1), {0.0f, row.deltaY, row.reversed, false, false});
    EXPECT_NEAR(value(row.id), row.expected, 0.051f) << row.what;
    EXPECT_EQ(host->of(row.id), "BCE") << row.what << ": a whole gesture";
}

INSTANTIATE_TEST_SUITE_P(GraphEditing, Wheel,
                         ::testing::Values(WheelCase{"bell, delta 1: three steps", GraphHandle::bell, 1.0f,
                                                     false, false, ParamId::scBellGain, 0.0f, 3.0f},
                                           WheelCase{"bell, delta 0.1: one step", GraphHandle::bell, 0.1f,
                                                     false, false, ParamId::scBellGain, 0.0f, 1.0f},
                                           WheelCase{"bell, zero delta counts as down", GraphHandle::bell,
                                                     0.0f, false, false, ParamId::scBellGain, 0.0f, -1.0f},
                                           WheelCase{"bell, reversed", GraphHandle::bell, 0.5f, true, false,
                                                     ParamId::scBellGain, 0.0f, -1.5f},
                                           WheelCase{"bell, fine", GraphHandle::bell, 1.0f, false, true,
                                                     ParamId::scBellGain, 0.0f, 0.6f},
                                           WheelCase{"bell, at its ceiling", GraphHandle::bell, 1.0f, false,
                                                     false, ParamId::scBellGain, 17.0f, 18.0f},
                                           WheelCase{"threshold", GraphHandle::threshold, 1.0f, false, false,
                                                     ParamId::threshold, -10.0f, -8.5f},
                                           WheelCase{"threshold, fine, down", GraphHandle::threshold, -1.0f,
                                                     false, true, ParamId::threshold, -10.0f, -10.3f},
                                           WheelCase{"threshold, at 0 dB", GraphHandle::threshold, 1.0f,
                                                     false, false, ParamId::threshold, -0.5f, 0.0f},
                                           WheelCase{"high-pass, 0.3 octave", GraphHandle::highPass, 1.0f,
                                                     false, false, ParamId::scHpfFreq, 100.0f, 123.0f}));

TEST_F(GraphEditing, TheWheelShowsTheFilterReadoutAndIsLeftAloneWhileTyping)
{
    // A parent for the display that counts the wheel events reaching it. JUCE's default handler
    // passes a wheel event on to the parent component.
    struct Counter : juce::Component
    {
        int wheels = 0;
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
    } counter;
    counter.addAndMakeVisible(*display);
    given({{ParamId::threshold, -10.0f}, {ParamId::scHpfFreq, 100.0f}});
    const juce::MouseWheelDetails up{0.0f, 1.0f, false, false, false};

    display->mouseWheelMove(at({geometry().highPassX(), 300.0f}), up);
    EXPECT_EQ(display->animationState().highPassReadoutAlpha, 1.0f) << "the readout shows, then fades";

    display->openReadoutEditor(3);
    display->mouseWheelMove(at({700.0f, geometry().thresholdToY(1000.0)}), up);
    EXPECT_FLOAT_EQ(value(ParamId::threshold), -10.0f) << "ignored while a readout is typed";
    // Only the second wheel event arrives here: the display used the first one, over the
    // high-pass, itself.
    EXPECT_EQ(counter.wheels, 1) << "and passed on";
    display->closeValueEditor();
    counter.removeAllChildren();
}

TEST_F(GraphEditing, DoubleClicksReset)
{
    given({{ParamId::scHpfFreq, 300.0f}, {ParamId::scLpfFreq, 5000.0f}, {ParamId::threshold, -20.0f}});
    doubleClick({geometry().highPassX(), 300.0f});
    EXPECT_FLOAT_EQ(value(ParamId::scHpfFreq), 20.0f) << "the high-pass turns off";
    doubleClick({geometry().lowPassX(), 300.0f});
    EXPECT_FLOAT_EQ(value(ParamId::scLpfFreq), 20000.0f) << "the low-pass turns off";
    doubleClick({700.0f, geometry().thresholdToY(geometry().xToFrequency(700.0f))});
    EXPECT_FLOAT_EQ(value(ParamId::threshold), 0.0f);
    // doubleClick() sends a complete single click first, which can leave events of its own in the
    // log, so only the last three letters are compared.
    EXPECT_EQ(host->of(ParamId::threshold).substr(host->of(ParamId::threshold).size() - 3), "BCE")
        << "the reset is a whole gesture of its own";
}

// Each double-click resets the first value that is off its default, in the order Q, frequency,
// gain. The handle is looked up again each time because the second reset moves it from 1000 Hz,
// about x 544, to 632 Hz near x 480.
TEST_F(BellDrag, DoubleClicksResetTheBellInItsSteps)
{
    given({{ParamId::scBellQ, 2.0f}, {ParamId::scBellFreq, 1000.0f}, {ParamId::scBellGain, 6.0f}});
    const auto bellValues = [&]
    {
        return std::vector<float>{value(ParamId::scBellQ), value(ParamId::scBellFreq),
                                  value(ParamId::scBellGain)};
    };
    doubleClick(geometry().bellHandlePosition());
    EXPECT_EQ(bellValues(), (std::vector<float>{1.0f, 1000.0f, 6.0f})) << "Q first";
    doubleClick(geometry().bellHandlePosition());
    EXPECT_EQ(bellValues(), (std::vector<float>{1.0f, 632.0f, 6.0f})) << "then the frequency";
    doubleClick(geometry().bellHandlePosition());
    EXPECT_EQ(bellValues(), (std::vector<float>{1.0f, 632.0f, 0.0f})) << "then the amount";
}

// The press with a click count of 2 arrives before mouseDoubleClick does. If it grabbed the
// threshold line under it, the reset would fall inside an open drag gesture instead of being one
// of its own.
TEST_F(GraphEditing, TheSecondPressOfADoubleClickStartsNoDrag)
{
    mouse->press({480.0f, geometry().thresholdToY(1000.0)});
    mouse->release({480.0f, geometry().thresholdToY(1000.0)});
    display->mouseDown(at({480.0f, geometry().thresholdToY(1000.0)}, 2));
    EXPECT_EQ(display->draggedHandle(), GraphHandle::none);
}

TEST_F(GraphEditing, ArrowKeysNudgeTheThresholdAndTheLastHoveredFilter)
{
    given({{ParamId::threshold, -10.0f}, {ParamId::scHpfFreq, 100.0f}, {ParamId::scLpfFreq, 5000.0f}});
    using juce::KeyPress;
    const auto key = [](int code, int mods = 0) { return KeyPress(code, juce::ModifierKeys(mods), 0); };

    EXPECT_TRUE(display->keyPressed(key(KeyPress::upKey)));
    EXPECT_NEAR(value(ParamId::threshold), -9.5f, 0.051f);
    EXPECT_TRUE(display->keyPressed(key(KeyPress::downKey, shift)));
    EXPECT_NEAR(value(ParamId::threshold), -9.6f, 0.051f);

    EXPECT_TRUE(display->keyPressed(key(KeyPress::leftKey)));
    EXPECT_NEAR(value(ParamId::scHpfFreq), 100.0f * std::exp2(-0.1f), 1.0f)
        << "the high-pass until another is hovered";
    display->mouseMove(at({geometry().lowPassX(), 300.0f}));
    EXPECT_TRUE(display->keyPressed(key(KeyPress::rightKey, shift)));
    EXPECT_NEAR(value(ParamId::scLpfFreq), 5000.0f * std::exp2(0.02f), 1.0f);
    EXPECT_EQ(display->animationState().lowPassReadoutAlpha, 1.0f);
    EXPECT_EQ(host->of(ParamId::scLpfFreq), "BCE");

    EXPECT_FALSE(display->keyPressed(key('r'))) << "every other key is the host's";
}

TEST_F(GraphEditing, HoverSetsTheCursorAndExitClearsIt)
{
    const auto g = geometry();
    struct Place
    {
        juce::Point<float> point;
        GraphHandle handle;
        int readout;
        juce::MouseCursor::StandardCursorType cursor;
    };
    const Place places[] = {
        {{480.0f, g.thresholdToY(1000.0)}, GraphHandle::threshold, 0, juce::MouseCursor::UpDownResizeCursor},
        {{g.highPassX() + 1.0f, 300.0f}, GraphHandle::highPass, 0, juce::MouseCursor::LeftRightResizeCursor},
        {g.readoutBox(1).getCentre(), GraphHandle::none, 1, juce::MouseCursor::PointingHandCursor},
        {g.readoutBox(2).getCentre(), GraphHandle::none, 2, juce::MouseCursor::PointingHandCursor},
        {{480.0f, 300.0f}, GraphHandle::none, 0, juce::MouseCursor::NormalCursor},
    };
    for (const auto& place : places)
    {
        display->mouseMove(at(place.point));
        EXPECT_EQ(display->hoveredHandle(), place.handle) << place.point.toString();
        EXPECT_EQ(display->hoveredReadout(), place.readout) << place.point.toString();
        EXPECT_EQ(display->getMouseCursor(), juce::MouseCursor(place.cursor)) << place.point.toString();
    }
    // The loop ended on an empty spot, so the mouse goes back to the threshold line to give the
    // exit a hover and a cursor to clear.
    display->mouseMove(at(places[0].point));
    display->mouseExit(at({-5.0f, -5.0f}));
    EXPECT_EQ(display->hoveredHandle(), GraphHandle::none);
    EXPECT_EQ(display->getMouseCursor(), juce::MouseCursor());
}

TEST_F(GraphEditing, TooltipsNameWhatIsUnderTheMouse)
{
    display->setCurvesVisible(true);
    // The bell goes to about x 640, y 400, away from the threshold line at y 84 and from the empty
    // spot at (300, 300).
    given({{ParamId::scHpfFreq, 100.0f},
           {ParamId::scLpfFreq, 5000.0f},
           {ParamId::scBellFreq, 2000.0f},
           {ParamId::scBellGain, -12.0f}});
    const auto g = geometry();
    const std::pair<juce::Point<float>, const char*> places[] = {
        {g.readoutBox(3).getCentre(), "Threshold readout - click to type a value"},
        {g.readoutBox(1).getCentre(), "Filter readout - click to type a frequency"},
        {{g.highPassX(), 300.0f}, "Detector high-pass - drag"},
        {{g.lowPassX(), 300.0f}, "Detector low-pass - drag"},
        {{480.0f, g.thresholdToY(1000.0)},
         "Threshold - drag or scroll to set (Shift = fine), Up/Down keys nudge, "
         "double-click = 0 dB, right-click for tilt + gain-reduction character"},
        {g.bellHandlePosition(), "Bias bell (modulator) - drag = frequency + amount, Alt+Shift = Q"},
        {{300.0f, 300.0f}, ""},
    };
    // Only the start of a tooltip is compared. Every string starts with an empty one, so the row
    // with no tooltip needs the second condition.
    for (const auto& [point, text] : places)
        EXPECT_TRUE(display->tooltipAt(point).startsWith(text) &&
                    (*text != 0 || display->tooltipAt(point).isEmpty()))
            << point.toString() << ": " << display->tooltipAt(point);
}

// The editor's side of undo: on each tick with no mouse button held it closes the step if it holds
// a change. The tree writes the values into its state between ticks, as its own timer does.
struct UndoSteps : GraphEditing
{
    void SetUp() override
    {
        GraphEditing::SetUp();
        processor.undoManager().clearUndoHistory();
        // A step is closed only when it holds an action, so idle ticks add no empty steps to the
        // history.
        display->onTick = [this]
        {
            auto& history = processor.undoManager();
            if (!juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() &&
                history.getNumActionsInCurrentTransaction() > 0)
                history.beginNewTransaction();
        };
    }

    // The values have to reach the tree before the timer callback runs, because writing them there
    // is what puts actions into the history for onTick to count.
    void tick()
    {
        processor.parameters().copyState();
        display->timerCallback();
    }
};

// The drag goes from 0 to -20, the key adds 0.5 dB to reach -19.5, and the wheel adds 1.5 dB to
// reach -18. Undo takes these back one by one, and nothing is left after the third.
TEST_F(UndoSteps, AWholeDragIsOneStepAndEveryOtherEditOneMore)
{
    const float x = 480.0f;
    // onTick looks at this global state and not at the events sent to the display, so the button
    // has to count as held for the whole drag. Otherwise each tick would close a step and one undo
    // would lead back only to -12.
    juce::ModifierKeys::currentModifiers = held(0);
    mouse->press({x, geometry().thresholdToY(1000.0)});
    for (const double level : {-5.0, -12.0, -20.0})
    {
        mouse->dragTo({x, geometry().levelToY(level)});
        tick();
    }
    mouse->release({x, geometry().levelToY(-20.0)});
    // With the button up, the next tick closes the drag's step; without it the key's change would
    // join the drag.
    juce::ModifierKeys::currentModifiers = {};
    tick();
    ASSERT_NEAR(value(ParamId::threshold), -20.0f, 0.051f);

    display->keyPressed(juce::KeyPress(juce::KeyPress::upKey));
    tick();
    display->mouseWheelMove(at({x, geometry().thresholdToY(1000.0)}), {0.0f, 1.0f, false, false, false});
    tick();
    ASSERT_NEAR(value(ParamId::threshold), -18.0f, 0.051f);

    auto& history = processor.undoManager();
    ASSERT_TRUE(history.undo());
    EXPECT_NEAR(value(ParamId::threshold), -19.5f, 0.051f) << "the wheel";
    ASSERT_TRUE(history.undo());
    EXPECT_NEAR(value(ParamId::threshold), -20.0f, 0.051f) << "the key";
    ASSERT_TRUE(history.undo());
    EXPECT_FLOAT_EQ(value(ParamId::threshold), 0.0f) << "the whole drag at once";
    EXPECT_FALSE(history.canUndo());
}

// The pure arithmetic at the edges the handlers do not reach on their own.
TEST(GraphInteractionArithmetic, WheelStepsAndFilterConstraints)
{
    // A step count is at least one in size, so a delta of -0.1 gives -1 and not -0.3. A zero delta
    // has no sign for the reversal to turn.
    EXPECT_DOUBLE_EQ(GraphInteraction::wheelSteps({0.0f, 1.0f, false, false, false}), 3.0);
    EXPECT_DOUBLE_EQ(GraphInteraction::wheelSteps({0.0f, -0.1f, false, false, false}), -1.0);
    EXPECT_DOUBLE_EQ(GraphInteraction::wheelSteps({0.0f, 0.0f, true, false, false}), -1.0)
        << "a zero delta is down, reversed or not";
    GraphParameters values;
    values.scHpfFreq = 300.0;
    values.scLpfFreq = 3000.0;
    using GraphInteraction::constrainFilterFrequency;
    // The high-pass is held between 20 Hz and the low-pass, and the low-pass between the high-pass
    // and 20 kHz, so 3000 and 300 Hz are the inner limits here.
    EXPECT_DOUBLE_EQ(constrainFilterFrequency(GraphHandle::highPass, 5.0, values), 20.0);
    EXPECT_DOUBLE_EQ(constrainFilterFrequency(GraphHandle::highPass, 4000.0, values), 3000.0);
    EXPECT_DOUBLE_EQ(constrainFilterFrequency(GraphHandle::lowPass, 100.0, values), 300.0);
    EXPECT_DOUBLE_EQ(constrainFilterFrequency(GraphHandle::lowPass, 30000.0, values), 20000.0);
}
} // namespace

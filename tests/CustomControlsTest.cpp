/*
 * Drives the editor's custom controls without a window, by synthetic mouse gestures, off-screen
 * rendering and accessibility queries. The two fixtures prepare a large knob and a compact value
 * cell with their look-and-feel objects, which decide where the knob and its number lie. Gestures
 * go to the component they are built on, in its own coordinates, and the tests then read the
 * value, the label's editing state or the rendered pixels. Colour checks render over a known
 * background, while checks of opacity render without one and read alpha.
 */
#include "GuiTestSupport.h"

#include "editor/Palette.h"
#include "editor/controls/ClickEditValueLabel.h"
#include "editor/controls/CurveToggleButton.h"
#include "editor/controls/GlowKnobSlider.h"
#include "editor/controls/HistoryButton.h"
#include "editor/controls/LinkCellSlider.h"
#include "editor/controls/LinkFiltersMenuItem.h"
#include "editor/controls/PanelToggleButton.h"
#include "editor/controls/RightClickButton.h"
#include "editor/lookandfeel/KnobTextLookAndFeel.h"
#include "editor/lookandfeel/ValueCellLookAndFeel.h"

#include <gtest/gtest.h>

using gui_test::Gesture;

namespace
{
// Finds the number label among the slider's direct children, or returns null if there is none. The
// slider owns the label and makes a new one when its look-and-feel changes, so the pointer should
// be fetched again after that.
ClickEditValueLabel* valueLabelOf(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<ClickEditValueLabel*>(child))
            return label;
    return nullptr;
}

// A big knob set up as the editor sets up its three knobs.
struct KnobFixture : ::testing::Test
{
    KnobTextLookAndFeel lookAndFeel;
    GlowKnobSlider knob;

    KnobFixture()
    {
        knob.setLookAndFeel(&lookAndFeel);
        knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 84, 18);
        // Without velocity mode the value follows the distance dragged and not the speed, which a
        // synthetic gesture could not reproduce reliably.
        knob.setVelocityBasedMode(false);
        knob.setRange(-60.0, 0.0, 0.1);
        knob.setValue(-30.0, juce::dontSendNotification);
        knob.setBounds(0, 0, 120, 120);
    }
    // A component does not own its look-and-feel, so the link is cut while both objects still
    // exist.
    ~KnobFixture() override { knob.setLookAndFeel(nullptr); }

    ClickEditValueLabel& label()
    {
        // An ASSERT macro cannot be used here, because it returns without a value and this
        // function returns a reference.
        auto* found = valueLabelOf(knob);
        EXPECT_NE(found, nullptr);
        return *found;
    }

    // The point is in the label's coordinates and suits only gestures built on the label, not on
    // the knob.
    juce::Point<float> labelCentre() { return label().getLocalBounds().getCentre().toFloat(); }
};

// A value cell set up as the editor sets up the advanced panel's cells.
struct CellFixture : ::testing::Test
{
    ValueCellLookAndFeel lookAndFeel;
    LinkCellSlider cell;

    CellFixture()
    {
        cell.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        cell.setTextBoxStyle(juce::Slider::TextBoxRight, false, 10, 10);
        cell.setLookAndFeel(&lookAndFeel);
        // The cell shows its name as the caption and also derives its accessible title from it.
        cell.setName("DEPTH");
        cell.setRange(0.0, 200.0, 0.1);
        cell.setValue(100.0, juce::dontSendNotification);
        // The text sizes are set before setBounds so that the layout made for the new size can use
        // them. The cell tests read knobArea and valueArea without rendering the cell first.
        lookAndFeel.fontPx = 15.75f;
        lookAndFeel.captionRatio = 0.5f;
        cell.setBounds(0, 0, 270, 33);
    }
    ~CellFixture() override { cell.setLookAndFeel(nullptr); }
};
} // namespace

TEST_F(KnobFixture, ClickWithoutMovementOnTheNumberOpensItsEditorAndLeavesTheValue)
{
    Gesture(label()).click(labelCentre());
    EXPECT_TRUE(label().isBeingEdited());
    EXPECT_DOUBLE_EQ(knob.getValue(), -30.0);
}

TEST_F(KnobFixture, RightClickOnTheNumberAlsoOpensItsEditorWithoutTouchingTheKnob)
{
    // The right button takes the same path to the editor as the left one, and the value must stay
    // at exactly -30.
    Gesture(label()).click(labelCentre(), juce::ModifierKeys::rightButtonModifier);
    EXPECT_TRUE(label().isBeingEdited());
    EXPECT_DOUBLE_EQ(knob.getValue(), -30.0);
}

TEST_F(KnobFixture, DragStartingOnTheNumberTurnsTheKnobAndOpensNothing)
{
    Gesture drag(label());
    const auto start = labelCentre();
    drag.press(start);
    // The drag starts on the label but has to reach the knob. Two moves in the same direction
    // imitate a continuing drag, not one jump, and the release at the last position adds no
    // further movement.
    drag.dragTo(start.translated(0.0f, -20.0f));
    drag.dragTo(start.translated(0.0f, -50.0f));
    drag.release(start.translated(0.0f, -50.0f));

    EXPECT_GT(knob.getValue(), -30.0 + 1.0) << "dragging up turns the knob up";
    // Releasing after a drag must not count as a click, or every turn that starts on the number
    // would end in the text editor.
    EXPECT_FALSE(label().isBeingEdited());
}

TEST_F(KnobFixture, DoubleClickOnTheNumberOpensItsEditor)
{
    Gesture(label()).doubleClick(labelCentre());
    EXPECT_TRUE(label().isBeingEdited());
}

TEST_F(KnobFixture, DragOnTheKnobFaceTurnsIt)
{
    // This gesture is built on the knob itself, so the label plays no part. Moving down 60 pixels
    // must lower the value by more than 1.0, which is ten steps of the range.
    Gesture drag(knob);
    drag.press({60.0f, 30.0f});
    drag.dragTo({60.0f, 90.0f});
    drag.release({60.0f, 90.0f});
    EXPECT_LT(knob.getValue(), -30.0 - 1.0) << "dragging down turns the knob down";
    EXPECT_FALSE(label().isBeingEdited());
}

TEST_F(KnobFixture, PaintingStoresTheDrawnKnobCircleForHoverTests)
{
    // The area stays empty until the look-and-feel draws the knob, and rendering is what fills it
    // in.
    EXPECT_TRUE(knob.knobArea.isEmpty());
    gui_test::render(knob);
    // r = 60 − 4 = 56 around the centre (60, 60): the circle spans 1.02 r each way.
    EXPECT_EQ(knob.knobArea, juce::Rectangle<int>(3, 3, 114, 114));
}

TEST_F(KnobFixture, NumberIsDrawnInTheTextColourWhileTheKnobIsCold)
{
    knob.setColour(juce::Slider::textBoxTextColourId, palette::amberColour);
    // JUCE ignores a look-and-feel that is already set, so going through null is what makes the
    // next call rebuild the text box.
    knob.setLookAndFeel(nullptr);
    knob.setLookAndFeel(&lookAndFeel); // a new text box, given the amber colour
    const auto image = gui_test::render(label(), palette::bgColour);
    gui_test::keepForViewing(image, "knob-number");
    EXPECT_GT(gui_test::countPixels(image, gui_test::nearColour(palette::textColour, 12)), 5);
    // Testing red against blue instead of one exact colour also catches amber that antialiasing
    // has mixed with the background.
    EXPECT_EQ(gui_test::countPixels(image, [](juce::Colour c) { return c.getRed() - c.getBlue() > 40; }), 0);
}

TEST(GlowKnobSlider, IsHotWhilePressedOrWhileHoveredInsideTheDrawnCircle)
{
    const juce::Rectangle<int> circle(10, 10, 50, 50);
    struct Case
    {
        bool pressed, over;
        juce::Point<int> mouse;
        juce::Rectangle<int> area;
        bool hot;
    };
    const Case cases[] = {
        {true, false, {0, 0}, circle, true},   // pressed and held still, even off the circle
        {false, true, {30, 30}, circle, true}, // hovering the circle
        {false, true, {2, 2}, circle, false},  // hovering the component outside the circle
        {false, true, {2, 2}, {}, true},       // not drawn yet: the whole component counts
        {false, false, {30, 30}, circle, false},
    };
    // hotFor takes the whole state as arguments, so each combination can be tested without a real
    // mouse. An empty area stands for a knob that has not been painted.
    for (const auto& c : cases)
        EXPECT_EQ(GlowKnobSlider::hotFor(c.pressed, c.over, c.mouse, c.area), c.hot)
            << "pressed " << c.pressed << " over " << c.over << " at " << c.mouse.toString();
}

TEST(GlowKnobSlider, GlowRisesFasterThanItFallsAndSnapsNearItsTarget)
{
    // Rising covers 30 % of the remaining distance per tick and falling covers 16 %, hence 0.3,
    // 0.84 and 0.18 * 0.3 = 0.054.
    EXPECT_FLOAT_EQ(GlowKnobSlider::settleToward(0.0f, 1.0f), 0.3f);
    EXPECT_FLOAT_EQ(GlowKnobSlider::settleToward(1.0f, 0.0f), 0.84f);
    EXPECT_FLOAT_EQ(GlowKnobSlider::settleToward(0.0f, 0.18f), 0.054f);
    // A plain step from 0.995 would give only 0.9965. Snapping ends the approach, which would
    // otherwise creep toward the target in ever smaller steps.
    EXPECT_FLOAT_EQ(GlowKnobSlider::settleToward(0.995f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(GlowKnobSlider::settleToward(0.004f, 0.0f), 0.0f);

    float level = 0.0f;
    int ticks = 0;
    // The exact comparison can end the loop only because the level snaps. The distance shrinks by
    // 0.7 per tick and is about 0.0047 after 15, so the target is reached by the 16th. The limit
    // of 100 keeps a failing version from hanging the test run.
    while (level != 1.0f && ticks < 100)
        level = GlowKnobSlider::settleToward(level, 1.0f), ++ticks;
    EXPECT_EQ(level, 1.0f) << "a press settles in a bounded number of ticks";
    EXPECT_LT(ticks, 20);
}

TEST_F(CellFixture, OnlyTheKnobAndTheValueTakeClicksTheCaptionLetsThemThrough)
{
    juce::Component behind;
    juce::Component panel;
    panel.setBounds(0, 0, 270, 33);
    panel.setVisible(true);
    behind.setBounds(panel.getLocalBounds());
    // The cell is added after this component and so lies above it. A point reaches the lower one
    // only where the cell's hit test refuses it.
    panel.addAndMakeVisible(behind);
    panel.addAndMakeVisible(cell);

    ASSERT_FALSE(cell.knobArea.isEmpty());
    ASSERT_FALSE(cell.valueArea.isEmpty());
    EXPECT_EQ(panel.getComponentAt(10, 16), &behind) << "the caption";
    EXPECT_EQ(panel.getComponentAt(cell.knobArea.getCentre()), &cell) << "the small knob";
    // The value text is a child label, so the hit may be that label and not the cell. The check
    // therefore only rules out the component behind.
    EXPECT_NE(panel.getComponentAt(cell.valueArea.getCentre()), &behind) << "the value text";
    EXPECT_EQ(panel.getComponentAt(cell.getWidth() - 2, 16), &behind) << "right of the knob";

    // Disabling the parent is enough, because a JUCE component counts as enabled only if its
    // parents are too.
    panel.setEnabled(false);
    EXPECT_EQ(panel.getComponentAt(cell.knobArea.getCentre()), &behind) << "a disabled cell takes nothing";
}

TEST_F(CellFixture, RightButtonDragsLeaveTheValueLeftButtonDragsChangeIt)
{
    // The layout has already placed the knob, so no rendering is needed before pressing on it.
    const auto knobCentre = cell.knobArea.getCentre().toFloat();
    // The right button goes first, while the value is still exactly 100. The left button then
    // repeats the same path, which shows that the path itself is able to change the value.
    Gesture right(cell);
    right.press(knobCentre, juce::ModifierKeys::rightButtonModifier);
    right.dragTo(knobCentre.translated(0.0f, -60.0f));
    right.release(knobCentre.translated(0.0f, -60.0f));
    EXPECT_DOUBLE_EQ(cell.getValue(), 100.0);

    Gesture left(cell);
    left.press(knobCentre);
    left.dragTo(knobCentre.translated(0.0f, -60.0f));
    left.release(knobCentre.translated(0.0f, -60.0f));
    EXPECT_GT(cell.getValue(), 100.0);
}

TEST_F(CellFixture, ClickOnTheValueTextOpensItsEditor)
{
    auto* label = valueLabelOf(cell);
    ASSERT_NE(label, nullptr);
    // The label must fill exactly the area the hit test accepts. Otherwise part of the text would
    // ignore clicks, or clicks would land beside it.
    EXPECT_EQ(label->getBounds(), cell.valueArea);
    Gesture(*label).click(label->getLocalBounds().getCentre().toFloat());
    EXPECT_TRUE(label->isBeingEdited());
}

TEST_F(CellFixture, CaptionIsTheTitleScreenReadersAnnounce)
{
    // The fixture sets only the name, never a title, so the cell has to supply the title itself.
    EXPECT_EQ(cell.getTitle(), "DEPTH");
}

TEST(RightClickButton, RightClickNeitherPressesNorTogglesLeftClickDoes)
{
    RightClickButton button;
    button.setButtonText("PEAK");
    button.setBounds(0, 0, 80, 24);
    button.setVisible(true);
    // With toggling on, a stray click would show up twice, in the counter and in the toggle state.
    button.setClickingTogglesState(true);
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };

    Gesture right(button);
    right.press({40.0f, 12.0f}, juce::ModifierKeys::rightButtonModifier);
    // Checked between press and release, since a button that merely ignored the release would
    // still look pressed here.
    EXPECT_FALSE(button.isDown());
    right.release({40.0f, 12.0f});
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(button.getToggleState());

    // The left click comes last and proves that the button and its callback work, so the zero
    // count above is meaningful.
    Gesture(button).click({40.0f, 12.0f});
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(button.getToggleState());
}

TEST(HistoryButton, UndoIsTheMirrorImageOfRedo)
{
    HistoryButton undo(false), redo(true);
    // An odd width gives a true middle column, 13, so column x mirrors exactly onto 26 - x.
    for (auto* b : {&undo, &redo})
        b->setBounds(0, 0, 27, 27);
    EXPECT_EQ(undo.getName(), "undo");
    EXPECT_EQ(redo.getName(), "redo");

    const auto undoImage = gui_test::render(undo);
    const auto redoImage = gui_test::render(redo);
    gui_test::keepForViewing(redoImage, "history-redo");

    int ink = 0, asymmetry = 0, mismatched = 0;
    for (int y = 0; y < 27; ++y)
        for (int x = 0; x < 27; ++x)
        {
            const int r = redoImage.getPixelAt(x, y).getAlpha();
            ink += r > 0;
            // Antialiasing may differ slightly between the two directions, so alpha may vary by 24
            // and two pixels may exceed even that.
            mismatched += std::abs(r - undoImage.getPixelAt(26 - x, y).getAlpha()) > 24;
            asymmetry += std::abs(r - undoImage.getPixelAt(x, y).getAlpha()) > 24;
        }
    EXPECT_GT(ink, 20);
    EXPECT_LE(mismatched, 2);
    EXPECT_GT(asymmetry, 10) << "the arrow is not symmetric, so the mirror test means something";
}

TEST(HistoryButton, DisabledArrowIsFaintAndHasNoBackdrop)
{
    HistoryButton redo(true);
    redo.setBounds(0, 0, 27, 27);
    // The hover state is set directly, as there is no pointer over the button.
    redo.setState(juce::Button::buttonOver);
    const auto enabled = gui_test::render(redo);
    redo.setEnabled(false);
    const auto disabled = gui_test::render(redo);

    // This point is at the left edge, halfway down and clear of the arrow, so its alpha comes from
    // the backdrop alone.
    EXPECT_GT(enabled.getPixelAt(2, 13).getAlpha(), 0) << "hover backdrop while enabled";
    EXPECT_EQ(disabled.getPixelAt(2, 13).getAlpha(), 0);
    // Opaque where enabled; at alpha 0x4c where disabled (twice that where the arc meets the head).
    const auto opaque = [](juce::Colour c) { return c.getAlpha() > 200; };
    EXPECT_GT(gui_test::countPixels(enabled, opaque), 10);
    // Two layers at alpha 76 blend to about 129, which stays below the limit of 152 and far from
    // opaque.
    EXPECT_EQ(gui_test::countPixels(disabled, [](juce::Colour c) { return c.getAlpha() > 2 * 0x4c; }), 0);
    EXPECT_GT(gui_test::countPixels(disabled, gui_test::isInk), 20);
}

TEST(CurveToggleButton, IconIsBlueWhileShownDimWhileHiddenWithAHoverBackdrop)
{
    CurveToggleButton button;
    button.setBounds(0, 0, 27, 27);
    EXPECT_EQ(button.getName(), "curveToggle");

    // A background is needed because nearColour compares finished colours, and dim strokes on
    // transparency would not match.
    const auto hidden = gui_test::render(button, palette::bgColour);
    button.setToggleState(true, juce::dontSendNotification);
    const auto shown = gui_test::render(button, palette::bgColour);
    gui_test::keepForViewing(shown, "curve-toggle-on");

    EXPECT_GT(gui_test::countPixels(shown, gui_test::nearColour(palette::blueColour, 10)), 3);
    EXPECT_EQ(gui_test::countPixels(hidden, gui_test::nearColour(palette::blueColour, 30)), 0);
    EXPECT_GT(gui_test::countPixels(hidden, gui_test::nearColour(palette::dimTextColour, 10)), 3);

    struct Case
    {
        juce::Button::ButtonState state;
        int alpha;
    };
    for (const auto& c : {Case{juce::Button::buttonNormal, 0}, Case{juce::Button::buttonOver, 13},
                          Case{juce::Button::buttonDown, 51}})
    {
        // Rendering now goes without a background, so the alpha read back is that of the backdrop
        // itself: 13 is about 5 % and 51 is 20 % of 255. The toggle state is still on from above.
        button.setState(c.state);
        EXPECT_NEAR(gui_test::render(button).getPixelAt(2, 13).getAlpha(), c.alpha, 1) << c.state;
    }
}

TEST(PanelToggleButton, ChevronPointsTheWayThePanelWouldMove)
{
    PanelToggleButton toggle;
    toggle.setBounds(0, 0, 24, 24);
    EXPECT_EQ(toggle.getName(), "panelToggle");

    struct Case
    {
        bool horizontal, expanded;
        juce::Point<float> tipDirection; // from the arms' ends toward the tip
    };
    const Case cases[] = {
        {true, true, {-1, 0}}, {true, false, {1, 0}}, {false, true, {0, -1}}, {false, false, {0, 1}}};
    for (const auto& c : cases)
    {
        toggle.horizontal = c.horizontal;
        toggle.expanded = c.expanded;
        const auto path = toggle.chevron();
        // The chevron is one open line through three points: the end of an arm, the tip and the
        // end of the other arm. The order matters, as the middle point is taken as the tip.
        juce::Path::Iterator points(path);
        std::vector<juce::Point<float>> p;
        while (points.next())
            p.push_back({points.x1, points.y1});
        ASSERT_EQ(p.size(), 3u);
        const auto armsMiddle = (p[0] + p[2]) * 0.5f;
        const auto direction = p[1] - armsMiddle;
        // A positive dot product means that the tip points to the expected side, whatever the size
        // of the chevron. Expanded and horizontal, for example, needs a tip to the left of the
        // arms' middle.
        EXPECT_GT(direction.x * c.tipDirection.x + direction.y * c.tipDirection.y, 0.0f)
            << "horizontal " << c.horizontal << " expanded " << c.expanded;
        // The drawn shape is centred by its bounds, so it must sit at 12 in a button of 24 for all
        // four directions.
        EXPECT_NEAR(path.getBounds().getCentreX(), 12.0f, 1e-4f);
        EXPECT_NEAR(path.getBounds().getCentreY(), 12.0f, 1e-4f);
    }

    // The button still has the state of the last case, not horizontal and not expanded.
    const auto image = gui_test::render(toggle, palette::bgColour);
    EXPECT_GT(gui_test::countPixels(image, gui_test::nearColour(palette::dimTextColour, 12)), 3);
    EXPECT_EQ(image.getPixelAt(1, 1), palette::bgColour) << "no backdrop";
}

TEST(LinkFiltersMenuItem, AddsATickedTitledRowOfItsIdealSize)
{
    juce::PopupMenu menu;
    LinkFiltersMenuItem::addTo(menu, 7, true);
    juce::PopupMenu::MenuItemIterator items(menu);
    ASSERT_TRUE(items.next());
    const auto& item = items.getItem();
    EXPECT_EQ(item.itemID, 7);
    EXPECT_EQ(item.text, "Link Filters");
    EXPECT_TRUE(item.isTicked);
    // The menu item holds the custom row by reference count, so this pointer is valid only while
    // the item lives.
    auto* row = dynamic_cast<LinkFiltersMenuItem*>(item.customComponent.get());
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isLinked());
    // An automatically triggered row lets the menu close and report its ID on a click, without
    // mouse code of its own.
    EXPECT_TRUE(row->isTriggeredAutomatically());

    int w = 0, h = 0;
    row->getIdealSize(w, h);
    EXPECT_EQ(w, 165);
    EXPECT_EQ(h, 22);
}

TEST(LinkFiltersMenuItem, PadlockIsAmberWhenLinkedDimWhenNotAndTheRowHighlights)
{
    LinkFiltersMenuItem linked(true), unlinked(false);
    // Twice the ideal size of 165 by 22 gives the small padlock enough solid pixels for the colour
    // counts.
    for (auto* row : {&linked, &unlinked})
        row->setBounds(0, 0, 165 * 2, 22 * 2);

    const auto linkedImage = gui_test::render(linked, palette::panelColour);
    const auto unlinkedImage = gui_test::render(unlinked, palette::panelColour);
    gui_test::keepForViewing(linkedImage, "link-filters-linked");
    gui_test::keepForViewing(unlinkedImage, "link-filters-unlinked");

    const auto amber = gui_test::nearColour(palette::amberColour, 8);
    // The left 60 of 330 pixels hold the start of the text. Finding text colour but no amber there
    // shows the order of the two.
    const auto textArea = juce::Rectangle<int>(0, 0, 60, 44);
    EXPECT_GT(gui_test::countPixels(linkedImage, amber), 30);
    EXPECT_EQ(gui_test::countPixels(linkedImage, amber, textArea), 0) << "the padlock follows the text";
    EXPECT_EQ(gui_test::countPixels(unlinkedImage, amber), 0);
    EXPECT_GT(gui_test::countPixels(unlinkedImage, gui_test::nearColour(palette::dimTextColour, 8)), 30);
    EXPECT_GT(gui_test::countPixels(linkedImage, gui_test::nearColour(palette::textColour, 8), textArea), 5);

    linked.setHighlighted(true);
    const auto highlightedImage = gui_test::render(linked, palette::panelColour);
    // The corner pixel is outside both text and padlock and shows that the highlight fills the row
    // to its edges.
    EXPECT_EQ(highlightedImage.getPixelAt(1, 1), palette::selectionColour);
    EXPECT_GT(
        gui_test::countPixels(highlightedImage, gui_test::nearColour(palette::highlightedTextColour, 8)), 5);
}

TEST(ControlAccessibility, IconButtonsHaveTitlesValuesAndStates)
{
    HistoryButton undo(false);
    EXPECT_EQ(undo.createAccessibilityHandler()->getTitle(), "Undo");

    CurveToggleButton curves;
    // One handler is kept across the change of state, so it must look the state up at each query
    // and not copy it when created.
    auto curveAccess = curves.createAccessibilityHandler();
    EXPECT_EQ(curveAccess->getTitle(), "Detector curves");
    EXPECT_EQ(curveAccess->getValueInterface()->getCurrentValueAsString(), "Hidden");
    EXPECT_FALSE(curveAccess->getCurrentState().isChecked());
    curves.setToggleState(true, juce::dontSendNotification);
    EXPECT_EQ(curveAccess->getValueInterface()->getCurrentValueAsString(), "Shown");
    EXPECT_TRUE(curveAccess->getCurrentState().isChecked());
    EXPECT_TRUE(curveAccess->getActions().contains(juce::AccessibilityActionType::press));
    EXPECT_FALSE(curveAccess->getActions().contains(juce::AccessibilityActionType::toggle))
        << "only the editor's click handler may change what the button mirrors";

    PanelToggleButton panel;
    panel.setTitle("Advanced panel");
    auto panelAccess = panel.createAccessibilityHandler();
    EXPECT_EQ(panelAccess->getTitle(), "Advanced panel");
    // A new button is not expanded. The field is then set directly, without any notification, and
    // the existing handler has to report the change.
    EXPECT_TRUE(panelAccess->getCurrentState().isCollapsed());
    panel.expanded = true;
    EXPECT_TRUE(panelAccess->getCurrentState().isExpanded());
    EXPECT_EQ(panelAccess->getValueInterface()->getCurrentValueAsString(), "Open");

    RightClickButton detection;
    detection.setButtonText("RMS");
    auto detectionAccess = detection.createAccessibilityHandler();
    EXPECT_EQ(detectionAccess->getTitle(), "RMS");
    detection.setTitle("Detection");
    // The title falls back to the button text until one is set. The text remains the value, so the
    // control's purpose and its current mode are announced separately.
    EXPECT_EQ(detectionAccess->getTitle(), "Detection");
    EXPECT_EQ(detectionAccess->getValueInterface()->getCurrentValueAsString(), "RMS");
}

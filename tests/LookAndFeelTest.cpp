/*
 * Checks how the editor's look-and-feels draw and lay out knobs, value cells, buttons, menus and
 * tooltips. A typical test renders into an off-screen image, either by calling a drawing method
 * directly or by painting a whole component, then samples single pixels or measures the pixels of
 * one hue. Text is therefore given an amber or a grey-blue colour, so that two strings in one
 * image can be told apart. Layout is checked through component bounds, and wherever a component is
 * given a look-and-feel, it is detached before both are destroyed. The menu scale is set through a
 * free function and outlives the test that changes it.
 */
#include "GuiTestSupport.h"

#include "editor/Palette.h"
#include "editor/controls/GlowKnobSlider.h"
#include "editor/controls/LinkCellSlider.h"
#include "editor/lookandfeel/CaptionButtonLookAndFeel.h"
#include "editor/lookandfeel/KnobTextLookAndFeel.h"
#include "editor/lookandfeel/MenuLookAndFeel.h"
#include "editor/lookandfeel/PopupMenuStyle.h"
#include "editor/lookandfeel/SharedDrawing.h"
#include "editor/lookandfeel/StripButtonLookAndFeel.h"
#include "editor/lookandfeel/SystemTooltipLookAndFeel.h"
#include "editor/lookandfeel/ValueCellLookAndFeel.h"

#include <gtest/gtest.h>

using gui_test::countPixels;
using gui_test::nearColour;

namespace
{
// Angles run clockwise from twelve o'clock, so the middle of the range, 2.0 pi, points straight up
// and the open gap of 72 degrees lies at the bottom.
constexpr float startAngle = juce::MathConstants<float>::pi * 1.2f; // the sliders' default rotary range
constexpr float endAngle = juce::MathConstants<float>::pi * 2.8f;

// With y growing downwards and angles clockwise from the top, x takes the sine and y the negated
// cosine. Coordinates are truncated to a pixel: centre (60, 60), radius 51.52 and angle 2 pi give
// y = 8.48, so row 8.
juce::Point<int> onArc(juce::Point<float> centre, float radius, float angle)
{
    return juce::Point<float>(centre.x + radius * std::sin(angle), centre.y - radius * std::cos(angle))
        .toInt();
}

// Text pixels by hue: amber is far redder than blue, the grey-blue text colours the other way round.
bool isAmberInk(juce::Colour c)
{
    // Pure amber has red 230 and blue 78, a gap of 152. A threshold of 60 also accepts edge pixels
    // that are partly blended with the background, but drops the faintest ones.
    return c.getRed() - c.getBlue() > 60;
}
bool isGreyBlueInk(juce::Colour c)
{
    // The brightness margin, about 31 of 255 levels, keeps the background itself from counting as
    // text whatever its hue.
    return c.getBlue() > c.getRed() && c.getBrightness() > palette::bgColour.getBrightness() + 0.12f;
}

// A plain slider in the colours the editor gives its knobs.
struct KnobColouredSlider : juce::Slider
{
    // The tests pass this slider straight to the drawing method, so it needs no bounds and no
    // look-and-feel of its own, just the colours.
    KnobColouredSlider()
    {
        setColour(juce::Slider::rotarySliderFillColourId, palette::amberColour);
        setColour(juce::Slider::rotarySliderOutlineColourId, palette::gridColour);
    }
};
} // namespace

// Tests the size limit from both sides: 19 pixels in either direction gives an empty image, while
// 20 draws. The images start fully transparent, so any pixel with alpha counts as drawn.
TEST(KnobTextLookAndFeel, KnobBelowTwentyPixelsOnItsShorterSideDrawsNothing)
{
    KnobTextLookAndFeel lookAndFeel;
    KnobColouredSlider slider;
    const auto drawAt = [&](int w, int h)
    {
        return gui_test::render(
            w, h,
            [&](juce::Graphics& g)
            { lookAndFeel.drawRotarySlider(g, 0, 0, w, h, 0.5f, startAngle, endAngle, slider); });
    };
    EXPECT_EQ(countPixels(drawAt(19, 60), gui_test::isInk), 0);
    EXPECT_EQ(countPixels(drawAt(60, 19), gui_test::isInk), 0);
    EXPECT_GT(countPixels(drawAt(20, 60), gui_test::isInk), 50);

    // The same limit through the real paint path, where the component could add drawing of its own
    // around the look-and-feel's.
    GlowKnobSlider knob;
    knob.setLookAndFeel(&lookAndFeel);
    knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    // Without a text box there is no child label whose text could leave ink in the image.
    knob.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    knob.setBounds(0, 0, 19, 19);
    EXPECT_EQ(countPixels(gui_test::render(knob), gui_test::isInk), 0)
        << "the component paints nothing either";
    // A component refers to its look-and-feel without owning it, so the link is cut while both
    // still exist.
    knob.setLookAndFeel(nullptr);
}

// Samples one pixel for each part of the knob. The sample points are computed from the same
// geometry the drawing uses, so a change to the knob's radius or arc ratio has to be repeated
// here.
TEST(KnobTextLookAndFeel, KnobShowsValueArcTrackBodyRimAndPointer)
{
    KnobTextLookAndFeel lookAndFeel;
    KnobColouredSlider slider;
    const auto drawAt = [&](float position)
    {
        return gui_test::render(
            120, 120,
            [&](juce::Graphics& g)
            { lookAndFeel.drawRotarySlider(g, 0, 0, 120, 120, position, startAngle, endAngle, slider); },
            palette::bgColour);
    };
    const auto half = drawAt(0.5f);
    gui_test::keepForViewing(half, "knob-half");

    const juce::Point<float> centre(60.0f, 60.0f);
    // Half of the 120 pixel side less 4, which puts the arc at a radius of 56 × 0.92 = 51.52.
    const float r = 56.0f;
    const float arcRadius = r * 0.92f;
    // A quarter of the way along is 1.6 pi, on the left at pixel (11, 44). At position 0.5 the
    // value arc has already passed it, while the mirrored point at 2.4 pi on the right is still
    // bare track.
    const auto quarter = onArc(centre, arcRadius, startAngle + 0.25f * (endAngle - startAngle));
    const auto threeQuarters = onArc(centre, arcRadius, startAngle + 0.75f * (endAngle - startAngle));

    EXPECT_TRUE(gui_test::near(half.getPixelAt(quarter.x, quarter.y), palette::amberColour, 12))
        << "value arc";
    EXPECT_TRUE(gui_test::near(half.getPixelAt(threeQuarters.x, threeQuarters.y), palette::gridColour, 12))
        << "track beyond the value";
    const auto pointer = onArc(centre, arcRadius, startAngle + 0.5f * (endAngle - startAngle));
    EXPECT_TRUE(gui_test::near(half.getPixelAt(pointer.x, pointer.y), palette::amberColour, 12))
        << "pointer dot";
    EXPECT_TRUE(gui_test::near(half.getPixelAt(60, 60), juce::Colour(0xff1b1e24), 4))
        << "body gradient midway";
    // Straight down lies in the gap of the arc, and 47 is less than the arc radius of 51.52, so
    // neither track nor value arc can be mistaken for the rim.
    EXPECT_TRUE(gui_test::near(half.getPixelAt(60, 60 + 47), palette::edgeColour, 24)) << "body rim below";

    // The pixel that was amber at half way must turn to the track colour at zero, which shows that
    // the amber came from the value and not from a fixed decoration.
    const auto empty = drawAt(0.0f);
    EXPECT_TRUE(gui_test::near(empty.getPixelAt(quarter.x, quarter.y), palette::gridColour, 12))
        << "no value arc at the minimum";
}

TEST(KnobTextLookAndFeel, ValueTextCentredOverTheKnobWithTheStripFont)
{
    // Declared before the knob because locals are destroyed in reverse order: if the ASSERT below
    // returns early, the knob still goes before the look-and-feel it points to.
    KnobTextLookAndFeel lookAndFeel;
    GlowKnobSlider knob;
    knob.setLookAndFeel(&lookAndFeel);
    knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 84, 18);
    // The font size reaches the look-and-feel as a component property. It is set before the bounds
    // so that the first layout already uses it.
    knob.getProperties().set(stripFontPxProperty, 15.75);
    knob.setBounds(0, 0, 120, 120);

    // r = 56: box height max(12, [15.75 × 1.5]) = 24, width [56 × 1.7] = 95, centred in the knob.
    auto* label = dynamic_cast<juce::Label*>(knob.getChildComponent(0));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(13, 48, 95, 24));
    EXPECT_FLOAT_EQ(lookAndFeel.getLabelFont(*label).getHeight(), 15.75f);

    // Without the property the font falls back to 0.6 of the label's height. Changing a property
    // triggers no layout, so resized() is called by hand, and the expected size is taken from the
    // label's height after that.
    knob.getProperties().remove(stripFontPxProperty);
    knob.resized();
    EXPECT_FLOAT_EQ(lookAndFeel.getLabelFont(*label).getHeight(), label->getHeight() * 0.6f);
    knob.setLookAndFeel(nullptr);
}

// The label colour is set to amber so that the number, which takes it, can be separated by hue
// from the unit, which is drawn in a dim grey-blue.
TEST(KnobTextLookAndFeel, NumberInLabelColourUnitDimmedPairCentred)
{
    KnobTextLookAndFeel lookAndFeel;
    juce::Label label;
    label.setLookAndFeel(&lookAndFeel);
    label.setColour(juce::Label::textColourId, palette::amberColour);
    label.setBounds(0, 0, 120, 24);

    label.setText("-6.0 dB", juce::dontSendNotification);
    const auto withUnit = gui_test::render(label, palette::bgColour);
    gui_test::keepForViewing(withUnit, "knob-label-with-unit");
    const auto number = gui_test::boundsOf(withUnit, isAmberInk);
    const auto unit = gui_test::boundsOf(withUnit, isGreyBlueInk);
    ASSERT_FALSE(number.isEmpty());
    ASSERT_FALSE(unit.isEmpty());
    EXPECT_LT(number.getRight(), unit.getX()) << "number, then the dim unit";
    // Measures the union of both parts: centring the number alone would push the pair to the right
    // of 60.
    EXPECT_NEAR(number.getUnion(unit).getCentreX(), 60, 2) << "the pair is centred as one string";

    // Text without a unit must be drawn wholly in the label colour, so no grey-blue pixel may
    // remain.
    label.setText("PEAK", juce::dontSendNotification);
    const auto plain = gui_test::render(label, palette::bgColour);
    EXPECT_EQ(countPixels(plain, isGreyBlueInk), 0);
    EXPECT_NEAR(gui_test::boundsOf(plain, isAmberInk).getCentreX(), 60, 2);
    label.setLookAndFeel(nullptr);
}

namespace
{
// The output cell: bipolar, −24 to +24 dB, with the layout's value-cell metrics at scale 1.5.
struct OutputCellFixture : ::testing::Test
{
    // Declared before the cell so that the cell is destroyed first.
    ValueCellLookAndFeel lookAndFeel;
    LinkCellSlider cell;

    OutputCellFixture()
    {
        lookAndFeel.fontPx = 15.75f;
        lookAndFeel.captionRatio = 0.45f;
        cell.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        cell.setTextBoxStyle(juce::Slider::TextBoxRight, false, 10, 10);
        cell.setLookAndFeel(&lookAndFeel);
        cell.setName("OUTPUT");
        cell.setRange(-24.0, 24.0, 0.1);
        cell.setTextValueSuffix(" dB");
        cell.getProperties().set(bipolarKnobProperty, true);
        // Comes last because the resize triggers the layout, which then finds the metrics, text
        // box style and name already in place.
        cell.setBounds(0, 0, 270, 33);
    }
    ~OutputCellFixture() override { cell.setLookAndFeel(nullptr); }

    // Calls the drawing method directly over the full cell instead of painting the component. The
    // text box is a child component and does not paint itself here, so its value text cannot
    // disturb the pixel counts.
    juce::Image draw()
    {
        const auto r = cell.getLocalBounds();
        return gui_test::render(
            r.getWidth(), r.getHeight(),
            [&](juce::Graphics& g)
            {
                // The range is linear, so 0 dB becomes (0 + 24) / 48 = 0.5 and +24 dB becomes 1.0.
                lookAndFeel.drawRotarySlider(
                    g, 0, 0, r.getWidth(), r.getHeight(),
                    static_cast<float>(cell.valueToProportionOfLength(cell.getValue())), startAngle, endAngle,
                    cell);
            },
            palette::bgColour);
    }

    // A point on the small knob's arc, `fraction` of the way from the centre angle to the end.
    juce::Point<int> arcPoint(float fraction) const
    {
        const auto area = cell.knobArea;
        // Repeats the radius used for drawing: half the shorter side of the knob area, less a
        // fifth of its width.
        const float radius = static_cast<float>(juce::jmin(area.getWidth(), area.getHeight())) * 0.5f -
                             static_cast<float>(area.getWidth()) * 0.2f;
        // The origin is 2.0 pi, straight up, so a fraction of 0.5 lands at 2.4 pi, 72 degrees
        // clockwise from the top.
        const float origin = (startAngle + endAngle) * 0.5f;
        return onArc(area.getCentre().toFloat(), radius, origin + fraction * (endAngle - origin));
    }

    // The width of 270 times the caption ratio of 0.45, which is 121.5.
    float split() const { return 270.0f * 0.45f; }
};
} // namespace

// A bipolar arc grows from the centre angle, so at 0 dB it has no length and the dot is the amber
// that remains.
TEST_F(OutputCellFixture, BipolarCellAtItsCentreShowsOnlyTrackAndDot)
{
    cell.setValue(0.0, juce::dontSendNotification);
    const auto centred = draw();
    cell.setValue(24.0, juce::dontSendNotification);
    const auto full = draw();
    gui_test::keepForViewing(full, "value-cell-output-full");

    const auto p = arcPoint(0.5f);
    EXPECT_TRUE(gui_test::near(full.getPixelAt(p.x, p.y), palette::amberColour, 16)) << "value arc at +24";
    EXPECT_TRUE(gui_test::near(centred.getPixelAt(p.x, p.y), palette::edgeColour, 16))
        << "only the track at 0";
    const int dotOnly = countPixels(centred, isAmberInk, cell.knobArea);
    EXPECT_GT(dotOnly, 0) << "the dot is drawn";
    // Tells a bipolar arc from one that starts at the minimum. Such an arc would show half its
    // length plus the dot at 0 dB, and twice that is more than the full arc plus one dot.
    EXPECT_LT(dotOnly * 2, countPixels(full, isAmberInk, cell.knobArea));
}

TEST_F(OutputCellFixture, CaptionAndColonEndAtTheSplitTextBoxRunsToTheKnob)
{
    cell.setValue(0.0, juce::dontSendNotification);
    const auto image = draw();
    const auto caption = gui_test::boundsOf(image, isGreyBlueInk);
    ASSERT_FALSE(caption.isEmpty());
    // The bounds span the whole image, so this also requires that no grey-blue ink appears right
    // of the split, the knob included. One pixel is allowed for smoothed edges.
    EXPECT_LE(caption.getRight(), juce::roundToInt(split()) + 1);
    EXPECT_GT(caption.getWidth(), 40) << "\"OUTPUT:\" is drawn";

    auto* label = dynamic_cast<juce::Label*>(cell.getChildComponent(0));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getX(), juce::roundToInt(split()));
    // The text box reaches slightly into the knob area: 15.75 × 0.22 = 3.465, rounded to 3 pixels.
    EXPECT_EQ(label->getRight(), cell.knobArea.getX() + juce::roundToInt(15.75f * 0.22f));
    EXPECT_EQ(label->getHeight(), 33);
}

TEST_F(OutputCellFixture, HintUnderTheCaptionShortensTheValueText)
{
    cell.hintText = "unlink stereo to isolate";
    // The hint is assigned as a plain field after the first layout, so the layout is run again to
    // make room for it.
    cell.resized();
    const auto image = draw();
    gui_test::keepForViewing(image, "value-cell-hint");

    auto* label = dynamic_cast<juce::Label*>(cell.getChildComponent(0));
    ASSERT_NE(label, nullptr);
    // 33 × 0.62 = 20.46, so the value text keeps the upper 20 rows. Without a hint it has all 33.
    EXPECT_EQ(label->getHeight(), juce::roundToInt(33 * 0.62f));
    // The last argument is a height, so this reaches below the cell. countPixels clips it to the
    // image, which leaves rows 20 to 32.
    const auto hintRows = juce::Rectangle<int>(0, juce::roundToInt(33 * 0.62f), 270, 33);
    EXPECT_GT(countPixels(image, nearColour(palette::headerTextColour, 20), hintRows), 10);
}

TEST_F(OutputCellFixture, DisabledCellIsDrawnFaint)
{
    cell.setValue(24.0, juce::dontSendNotification);
    cell.setEnabled(false);
    const auto image = draw();
    EXPECT_EQ(countPixels(image, nearColour(palette::amberColour, 30)), 0);
    // At 38 % opacity the amber's gap of 152 shrinks to about 58, just under the 60 that
    // isAmberInk asks for, hence the lower threshold.
    const auto faintAmber = [](juce::Colour c) { return c.getRed() - c.getBlue() > 30; };
    EXPECT_GT(countPixels(image, faintAmber), 10) << "still drawn, at 38 %";
}

TEST(PopupMenuStyle, BorderFollowsTheMenuScaleButIsAtLeastSix)
{
    struct Case
    {
        float menuScale;
        int border;
    };
    for (const auto& c : {Case{13.0f * 0.75f, 6}, Case{19.5f, 9}, Case{13.0f * 2560.0f / 960.0f, 16}})
    {
        // The scale is shared state that the style functions read without an argument, so it has
        // to be set before the border is asked for.
        setMenuScalePx(c.menuScale);
        EXPECT_EQ(popupMenuStyle::borderSize(), c.border) << c.menuScale;
        MenuLookAndFeel menu;
        EXPECT_EQ(menu.getPopupMenuBorderSizeWithOptions(juce::PopupMenu::Options()), c.border);
    }
    // Leaves an ordinary scale behind, since tests that run later in the same process would
    // otherwise inherit the largest case.
    setMenuScalePx(19.5f);
}

TEST(PopupMenuStyle, OpaqueExactlyWhereAMenuHangsOverThePluginWindow)
{
    const juce::Rectangle<int> plugin(100, 100, 960, 540);
    struct Case
    {
        juce::Rectangle<int> menu, opaque;
    };
    // Expected areas are in the menu's own coordinates. The window spans 100 to 1060 across and
    // 100 to 640 down, so a menu at (1000, 500) shares its first 60 columns and 140 rows. One
    // starting at x = 50 enters the window 50 pixels in.
    const Case cases[] = {
        {{200, 200, 150, 100}, {}},               // wholly inside: translucent
        {{1000, 500, 150, 300}, {0, 0, 60, 140}}, // over the bottom-right corner
        {{1200, 200, 150, 100}, {}},              // wholly outside
        {{50, 300, 150, 100}, {50, 0, 100, 100}}, // over the left edge
    };
    for (const auto& c : cases)
        EXPECT_EQ(popupMenuStyle::overlapToMakeOpaque(c.menu, plugin), c.opaque) << c.menu.toString();

    // The left half is passed as the opaque area, and both samples sit in the middle of their
    // half, away from any border. The translucent one gets a tolerance because ARGB images store
    // colours multiplied by alpha, which rounds them.
    const auto image = gui_test::render(200, 100,
                                        [](juce::Graphics& g) {
                                            popupMenuStyle::drawBackground(g, 200, 100, {0, 0, 100, 100});
                                        });
    gui_test::keepForViewing(image, "menu-half-opaque");
    EXPECT_EQ(image.getPixelAt(50, 50), palette::panelColour) << "over the window";
    EXPECT_TRUE(gui_test::near(image.getPixelAt(150, 50), palette::translucentPanelColour(), 2)) << "outside";
}

TEST(PopupMenuStyle, MenuLookAndFeelsShareTheMenuColoursAndFont)
{
    MenuLookAndFeel menu;
    ValueCellLookAndFeel cells;
    // The casts give the list one element type, as a range over two different pointer types could
    // not be deduced.
    for (juce::LookAndFeel* lookAndFeel :
         {static_cast<juce::LookAndFeel*>(&menu), static_cast<juce::LookAndFeel*>(&cells)})
    {
        EXPECT_EQ(lookAndFeel->findColour(juce::PopupMenu::backgroundColourId), juce::Colour(0xbf1c2026));
        EXPECT_EQ(lookAndFeel->findColour(juce::PopupMenu::highlightedBackgroundColourId),
                  palette::selectionColour);
        EXPECT_EQ(lookAndFeel->findColour(juce::PopupMenu::headerTextColourId), juce::Colour(0xff5d6570));
        // No flags means that the menu window asks for no drop shadow from the system.
        EXPECT_EQ(lookAndFeel->getMenuWindowFlags(), 0);
        EXPECT_FLOAT_EQ(lookAndFeel->getPopupMenuFont().getHeight(), 17.0f);
    }
    // The value cell style also covers the text editor that opens for typing a value: an amber
    // caret and no visible focus outline.
    EXPECT_EQ(cells.findColour(juce::CaretComponent::caretColourId), palette::amberColour);
    EXPECT_EQ(cells.findColour(juce::TextEditor::focusedOutlineColourId), juce::Colours::transparentBlack);
}

// The text belongs to the top 80 % of the header, 32 of 40 rows, and sits at the bottom of that
// part. Its left edge may start up to 3 pixels after the inset of 12, as glyphs carry some space
// of their own.
TEST(MenuLookAndFeel, SectionHeaderIsDimAndBottomLeft)
{
    MenuLookAndFeel menu;
    const auto image = gui_test::render(
        200, 40,
        [&](juce::Graphics& g) {
            menu.drawPopupMenuSectionHeader(g, {0, 0, 200, 40}, "PRESETS");
        },
        palette::panelColour);
    const auto ink = gui_test::boundsOf(image, nearColour(palette::headerTextColour, 12));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.getX(), 12);
    EXPECT_LT(ink.getX(), 16);
    EXPECT_LE(ink.getBottom(), 32) << "within the top 80 %";
    EXPECT_GT(ink.getY(), 10) << "at the bottom of it";
}

TEST(SharedDrawing, MenuPanelIsTranslucentWithAnEdgeAndRoundedCorners)
{
    // Rendered on a transparent image, so that the panel's own translucency and the cut corner can
    // be read from the pixels.
    const auto image = gui_test::render(100, 60,
                                        [](juce::Graphics& g) {
                                            fillMenuPanel(g, {0, 0, 100, 60}, 12.0f);
                                        });
    EXPECT_TRUE(gui_test::near(image.getPixelAt(50, 30), palette::translucentPanelColour(), 2));
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0) << "rounded corner";
    EXPECT_TRUE(gui_test::near(image.getPixelAt(50, 0), palette::edgeColour, 40))
        << "outline on the top edge";
}

// Caption and value get different hues so that their bounds can be measured separately in one
// image.
TEST(SharedDrawing, CaptionValueSplitsAtTheGivenXOrCentresTheOneGiven)
{
    const auto draw = [](const juce::String& caption, const juce::String& value, float split)
    {
        return gui_test::render(
            240, 30,
            [&](juce::Graphics& g)
            {
                drawCaptionValue(g, {0, 0, 240, 30}, caption, value, palette::amberColour,
                                 palette::blueColour, 14.0f, split);
            },
            palette::bgColour);
    };
    const auto both = draw("DEPTH", "100 %", 90.0f);
    const auto caption = gui_test::boundsOf(both, isAmberInk);
    const auto value = gui_test::boundsOf(both, isGreyBlueInk);
    EXPECT_LE(caption.getRight(), 91);
    EXPECT_GE(value.getX(), 90);

    // A negative split stands for the centre, 240 / 2 = 120.
    const auto atCentre = draw("DEPTH", "100 %", -1.0f);
    EXPECT_NEAR(gui_test::boundsOf(atCentre, isAmberInk).getRight(), 120, 6) << "split at the centre";

    // With one of the two strings empty the split at 90 is ignored, and the other string is
    // centred at 120.
    EXPECT_NEAR(gui_test::boundsOf(draw("AUTO GAIN", "", 90.0f), isAmberInk).getCentreX(), 120, 2);
    EXPECT_NEAR(gui_test::boundsOf(draw("", "STEREO", 90.0f), isGreyBlueInk).getCentreX(), 120, 2);
}

TEST(SharedDrawing, TextWidthIsTheOneLineBoundingBox)
{
    const juce::Font font(15.75f);
    EXPECT_FLOAT_EQ(textWidth(font, ""), 0.0f);
    EXPECT_GT(textWidth(font, "STEREO LINK: "), textWidth(font, "DEPTH: "));
    // The bounding box covers the drawn glyphs while the font's width sums their advances, so the
    // two differ by the space at the ends.
    EXPECT_NEAR(textWidth(font, "MID/SIDE"), font.getStringWidthFloat("MID/SIDE"), 3.0f);
}

TEST(StripButtonLookAndFeel, TextCentredInTheOnOrOffColourAtTheStripSize)
{
    StripButtonLookAndFeel lookAndFeel;
    lookAndFeel.scale = 1.5f;
    juce::TextButton button("DELTA");
    button.setLookAndFeel(&lookAndFeel);
    // Background and outline are made transparent, so that the text is what the ink measurements
    // find.
    button.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    button.setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    button.setColour(juce::TextButton::textColourOffId, palette::dimTextColour);
    button.setColour(juce::TextButton::textColourOnId, palette::amberColour);
    button.setBounds(0, 0, 356, 41);
    // 15.75 is 10.5 at the scale of 1.5.
    EXPECT_FLOAT_EQ(lookAndFeel.getTextButtonFont(button, 41).getHeight(), 15.75f);

    const auto off = gui_test::render(button, palette::bgColour);
    button.setToggleState(true, juce::dontSendNotification);
    const auto on = gui_test::render(button, palette::bgColour);
    gui_test::keepForViewing(on, "strip-delta-on");

    EXPECT_EQ(countPixels(off, isAmberInk), 0);
    EXPECT_GT(countPixels(off, isGreyBlueInk), 20);
    EXPECT_NEAR(gui_test::boundsOf(on, isAmberInk).getCentreX(), 178, 2);
    EXPECT_NEAR(gui_test::boundsOf(on, isAmberInk).getHeight(), 11, 3) << "capital height of a 15.75 px font";
    button.setLookAndFeel(nullptr);
}

TEST(CaptionButtonLookAndFeel, NamelessButtonCentresItsDimTextBrighterWhileHovered)
{
    CaptionButtonLookAndFeel lookAndFeel;
    juce::TextButton button("PEAK");
    // The constructor uses its string for both the name and the text. Clearing the name leaves
    // "PEAK" as the value with no caption, which is what makes the button centre it.
    button.setName({});
    button.setLookAndFeel(&lookAndFeel);
    button.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    button.setBounds(0, 0, 200, 40);
    button.setVisible(true);

    const auto image = gui_test::render(button, palette::bgColour);
    const auto ink = gui_test::boundsOf(image, nearColour(palette::dimTextColour, 10));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.getCentreX(), 100, 2);

    const auto brightest = [](const juce::Image& img)
    {
        float most = 0.0f;
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
                most = juce::jmax(most, img.getPixelAt(x, y).getBrightness());
        return most;
    };
    // Forces the hover look without a pointer. The brightest pixel is compared because smoothed
    // text edges differ in shade.
    button.setState(juce::Button::buttonOver);
    const auto hovered = gui_test::render(button, palette::bgColour);
    EXPECT_GT(brightest(hovered), brightest(image));
    EXPECT_GT(countPixels(hovered, nearColour(palette::dimTextColour.brighter(0.18f), 10)), 5);

    // A name turns into a caption in the left part: 0.4 of 200 puts the boundary at x = 80. The
    // state goes back to normal first, as hovering would shift the text colours being matched.
    button.setName("MODE");
    lookAndFeel.captionRatio = 0.4f;
    button.setState(juce::Button::buttonNormal);
    const auto captioned = gui_test::render(button, palette::bgColour);
    const juce::Rectangle<int> left(0, 0, 80, 40), right(80, 0, 120, 40);
    EXPECT_GT(countPixels(captioned, nearColour(palette::dimTextColour, 10), left), 5) << "dim caption";
    EXPECT_EQ(countPixels(captioned, nearColour(palette::textColour, 10), left), 0);
    EXPECT_GT(countPixels(captioned, nearColour(palette::textColour, 10), right), 5) << "bright value";
    button.setLookAndFeel(nullptr);
}

TEST(SystemTooltipLookAndFeel, TipOpensAwayFromTheAreaCentreAndStaysInside)
{
    SystemTooltipLookAndFeel lookAndFeel;
    const juce::Rectangle<int> area(0, 0, 1920, 1080);
    const juce::String tip = "Delta - solo exactly what Torvel is removing.";

    // Far from the right and bottom edges the tip is placed 24 pixels right of and 6 below the
    // mouse.
    const auto topLeft = lookAndFeel.getTooltipBounds(tip, {100, 100}, area);
    EXPECT_EQ(topLeft.getPosition(), juce::Point<int>(124, 106)) << "below and right of the mouse";

    const juce::Point<int> corner(1910, 1075);
    const auto bottomRight = lookAndFeel.getTooltipBounds(tip, corner, area);
    EXPECT_LT(bottomRight.getRight(), corner.x) << "left of the mouse";
    EXPECT_LT(bottomRight.getBottom(), corner.y) << "above the mouse";
    EXPECT_TRUE(area.contains(bottomRight));

    const auto longTip =
        lookAndFeel.getTooltipBounds(juce::String::repeatedString("word ", 200), {10, 10}, area);
    // 430 is the limit for the text, and 22 adds a margin of 11 on each side.
    EXPECT_LE(longTip.getWidth(), 430 + 22) << "wrapped at 430 pixels";
    EXPECT_GT(longTip.getHeight(), 100);

    // An area too small for the tip's normal size: the bounds must still be kept wholly inside it.
    const juce::Rectangle<int> small(0, 0, 120, 40);
    const auto squeezed = lookAndFeel.getTooltipBounds(tip, {60, 20}, small);
    EXPECT_TRUE(small.contains(squeezed)) << squeezed.toString();
}

TEST(SystemTooltipLookAndFeel, PlainLightTipWithOutlineAndDarkText)
{
    SystemTooltipLookAndFeel lookAndFeel;
    lookAndFeel.setColour(juce::TooltipWindow::backgroundColourId, juce::Colours::white);
    lookAndFeel.setColour(juce::TooltipWindow::textColourId, juce::Colour(0xff1c1c1c));
    lookAndFeel.setColour(juce::TooltipWindow::outlineColourId, juce::Colour(0xffb8b8b8));
    const juce::String tip = "Release - how fast a band recovers after the signal drops.";
    // The image takes its size from the measured bounds, so the text is drawn in the space that
    // was computed for it.
    const auto bounds = lookAndFeel.getTooltipBounds(tip, {10, 10}, {0, 0, 1920, 1080});
    const auto image = gui_test::render(
        bounds.getWidth(), bounds.getHeight(),
        [&](juce::Graphics& g) { lookAndFeel.drawTooltip(g, tip, bounds.getWidth(), bounds.getHeight()); });
    gui_test::keepForViewing(image, "tooltip");

    EXPECT_EQ(image.getPixelAt(0, bounds.getHeight() / 2), juce::Colour(0xffb8b8b8));
    EXPECT_EQ(image.getPixelAt(3, 3), juce::Colours::white);
    // The text colour has a brightness of about 0.11, the outline 0.72. A transparent pixel reads
    // as black and would count too, so the limits below also require that the tip fills its image
    // to the edges.
    const auto text = gui_test::boundsOf(image, [](juce::Colour c) { return c.getBrightness() < 0.3f; });
    EXPECT_GE(text.getX(), 11);
    EXPECT_GE(text.getY(), 8);
    EXPECT_LE(text.getRight(), bounds.getWidth() - 11 + 1);
}

// Red goes from 230 to 230 + 25 × 0.15 = 233.75 and blue from 78 to 78 + 177 × 0.15 = 104.55. The
// tolerance of 1 covers rounding to whole channel values.
TEST(Palette, HighlightBlendsFifteenPercentTowardWhite)
{
    const auto amber = palette::highlighted(palette::amberColour);
    EXPECT_NEAR(amber.getRed(), 0xe6 + (255 - 0xe6) * 0.15, 1.0);
    EXPECT_NEAR(amber.getBlue(), 0x4e + (255 - 0x4e) * 0.15, 1.0);
    EXPECT_EQ(amber.getAlpha(), 255);
}

/*
 * Checks the editor's layout in whole pixels: where named children land at several window widths,
 * how the control box moves while the advanced panel slides, and how the layout functions behave
 * at extreme sizes. The table test takes one row at a time, sizes the editor, opens or closes the
 * advanced panel, finds the child by name and compares its bounds. The slide test steps the
 * animation by hand and compares with EditorLayout::panels. The last two tests call EditorLayout
 * directly and need no editor.
 */
#include "editor/EditorLayout.h"
#include "tests/EditorInspector.h"

#include <gtest/gtest.h>

namespace
{
using Bounds = juce::Rectangle<int>;

struct LayoutCase
{
    // The height is derived from this as width * 9 / 16, which is exact for the widths in the
    // table: 810, 540 and 405.
    int width;
    bool advancedOpen;
    // Must be a key of the map in EditorLayoutTest::component.
    const char* what;
    // Position and size as x, y, width, height. Ties to even show in the heights at scale 0.75: 22
    // units make 16.5 and become 16, while 18 units make 13.5 and become 14.
    Bounds expected;
};

// Worked out by hand from the reference layout: px(n) is the scaled length rounded with ties to even.
const LayoutCase layoutCases[] = {
    // 1440 x 810, scale 1.5
    {1440, false, "brand tab", {555, 0, 330, 50}},
    {1440, false, "resize corner", {1401, 771, 39, 39}},
    {1440, false, "auto gain", {2, 767, 356, 41}},
    {1440, false, "detection", {1082, 767, 356, 41}},
    {1440, false, "badge", {21, 6, 255, 27}},
    {1440, false, "previous preset", {1092, 6, 24, 27}},
    {1440, false, "preset name", {1116, 6, 213, 27}},
    {1440, false, "next preset", {1329, 6, 24, 27}},
    {1440, false, "slot A", {1365, 6, 30, 27}},
    {1440, false, "slot B", {1395, 6, 30, 27}},
    {1440, false, "hover help", {1056, 6, 27, 27}},
    {1440, false, "undo", {957, 6, 27, 27}},
    {1440, false, "knob panel", {384, 555, 672, 213}},
    {1440, false, "threshold caption", {441, 599, 178, 24}},
    {1440, false, "threshold knob", {441, 623, 178, 101}},
    {1440, true, "knob panel", {231, 555, 672, 213}},
    {1440, true, "advanced panel", {843, 555, 366, 213}},
    {1440, true, "output cell", {891, 595, 270, 33}},
    {1440, true, "mid/side cell", {891, 694, 270, 33}},
    // 960 x 540, the reference size
    {960, false, "brand tab", {370, 0, 220, 33}},
    {960, false, "resize corner", {934, 514, 26, 26}},
    {960, false, "auto gain", {2, 512, 236, 26}},
    {960, false, "detection", {722, 512, 236, 26}},
    {960, false, "previous preset", {728, 4, 16, 18}},
    {960, false, "preset name", {744, 4, 142, 18}},
    {960, false, "next preset", {886, 4, 16, 18}},
    {960, false, "slot A", {910, 4, 20, 18}},
    {960, false, "slot B", {930, 4, 20, 18}},
    {960, false, "undo", {638, 4, 18, 18}},
    {960, false, "knob panel", {256, 370, 448, 142}},
    {960, false, "threshold caption", {294, 399, 118, 16}},
    {960, false, "threshold knob", {294, 415, 118, 68}},
    {960, false, "control box toggle", {284, 468, 16, 16}},
    {960, false, "advanced toggle", {660, 468, 16, 16}},
    {960, true, "knob panel", {154, 370, 448, 142}},
    {960, true, "advanced panel", {562, 370, 244, 142}},
    {960, true, "output cell", {594, 397, 180, 22}},
    {960, true, "mid/side cell", {594, 463, 180, 22}},
    // 720 x 405, scale 0.75
    {720, false, "brand tab", {278, 0, 165, 25}},
    {720, false, "resize corner", {701, 386, 19, 19}},
    {720, false, "auto gain", {2, 384, 176, 18}},
    {720, false, "detection", {542, 384, 176, 18}},
    {720, false, "previous preset", {546, 3, 12, 14}},
    {720, false, "preset name", {558, 3, 106, 14}},
    {720, false, "next preset", {664, 3, 12, 14}},
    {720, false, "slot A", {682, 3, 15, 14}},
    {720, false, "slot B", {697, 3, 15, 14}},
    {720, false, "undo", {478, 3, 14, 14}},
    {720, false, "knob panel", {192, 278, 336, 106}},
    {720, false, "threshold caption", {221, 300, 88, 12}},
    {720, false, "threshold knob", {221, 312, 88, 50}},
    {720, true, "advanced panel", {422, 278, 183, 106}},
    {720, true, "output cell", {446, 298, 135, 16}},
};

// The order of the members matters: the editor is built on the processor and the inspector on the
// editor, and they are destroyed in reverse.
struct EditorLayoutTest : ::testing::Test
{
    VorlexAudioProcessor processor;
    VorlexAudioProcessorEditor editor{processor};
    EditorInspector inspect{editor};

    // Finds a child by its name in the table. A name the map lacks makes at() throw, so a misspelt
    // row fails instead of being skipped.
    juce::Component& component(const juce::String& what)
    {
        const std::map<juce::String, juce::Component*> byName{
            {"brand tab", &inspect.brandTab()},
            {"resize corner", &inspect.resizeCorner()},
            {"auto gain", &inspect.autoGainButton()},
            {"detection", &inspect.detectionButton()},
            {"badge", &inspect.badge()},
            {"previous preset", &inspect.previousPresetButton()},
            {"preset name", &inspect.presetButton()},
            {"next preset", &inspect.nextPresetButton()},
            {"slot A", &inspect.slotAButton()},
            {"slot B", &inspect.slotBButton()},
            {"hover help", &inspect.hoverHelpButton()},
            {"undo", &inspect.undoButton()},
            {"knob panel", &inspect.knobPanel()},
            {"threshold caption", &inspect.thresholdLabel()},
            {"threshold knob", &inspect.thresholdKnob()},
            {"control box toggle", &inspect.controlBoxToggle()},
            {"advanced toggle", &inspect.advancedToggle()},
            {"advanced panel", &inspect.advancedPanel()},
            {"output cell", &inspect.outputCell()},
            {"mid/side cell", &inspect.midSideCell()},
        };
        return *byName.at(what);
    }

    // Clicks only when the panel is not yet as wanted, since the button toggles and a needless
    // click would undo the state. Running the slide to its end leaves the amount at 0 or 1, so
    // comparing with 0.5 tells closed from open.
    void openAdvancedPanel(bool open)
    {
        if ((inspect.advancedAmount() > 0.5f) != open)
        {
            inspect.advancedToggle().onClick();
            inspect.finishSlide();
        }
    }
};

TEST_F(EditorLayoutTest, PlacesEveryEdgeCaseChildAtEachSize)
{
    // One editor goes through all the rows, so a row also tests the move from the size and panel
    // state that the row before it left.
    for (const auto& c : layoutCases)
    {
        editor.setSize(c.width, c.width * 9 / 16);
        openAdvancedPanel(c.advancedOpen);
        SCOPED_TRACE(juce::String(c.width) + (c.advancedOpen ? " open: " : " closed: ") + c.what);
        EXPECT_EQ(component(c.what).getBounds(), c.expected) << component(c.what).getBounds().toString();
    }
}

TEST_F(EditorLayoutTest, TheGraphCoversTheWindowAndTheBottomSwitchesShareItInQuarters)
{
    editor.setSize(1440, 810);
    EXPECT_EQ(inspect.graph().getBounds(), editor.getLocalBounds());
    // A quarter of 1440 is 360, and the sidechain switch sits two quarters to the right of auto
    // gain. The width of 356 leaves 2 pixels free on either side of a switch.
    EXPECT_EQ(inspect.sidechainButton().getX() - inspect.autoGainButton().getX(), 2 * 360);
    EXPECT_EQ(inspect.autoGainButton().getWidth(), 356);
    editor.setSize(2560, 1440);
    // The scale is 2560 / 960, so 26 units make 69.3 and round to 69; the corner then starts at
    // 2560 - 69 = 2491 and 1440 - 69 = 1371.
    EXPECT_EQ(inspect.resizeCorner().getBounds(), Bounds(2491, 1371, 69, 69));
}

TEST_F(EditorLayoutTest, TheControlBoxIsCentredClosedAndSlidesLeftAsTheAdvancedPanelOpens)
{
    editor.setSize(960, 540);
    // Closed, the panel runs from 256 for 448 pixels, so its centre is 256 + 224 = 480, half the
    // window.
    EXPECT_EQ(inspect.knobPanel().getBounds().getCentreX(), 480);
    inspect.advancedToggle().onClick();
    // A single step, so the panel must lie strictly between its closed position, 256, and its open
    // one, 154.
    inspect.slideStep();
    const auto partway = inspect.knobPanel().getX();
    EXPECT_LT(partway, 256);
    EXPECT_GT(partway, 154);
    // Each animation step lays out at the current width, so a resize mid-slide keeps both panels together.
    editor.setSize(1440, 810);
    inspect.slideStep();
    // The amount is read after the step, so the expected bounds belong to the same moment of the
    // slide as the actual ones.
    const auto expected = EditorLayout::panels(1440, inspect.advancedAmount());
    EXPECT_EQ(inspect.knobPanel().getBounds(), expected.knobPanel);
    EXPECT_EQ(inspect.advancedPanel().getBounds(), expected.advancedPanel);
    EXPECT_EQ(inspect.outputCell().getBounds(), expected.cells[0]);
}

TEST(EditorLayout, ANarrowPresetStripGivesZeroWidthsNotNegativeOnes)
{
    // Far narrower than the editor's minimum of 720, so that the space left between the fixed
    // parts of the strip runs out.
    for (const int width : {10, 40, 120})
    {
        const auto frame = EditorLayout::frame(width, width * 9 / 16);
        for (const auto& b :
             {frame.previousPreset, frame.presetName, frame.nextPreset, frame.slotA, frame.slotB})
            EXPECT_GE(b.getWidth(), 0) << width << ": " << b.toString();
    }
}

TEST(EditorLayout, TheCaptionColumnLeavesRoomForTheWidestValueAndIsClamped)
{
    // The scales of windows 720, 960, 1440 and 2560 wide, each divided by the reference width of
    // 960.
    for (const float s : {0.75f, 1.0f, 1.5f, 2.6666667f})
    {
        const auto metrics = EditorLayout::cellMetrics(s);
        EXPECT_FLOAT_EQ(metrics.fontPx, 10.5f * s);
        EXPECT_GE(metrics.captionRatio, 0.15f);
        EXPECT_LE(metrics.captionRatio, 0.85f);
        // The width of a cell: 196 - 16 = 180 units at scale 1 and 294 - 24 = 270 at 1.5, as in
        // the table above.
        const float cellWidth = static_cast<float>(EditorLayout::px(s, 196.0f) - EditorLayout::px(s, 16.0f));
        // The clamp could give the caption more than its share, so the check is that caption and
        // widest value still fit side by side.
        EXPECT_LE(metrics.captionRatio * cellWidth + metrics.valueWidth, cellWidth) << s;
    }
}
} // namespace

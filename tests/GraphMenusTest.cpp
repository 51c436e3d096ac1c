/*
 * Drives the graph's context menus without showing one: a menu is flattened to a line of text for
 * comparison, and a choice is made by passing an item id to the handler that the display returns
 * for a handle. The effects are read back from parameter values, from the gestures the host
 * recorded and from the display's own state. Steps within a test build on each other, since
 * toggles and values set by one step are still there for the next. One test calls the menu builder
 * directly, to reach tilts that the parameter cannot hold.
 */
#include "display/GraphMenus.h"
#include "tests/GraphEditingFixture.h"

using namespace graph_editing;

namespace
{
// A menu as one line: each item as "id text", "*" after a ticked one, "|" between items, "-" for a
// separator.
std::string describe(const juce::PopupMenu& menu)
{
    std::string text;
    // The iterator stands before the first item until next() is called, so next() both advances
    // and tests for the end, and the loop has no increment.
    for (juce::PopupMenu::MenuItemIterator items(menu); items.next();)
    {
        const auto& item = items.getItem();
        // The bar goes in front of each item but the first, separators included, so a menu without
        // items gives an empty string.
        if (!text.empty())
            text += "|";
        if (item.isSeparator)
            text += "-";
        else
            text += std::to_string(item.itemID) + " " + item.text.toStdString() + (item.isTicked ? "*" : "");
    }
    return text;
}

TEST_F(GraphEditing, TheFilterMenuTicksTheSlopeCurvesAndLink)
{
    // A slope's value is an index: 1 ticks item 101 and 3 ticks item 103.
    given({{ParamId::scHpfSlope, 1.0f}, {ParamId::scLpfSlope, 3.0f}});
    EXPECT_EQ(
        describe(display->contextMenu(GraphHandle::highPass)),
        "100 12 dB/oct|101 24 dB/oct*|102 36 dB/oct|103 48 dB/oct|-|4 Edit Frequency...|-|2 Show Curves|"
        "3 Link Filters|-|1 Reset");
    display->setCurvesVisible(true);
    display->contextMenuHandler(GraphHandle::lowPass)(3);
    EXPECT_EQ(
        describe(display->contextMenu(GraphHandle::lowPass)),
        "100 12 dB/oct|101 24 dB/oct|102 36 dB/oct|103 48 dB/oct*|-|4 Edit Frequency...|-|2 Show Curves*|"
        "3 Link Filters*|-|1 Reset");
    EXPECT_TRUE(describe(display->contextMenu(GraphHandle::none)).empty());
}

TEST_F(GraphEditing, TheFilterMenuActs)
{
    given({{ParamId::scHpfFreq, 300.0f}, {ParamId::scLpfFreq, 3000.0f}});
    // The ids of the four slopes are consecutive, so the index serves both as offset from slope12
    // and as the expected parameter value.
    for (const auto [handle, slope] : {std::pair{GraphHandle::highPass, ParamId::scHpfSlope},
                                       std::pair{GraphHandle::lowPass, ParamId::scLpfSlope}})
        for (int index = 0; index < 4; ++index)
        {
            // Without clearing, the gestures of earlier choices would still be in the record and
            // "BCE" would not match.
            host->clear();
            display->contextMenuHandler(handle)(GraphMenus::slope12 + index);
            EXPECT_EQ(value(slope), static_cast<float>(index)) << slope;
            EXPECT_EQ(host->of(slope), "BCE") << "a whole gesture, " << slope << " " << index;
        }

    const auto act = [&](GraphHandle handle, int id) { display->contextMenuHandler(handle)(id); };
    // The readouts are numbered 1 for high-pass and 2 for low-pass. Closing the editor between the
    // two choices makes the second result come from the second choice alone.
    act(GraphHandle::lowPass, GraphMenus::filterEditFrequency);
    EXPECT_EQ(display->readoutBeingTyped(), 2);
    display->closeValueEditor();
    act(GraphHandle::highPass, GraphMenus::filterEditFrequency);
    EXPECT_EQ(display->readoutBeingTyped(), 1);
    display->closeValueEditor();

    // Both filter menus act on one shared flag: it is switched on from the high-pass menu and off
    // from the low-pass menu.
    act(GraphHandle::highPass, GraphMenus::filterShowCurves);
    EXPECT_TRUE(display->curvesVisible);
    act(GraphHandle::lowPass, GraphMenus::filterShowCurves);
    EXPECT_FALSE(display->curvesVisible);
    act(GraphHandle::highPass, GraphMenus::filterLink);
    EXPECT_TRUE(display->filtersLinked());
    act(GraphHandle::highPass, GraphMenus::filterLink);
    EXPECT_FALSE(display->filtersLinked());

    // JUCE reports 0 when a menu closes without a choice, so no item may use that id.
    act(GraphHandle::highPass, 0);
    EXPECT_FLOAT_EQ(value(ParamId::scHpfFreq), 300.0f) << "a dismissed menu changes nothing";
    // Reset parks a filter at its own end of the range, 20000 Hz or 20 Hz. The check for 300 Hz in
    // between shows that resetting one filter leaves the other alone.
    act(GraphHandle::lowPass, GraphMenus::filterReset);
    EXPECT_FLOAT_EQ(value(ParamId::scLpfFreq), 20000.0f);
    EXPECT_FALSE(geometry().lowPassActive()) << "no longer hatched";
    EXPECT_FLOAT_EQ(value(ParamId::scHpfFreq), 300.0f);
    act(GraphHandle::highPass, GraphMenus::filterReset);
    EXPECT_FLOAT_EQ(value(ParamId::scHpfFreq), 20.0f);
}

TEST_F(GraphEditing, TheThresholdMenuTicksAndSetsTheTilt)
{
    EXPECT_EQ(describe(display->contextMenu(GraphHandle::threshold)),
              "200 Flat*|201 Pink Tilt|-|1 Reset Threshold");
    // The threshold is moved off 0 dB so that the reset at the end has something to change.
    given({{ParamId::threshold, -20.0f}});
    display->contextMenuHandler(GraphHandle::threshold)(GraphMenus::pinkTilt);
    EXPECT_FLOAT_EQ(value(ParamId::tilt), -3.0f);
    EXPECT_EQ(host->of(ParamId::tilt), "BCE");
    EXPECT_EQ(describe(display->contextMenu(GraphHandle::threshold)),
              "200 Flat|201 Pink Tilt*|-|1 Reset Threshold");
    display->contextMenuHandler(GraphHandle::threshold)(GraphMenus::flatTilt);
    EXPECT_FLOAT_EQ(value(ParamId::tilt), 0.0f);
    display->contextMenuHandler(GraphHandle::threshold)(GraphMenus::thresholdReset);
    EXPECT_FLOAT_EQ(value(ParamId::threshold), 0.0f);
}

// The tilt parameter moves in half steps, so the tolerance of the ticks is seen on the menu alone.
TEST(GraphMenuTicks, ATiltWithinAQuarterOfAStepShowsTicked)
{
    // Pink is -3.0: -2.8 is 0.2 away and ticked, -2.7 is 0.3 away and not. For flat, 0.25 is still
    // ticked while -0.3 is not, so a tilt between the two may leave both unticked.
    EXPECT_EQ(describe(GraphMenus::thresholdMenu(-2.8)), "200 Flat|201 Pink Tilt*|-|1 Reset Threshold");
    EXPECT_EQ(describe(GraphMenus::thresholdMenu(-2.7)), "200 Flat|201 Pink Tilt|-|1 Reset Threshold");
    EXPECT_EQ(describe(GraphMenus::thresholdMenu(0.25)), "200 Flat*|201 Pink Tilt|-|1 Reset Threshold");
    EXPECT_EQ(describe(GraphMenus::thresholdMenu(-0.3)), "200 Flat|201 Pink Tilt|-|1 Reset Threshold");
}

TEST_F(GraphEditing, TheBellMenuOpensItsFieldsAndResetsInOrder)
{
    display->setCurvesVisible(true);
    EXPECT_EQ(describe(display->contextMenu(GraphHandle::bell)),
              "1 Edit Frequency...|2 Edit Gain...|3 Edit Q...|-|20 Show Curves*|-|13 Reset Bell");
    // The item ids double as the field numbers. No editor is closed between rounds, so choosing a
    // field must also work while another is being typed.
    for (int field = 1; field <= 3; ++field)
    {
        display->contextMenuHandler(GraphHandle::bell)(field);
        EXPECT_EQ(display->bellFieldBeingTyped(), field);
        EXPECT_TRUE(valueEditor().isVisible());
    }
    display->closeValueEditor();

    given({{ParamId::scBellQ, 3.0f}, {ParamId::scBellFreq, 2000.0f}, {ParamId::scBellGain, -9.0f}});
    display->contextMenuHandler(GraphHandle::bell)(GraphMenus::bellReset);
    EXPECT_FLOAT_EQ(value(ParamId::scBellQ), 1.0f);
    EXPECT_FLOAT_EQ(value(ParamId::scBellFreq), 632.0f);
    EXPECT_FLOAT_EQ(value(ParamId::scBellGain), 0.0f);
    // Comparing whole vectors checks the order and also fails if the reset touches a further
    // parameter.
    EXPECT_EQ(host->touched(),
              (std::vector<int>{host->indexOf(ParamId::scBellQ), host->indexOf(ParamId::scBellFreq),
                                host->indexOf(ParamId::scBellGain)}))
        << "Q, then frequency, then gain";
    for (const char* id : {ParamId::scBellQ, ParamId::scBellFreq, ParamId::scBellGain})
        EXPECT_EQ(host->of(id), "BCE") << id;

    display->contextMenuHandler(GraphHandle::bell)(GraphMenus::bellShowCurves);
    EXPECT_FALSE(display->curvesVisible);
}

TEST_F(GraphEditing, AMenuResultAfterTheDisplayHasGoneDoesNothing)
{
    given({{ParamId::threshold, -20.0f}});
    // The handler is taken while the display exists and called after its destruction, as happens
    // when an editor closes under an open menu. It must notice that the display is gone; the
    // parameter stays readable because it does not belong to the display.
    auto handler = display->contextMenuHandler(GraphHandle::threshold);
    display.reset();
    handler(GraphMenus::thresholdReset);
    EXPECT_FLOAT_EQ(value(ParamId::threshold), -20.0f);
}
} // namespace

/*
 * Tests typing values into the detector graph, from the text parser to the parameter and the
 * gesture the host sees. A table of typed texts runs through one parameterised test, which opens
 * the right field, types, presses Return and compares the result. The remaining tests cover the
 * other ways a field closes and how clicks open one with the current value formatted as text. The
 * display opens readout fields and bell fields through separate methods, each numbered from 1, so
 * a number means nothing without its kind.
 */
#include "display/ValueEntry.h"
#include "editor/Palette.h"
#include "tests/GraphEditingFixture.h"

#include <algorithm>
#include <optional>

using namespace graph_editing;
using ValueEntry::Field;

namespace
{
// Where typing starts: a readout kind (1 high-pass, 2 low-pass, 3 threshold) or a bell field.
struct Typed
{
    Field field;
    const char* text;
    std::optional<double> parsed; // what the text reads as, before any clamping
    // For text that reads as nothing, this repeats the value set in SetUp.
    float result;                 // the parameter afterwards
};

// Each field's parameter and how the display opens it.
struct Place
{
    Field field;
    const char* id;
    // A pointer to member, since the two kinds of field have different openers: number 2 opens the
    // low-pass with one and the bell gain with the other.
    void (DetectorEqDisplay::*open)(int);
    int number;
};

// The search result is dereferenced without a check, so each field used in a test row needs an
// entry in this table.
const Place& placeOf(Field field)
{
    static const Place places[] = {
        {Field::highPass, ParamId::scHpfFreq, &DetectorEqDisplay::openReadoutEditor, 1},
        {Field::lowPass, ParamId::scLpfFreq, &DetectorEqDisplay::openReadoutEditor, 2},
        {Field::threshold, ParamId::threshold, &DetectorEqDisplay::openReadoutEditor, 3},
        {Field::bellFrequency, ParamId::scBellFreq, &DetectorEqDisplay::openBellEditor, 1},
        {Field::bellGain, ParamId::scBellGain, &DetectorEqDisplay::openBellEditor, 2},
        {Field::bellQ, ParamId::scBellQ, &DetectorEqDisplay::openBellEditor, 3},
    };
    return *std::find_if(std::begin(places), std::end(places),
                         [field](const Place& p) { return p.field == field; });
}

class TypedValues : public GraphEditing, public ::testing::WithParamInterface<Typed>
{
protected:
    void SetUp() override
    {
        GraphEditing::SetUp();
        display->setCurvesVisible(true);
        // These are both the values that rejected text must leave alone and the limits the two
        // filters set each other: a high-pass typed as 8k stops at the low-pass's 5000.
        given({{ParamId::scHpfFreq, 100.0f},
               {ParamId::scLpfFreq, 5000.0f},
               {ParamId::threshold, -10.0f},
               {ParamId::scBellFreq, 1000.0f},
               {ParamId::scBellGain, 6.0f},
               {ParamId::scBellQ, 1.5f}});
    }
};

TEST_P(TypedValues, ReadAndWriteAsTyped)
{
    const auto& row = GetParam();
    // The parser is checked on its own first, because it does not clamp: "30000" reads as 30000
    // although the parameter ends at 20000.
    EXPECT_EQ(ValueEntry::parse(row.field, row.text), row.parsed) << row.text;

    const auto& place = placeOf(row.field);
    const char* id = place.id;
    // Must be read before the field opens, to tell later whether the entry changed anything.
    const float before = value(id);
    ((*display).*place.open)(place.number);
    type(row.text);
    // Calling an empty std::function throws, so the test stops here if no handler is set.
    ASSERT_TRUE(valueEditor().onReturnKey);
    valueEditor().onReturnKey();
    EXPECT_NEAR(value(id), row.result, 0.006f) << row.text;
    // Rejected rows hold exactly the starting value, so the exact float comparison picks them out:
    // they must leave the host's log empty, without even an empty gesture.
    EXPECT_EQ(host->of(id), row.result == before ? "" : "BCE") << row.text << ": a whole gesture or none";
    EXPECT_FALSE(valueEditor().isVisible());
    // Both numbers are 0 when nothing is open, so one sum covers either kind of field.
    EXPECT_EQ(display->readoutBeingTyped() + display->bellFieldBeingTyped(), 0);
}

// Two kinds of bad input differ here. A low-pass of "0.5" does not parse at all and leaves 5000,
// while a threshold of "-60" parses and is then held to -48. Units may be in any case and spacing,
// and a k multiplies by 1000, so "1.5k" and "1.5 kHz" both give 1500.
INSTANTIATE_TEST_SUITE_P(
    GraphEditing, TypedValues,
    ::testing::Values(
        Typed{Field::lowPass, "1.5k", 1500.0, 1500.0f}, Typed{Field::lowPass, "1.5 kHz", 1500.0, 1500.0f},
        Typed{Field::lowPass, "1500", 1500.0, 1500.0f}, Typed{Field::lowPass, "800 hz", 800.0, 800.0f},
        Typed{Field::lowPass, "0.5", std::nullopt, 5000.0f},
        Typed{Field::lowPass, "30000", 30000.0, 20000.0f},
        Typed{Field::lowPass, "50", 50.0, 100.0f},     // stops at the high-pass
        Typed{Field::highPass, "8k", 8000.0, 5000.0f}, // stops at the low-pass
        Typed{Field::highPass, "kHz", std::nullopt, 100.0f}, Typed{Field::threshold, "-3 dB", -3.0, -3.0f},
        Typed{Field::threshold, "5", 5.0, 0.0f},
        Typed{Field::threshold, "+5", 5.0, 0.0f}, // the plus sign cannot be typed there
        Typed{Field::threshold, "dB", std::nullopt, -10.0f}, Typed{Field::threshold, "-60", -60.0, -48.0f},
        Typed{Field::bellFrequency, "2.5k", 2500.0, 2500.0f}, Typed{Field::bellFrequency, "5", 5.0, 20.0f},
        Typed{Field::bellGain, "+25", 25.0, 18.0f}, Typed{Field::bellGain, "-4.5 dB", -4.5, -4.5f},
        Typed{Field::bellGain, " db ", std::nullopt, 6.0f}, Typed{Field::bellQ, "q2", 2.0, 2.0f},
        Typed{Field::bellQ, "2", 2.0, 2.0f}, Typed{Field::bellQ, "Q 12", 12.0, 8.0f},
        Typed{Field::bellQ, "Q", std::nullopt, 1.5f}));

// Each way of closing needs the field opened again, and each typed value that should apply differs
// from the one before, so a missed commit shows.
TEST_F(GraphEditing, EscapeCancelsAndLosingFocusOrResizingCommits)
{
    given({{ParamId::threshold, -10.0f}});
    display->openReadoutEditor(3);
    type("-20");
    valueEditor().onEscapeKey();
    EXPECT_FLOAT_EQ(value(ParamId::threshold), -10.0f) << "Escape leaves the old value";
    EXPECT_EQ(display->readoutBeingTyped(), 0);
    EXPECT_FALSE(valueEditor().isVisible());

    display->openReadoutEditor(3);
    type("-20");
    valueEditor().onFocusLost();
    EXPECT_FLOAT_EQ(value(ParamId::threshold), -20.0f) << "a click elsewhere applies the typed value";

    display->openReadoutEditor(3);
    type("-30");
    display->setSize(800, 450);
    EXPECT_FLOAT_EQ(value(ParamId::threshold), -30.0f) << "a resize commits";
    EXPECT_EQ(display->readoutBeingTyped(), 0);
}

TEST_F(GraphEditing, AClickOnTheGraphWhileTypingOnlyCommits)
{
    given({{ParamId::threshold, -10.0f}});
    display->openReadoutEditor(3);
    type("-25");
    // Aimed at the height of the threshold, the parameter being typed, so a drag started by this
    // press would compete with the typed value.
    mouse->press({480.0f, geometry().thresholdToY(1000.0)});
    EXPECT_FLOAT_EQ(value(ParamId::threshold), -25.0f);
    EXPECT_EQ(display->draggedHandle(), GraphHandle::none) << "no drag starts with that click";
    mouse->release({480.0f, geometry().thresholdToY(1000.0)});
}

TEST_F(GraphEditing, ClickingAReadoutOpensItsFieldWithTheCurrentValue)
{
    given({{ParamId::scHpfFreq, 632.0f}, {ParamId::scLpfFreq, 12345.0f}, {ParamId::threshold, -24.0f}});
    const auto g = geometry();
    mouse->click(g.readoutBox(1).getCentre());
    EXPECT_EQ(display->readoutBeingTyped(), 1);
    EXPECT_EQ(valueEditor().getText(), "632 Hz");
    EXPECT_EQ(valueEditor().getBounds(), g.readoutBox(1).toNearestInt());
    EXPECT_EQ(valueEditor().findColour(juce::TextEditor::textColourId), palette::blueColour);

    mouse->click(g.readoutBox(2).getCentre());
    EXPECT_EQ(display->readoutBeingTyped(), 0) << "the click commits the field that was open";
    // A second click is needed: the first was spent on closing the high-pass field.
    mouse->click(g.readoutBox(2).getCentre());
    EXPECT_EQ(display->readoutBeingTyped(), 2);
    EXPECT_EQ(valueEditor().getText(), "12.3 kHz");
    // The field reaches 32 pixels past its box; the tolerance allows for rounding to whole pixels.
    EXPECT_NEAR(valueEditor().getRight(), g.readoutBox(2).getRight() + 32.0f, 1.5f)
        << "room to the right of the right-aligned text";
    gui_test::keepForViewing(gui_test::render(*display), "typing-low-pass");
    // Closed by hand, or the next click would only commit this field and not open the threshold.
    display->closeValueEditor();

    mouse->click(g.readoutBox(3).getCentre());
    EXPECT_EQ(display->readoutBeingTyped(), 3);
    EXPECT_EQ(valueEditor().getText(), "-24.0");
    // The click lands in the readout box, but the field covers only the part that holds the value.
    EXPECT_EQ(valueEditor().getBounds(), g.thresholdValueBox().toNearestInt());
    EXPECT_EQ(valueEditor().findColour(juce::TextEditor::textColourId), palette::amberColour);
    display->closeValueEditor();
}

TEST_F(GraphEditing, AVisibleBellReadoutOpensItsField)
{
    display->setCurvesVisible(true);
    given({{ParamId::scBellFreq, 1234.0f}, {ParamId::scBellGain, 6.0f}, {ParamId::scBellQ, 2.0f}});
    const auto boxes = geometry().bellReadoutBoxes();
    mouse->click(boxes[1].getCentre());
    EXPECT_EQ(display->bellFieldBeingTyped(), 0) << "invisible bell readouts are not clicked";

    // Hovering over the bell handle brings its readouts up. The timer is called by hand because no
    // message loop runs here, and one tick has to be enough.
    display->mouseMove(at(geometry().bellHandlePosition()));
    display->timerCallback();
    // Frequencies keep three significant digits: 1234 shows as 1.23 kHz, and 12345 in the test
    // above as 12.3 kHz.
    const char* texts[] = {"1.23 kHz", "+6.0 dB", "Q 2.00"};
    for (int field = 1; field <= 3; ++field)
    {
        // Unlike the readouts above, one click moves straight from one bell field to the next,
        // with no click spent on committing.
        mouse->click(boxes[static_cast<size_t>(field - 1)].getCentre());
        EXPECT_EQ(display->bellFieldBeingTyped(), field);
        EXPECT_EQ(valueEditor().getText(), texts[field - 1]);
        // Each of the three fields is expected at the first box's width plus 2.
        EXPECT_EQ(valueEditor().getWidth(), boxes[0].toNearestInt().getWidth() + 2);
    }
    display->closeValueEditor();
}

} // namespace

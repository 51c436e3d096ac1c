/*
 * Drives the A/B compare slots together with presets, undo and host session restores. The cases
 * edit live parameters, call the manager, and compare the resulting values with snapshots or known
 * numbers. The live parameters stand for the active slot, so a slot's stored tree is filled when
 * the slot is left, copied into or entered for the first time. Undo moves parameter values alone,
 * which leaves the active slot, the stored slots and the preset name where the last call put them.
 */
#include "tests/PresetTestFixture.h"

using namespace testing_support;

namespace
{
using ABCompareTest = PresetFixture;

juce::MemoryBlock sessionOf(VorlexAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

TEST_F(ABCompareTest, FirstSwitchToBChangesNothingAndRecordsNoUndoStep)
{
    userSets(ParamId::threshold, -10.0f);
    // Emptied so that canUndo() below answers for the switch alone and not for the threshold edit.
    processor.undoManager().clearUndoHistory();
    const auto before = allValues();

    manager.selectSlot(1);

    EXPECT_EQ(manager.getActiveSlot(), 1);
    EXPECT_EQ(allValues(), before);
    EXPECT_FALSE(processor.undoManager().canUndo());
    // The switch is announced once although no value moved, because the active slot did change.
    EXPECT_EQ(stateChanges, 1);
    ASSERT_TRUE(manager.getSlot(1).isValid()) << "B starts as a copy of A";
    // The comparison includes tree properties, so it also shows that a stored slot does not carry
    // the "resVer" property of a captured document.
    EXPECT_TRUE(manager.getSlot(1).isEquivalentTo(processor.parameters().copyState()));
}

TEST_F(ABCompareTest, SelectingTheActiveSlotDoesNothing)
{
    manager.selectSlot(0);

    EXPECT_EQ(manager.getActiveSlot(), 0);
    // Slot A stays invalid although it is active: its state lives in the parameters until
    // something stores it.
    EXPECT_FALSE(manager.getSlot(0).isValid());
    EXPECT_FALSE(manager.getSlot(1).isValid());
    EXPECT_EQ(stateChanges, 0);
}

TEST_F(ABCompareTest, SlotIndicesAreClamped)
{
    // 7 clamps to 1 (B) and -3 clamps to 0 (A), so both calls here are real switches.
    manager.selectSlot(7);
    EXPECT_EQ(manager.getActiveSlot(), 1);
    manager.selectSlot(-3);
    EXPECT_EQ(manager.getActiveSlot(), 0);
}

TEST_F(ABCompareTest, SwitchingBackAndForthBringsBackEachSlotsValues)
{
    userSets(ParamId::threshold, -10.0f);
    const auto aValues = allValues();
    manager.selectSlot(1);
    userSets(ParamId::threshold, -20.0f);
    userSets(ParamId::attack, 50.0f);
    const auto bValues = allValues();

    // Leaving B stores its values, including the attack edit that A never had; the second switch
    // to B below depends on that.
    manager.selectSlot(0);
    EXPECT_EQ(allValues(), aValues);
    EXPECT_EQ(processor.undoManager().getUndoDescription(), "A/B switch");

    manager.selectSlot(1);
    EXPECT_EQ(allValues(), bValues);
    EXPECT_EQ(processor.undoManager().getUndoDescription(), "A/B switch");
}

TEST_F(ABCompareTest, CopyThenSwitchLeavesTheLiveStateAsItIs)
{
    manager.selectSlot(1);
    userSets(ParamId::threshold, -30.0f);
    // Gives the slots different thresholds, -30 in B and -10 in A, so the copy has something to
    // overwrite.
    manager.selectSlot(0);
    userSets(ParamId::threshold, -10.0f);
    const auto aValues = allValues();
    // The two switches above were counted too; from here the counter shows the copy alone.
    stateChanges = 0;

    manager.copyToOtherSlot();
    // Copying moves no parameter but still notifies once.
    EXPECT_EQ(stateChanges, 1);
    EXPECT_EQ(manager.getActiveSlot(), 0);
    manager.selectSlot(1);

    EXPECT_EQ(allValues(), aValues);
}

TEST_F(ABCompareTest, CopyWhileBIsActiveFillsA)
{
    manager.selectSlot(1);
    userSets(ParamId::output, 6.0f);
    manager.copyToOtherSlot();
    // Edits B after the copy. A must then come back with 6, the value at the time of the copy, and
    // not with the later -6.
    userSets(ParamId::output, -6.0f);

    manager.selectSlot(0);
    EXPECT_FLOAT_EQ(value(ParamId::output), 6.0f);
}

TEST_F(ABCompareTest, LoadingWhileBIsActiveChangesOnlyB)
{
    savePresetWithThreshold("Loud", -5.0f);
    userSets(ParamId::threshold, -15.0f);
    const auto aValues = allValues();
    // B is new and starts with A's threshold of -15; the load then moves B to -5 while A's stored
    // state keeps -15.
    manager.selectSlot(1);

    ASSERT_TRUE(manager.loadPresetFile(folder.getChildFile("Loud.tvpreset")));
    EXPECT_FLOAT_EQ(value(ParamId::threshold), -5.0f);
    EXPECT_EQ(manager.getActiveSlot(), 1);

    manager.selectSlot(0);
    EXPECT_EQ(allValues(), aValues);
    EXPECT_EQ(manager.getCurrentPresetName(), "Loud") << "a switch keeps the preset name";
}

TEST_F(ABCompareTest, UndoingASwitchRestoresEveryValueAndKeepsTheSlots)
{
    userSets(ParamId::threshold, -10.0f);
    userSets(ParamId::release, 900.0f);
    manager.selectSlot(1);
    userSets(ParamId::threshold, -20.0f);
    userSets(ParamId::release, 50.0f);
    userSets(ParamId::extSc, 1.0f);
    const auto bValues = allValues();
    manager.selectSlot(0);
    // A ValueTree is a handle to shared data, so a plain assignment could follow later changes to
    // the slot; createCopy() freezes the content for the comparison.
    const auto storedB = manager.getSlot(1).createCopy();

    ASSERT_TRUE(processor.undoManager().undo());

    EXPECT_EQ(allValues(), bValues) << "one undo puts back every value the switch changed";
    EXPECT_EQ(manager.getActiveSlot(), 0) << "undo restores values only";
    EXPECT_TRUE(manager.getSlot(1).isEquivalentTo(storedB));
}

TEST_F(ABCompareTest, UndoingALoadRestoresEveryValueAndKeepsTheName)
{
    userSets(ParamId::threshold, -36.0f);
    userSets(ParamId::depthAmt, 150.0f);
    savePresetWithThreshold("Gentle", -3.0f);
    // Clears the current preset name, so the name checked at the end must come from the load.
    manager.resetToDefault();
    userSets(ParamId::threshold, -18.0f);
    userSets(ParamId::msBalance, 10.0f);
    const auto beforeLoad = allValues();

    ASSERT_TRUE(manager.loadPresetFile(folder.getChildFile("Gentle.tvpreset")));
    // Without a real difference the undo check below would pass even if the load did nothing.
    ASSERT_NE(allValues(), beforeLoad);
    ASSERT_TRUE(processor.undoManager().undo());

    EXPECT_EQ(allValues(), beforeLoad);
    EXPECT_EQ(manager.getCurrentPresetName(), "Gentle");
    EXPECT_TRUE(manager.isModified()) << "the preset bar shows the name with the modified mark";
}

TEST_F(ABCompareTest, TheEditAfterAnAppliedStateIsItsOwnStep)
{
    savePresetWithThreshold("Base", -12.0f);
    userSets(ParamId::threshold, 0.0f);
    ASSERT_TRUE(manager.loadPresetFile(folder.getChildFile("Base.tvpreset")));

    // An edit straight after the load, with no gesture boundary of its own.
    setParameter(processor, ParamId::attack, 77.0f);
    // The parameter tree picks up parameter changes on a timer or when its state is copied.
    // Capturing here brings the attack edit into the undo history before undo() is called.
    manager.captureState();

    ASSERT_TRUE(processor.undoManager().undo());
    EXPECT_FLOAT_EQ(value(ParamId::attack), 10.0f);
    EXPECT_FLOAT_EQ(value(ParamId::threshold), -12.0f) << "the load is still applied";
    // The second undo takes back the load, from -12 to the 0 set before it.
    ASSERT_TRUE(processor.undoManager().undo());
    EXPECT_FLOAT_EQ(value(ParamId::threshold), 0.0f);
}

TEST_F(ABCompareTest, AHostRestoreLeavesNothingToUndoAndTheSlotsAsTheyAre)
{
    // A second processor writes the session, so the block holds a threshold this one never had.
    VorlexAudioProcessor other;
    setParameter(other, ParamId::threshold, -27.0f);
    const auto session = sessionOf(other);
    manager.selectSlot(1);
    userSets(ParamId::threshold, -3.0f);
    const auto slotA = manager.getSlot(0).createCopy();
    // Makes sure there is history to lose; otherwise the later canUndo() check would prove
    // nothing.
    ASSERT_TRUE(processor.undoManager().canUndo());

    processor.setStateInformation(session.getData(), static_cast<int>(session.getSize()));

    EXPECT_FLOAT_EQ(value(ParamId::threshold), -27.0f);
    EXPECT_FALSE(processor.undoManager().canUndo());
    EXPECT_EQ(manager.getActiveSlot(), 1);
    EXPECT_TRUE(manager.getSlot(0).isEquivalentTo(slotA));
}
} // namespace

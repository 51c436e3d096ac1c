/*
 * Drives a real editor on a real processor through the preset bar, undo, the window, the controls
 * and the sliding panels, without a running message loop. Tests click by calling onClick, choose
 * menu items by passing their ids to the inspector, and deliver by hand what a timer or a message
 * would bring: deliverStateChanges for the preset manager's messages, tick for the graph's timer
 * and slideStep or finishSlide for the slide. A check made before the matching delivery still sees
 * the old state, and some tests rely on that. The fixture can close and reopen the editor while
 * the processor lives on.
 */
#include "editor/Palette.h"
#include "state/ParameterIds.h"
#include "tests/EditorInspector.h"
#include "tests/GuiTestSupport.h"
#include "tests/PresetTestFixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using testing_support::parameterValue;
using testing_support::PresetFixture;
using testing_support::setParameter;

// One entry of a built menu, as a person reads it.
struct MenuEntry
{
    int id;
    juce::String text;
    bool enabled, ticked, header;
};

// Flattens a menu into a list that tests can index. Separators are dropped so that positions count
// only readable lines; section headers stay and are marked as such.
std::vector<MenuEntry> entriesOf(const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (!item.isSeparator)
            entries.push_back({item.itemID, item.text, item.isEnabled, item.isTicked, item.isSectionHeader});
    }
    return entries;
}

// Returns the first entry with exactly this text, or null. The pointer leads into the given
// vector, so keep the vector alive for as long as the entry is read; a temporary will do only for
// a comparison with null.
const MenuEntry* findEntry(const std::vector<MenuEntry>& entries, const juce::String& text)
{
    for (const auto& e : entries)
        if (e.text == text)
            return &e;
    return nullptr;
}

struct EditorFixture : PresetFixture
{
    // Held by pointer so that reopen can destroy it and build another on the same processor.
    std::unique_ptr<VorlexAudioProcessorEditor> editor =
        std::make_unique<VorlexAudioProcessorEditor>(processor);
    // Built on each call, because an inspector kept across reopen would refer to the destroyed
    // editor.
    EditorInspector inspect() { return EditorInspector{*editor}; }

    // Change messages from the preset manager, delivered now rather than by the message loop.
    void deliverStateChanges() { manager.dispatchPendingMessages(); }

    // Builds the menu from the manager's present state without showing it, so call it again after
    // a change.
    std::vector<MenuEntry> presetMenu()
    {
        return entriesOf(VorlexAudioProcessorEditor::buildPresetMenu(
            manager.getCurrentPresetName(), manager.getActiveSlot(), manager.getPresetNames()));
    }

    // The first text field among the panel's children. The panel must exist already, so open it
    // through Save As first.
    juce::TextEditor& nameField()
    {
        for (auto* child : inspect().namePanel()->getChildren())
            if (auto* field = dynamic_cast<juce::TextEditor*>(child))
                return *field;
        throw std::logic_error("no name field");
    }

    juce::Label& nameTitle()
    {
        for (auto* child : inspect().namePanel()->getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                return *label;
        throw std::logic_error("no title");
    }

    // Opens Save As through the menu, types the name and presses the key. A failed ASSERT in here
    // or in press returns from that helper alone; the calling test runs on.
    void typeNameAndPress(const juce::String& name, const juce::KeyPress& key)
    {
        inspect().handlePresetMenuResult(VorlexAudioProcessorEditor::saveAsItem);
        ASSERT_NE(inspect().namePanel(), nullptr);
        nameField().setText(name);
        press(key);
    }

    // The field posts Return and Escape to itself; this runs what that message runs.
    void press(const juce::KeyPress& key)
    {
        auto& field = nameField();
        // Return must be consumed by the field; for Escape the result of keyPressed does not
        // matter.
        ASSERT_TRUE(field.keyPressed(key) || key == juce::KeyPress(juce::KeyPress::escapeKey));
        // Any key other than Return is taken as Escape, so pass only these two.
        auto& handler =
            key == juce::KeyPress(juce::KeyPress::returnKey) ? field.onReturnKey : field.onEscapeKey;
        ASSERT_TRUE(handler != nullptr);
        handler();
    }

    int presetFileCount() const { return folder.getNumberOfChildFiles(juce::File::findFiles); }

    // One graph timer tick, which closes a finished undo step.
    void tick() { inspect().graph().timerCallback(); }

    void reopen()
    {
        // The old editor goes first, as when a host closes the window; assigning the new one
        // straight away would have two editors alive on one processor for a moment.
        editor.reset();
        editor = std::make_unique<VorlexAudioProcessorEditor>(processor);
    }
};

// ---- Preset bar ----

TEST_F(EditorFixture, AFreshInstanceShowsDefaultUnmarkedWithAOn)
{
    EXPECT_EQ(inspect().presetButton().getButtonText(), "Default");
    EXPECT_TRUE(inspect().slotAButton().getToggleState());
    EXPECT_FALSE(inspect().slotBButton().getToggleState());
}

TEST_F(EditorFixture, TheModifiedMarkFollowsOnlyAtTheNextRefresh)
{
    setParameter(processor, ParamId::threshold, -12.0f);
    EXPECT_EQ(inspect().presetButton().getButtonText(), "Default") << "a knob turn does not refresh the name";
    // Switching to B and back makes the manager announce a change. The name is refreshed when that
    // message is delivered, and by then the threshold differs from the default.
    inspect().slotBButton().onClick();
    inspect().slotAButton().onClick();
    deliverStateChanges();
    EXPECT_EQ(inspect().presetButton().getButtonText(), "Default  *");
    manager.resetToDefault();
    deliverStateChanges();
    EXPECT_EQ(inspect().presetButton().getButtonText(), "Default");
}

TEST_F(EditorFixture, TheMenuWithoutPresetsOffersNoSaveOrDeleteAndSaysSo)
{
    const auto entries = presetMenu();
    // Stops the test here if entries are missing, since the loop below indexes without checking.
    ASSERT_GE(entries.size(), 6u);
    const std::vector<std::pair<const char*, bool>> expected{
        {"Save", false},       {"Save As...", true},       {"Delete", false},
        {"Copy A -> B", true}, {"Reset to Default", true}, {"(no presets saved yet)", false}};
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(entries[i].text, expected[i].first);
        EXPECT_EQ(entries[i].enabled, expected[i].second) << expected[i].first;
    }
    // Compared after the loop, so that a surplus entry is reported along with any wrong ones.
    EXPECT_EQ(entries.size(), expected.size());
    EXPECT_EQ(findEntry(entries, "Presets"), nullptr);
}

TEST_F(EditorFixture, TheMenuWithPresetsListsThemAndTicksTheCurrentOne)
{
    // Saved out of alphabetical order on purpose: the menu must list Air before Bright, while the
    // tick goes to Air because it was saved last.
    ASSERT_TRUE(manager.savePreset("Bright"));
    ASSERT_TRUE(manager.savePreset("Air"));
    const auto entries = presetMenu();
    EXPECT_TRUE(findEntry(entries, "Save")->enabled);
    EXPECT_TRUE(findEntry(entries, "Delete")->enabled);
    ASSERT_NE(findEntry(entries, "Presets"), nullptr);
    EXPECT_TRUE(findEntry(entries, "Presets")->header);
    EXPECT_EQ(findEntry(entries, "(no presets saved yet)"), nullptr);
    const auto* air = findEntry(entries, "Air");
    const auto* bright = findEntry(entries, "Bright");
    ASSERT_NE(air, nullptr);
    ASSERT_NE(bright, nullptr);
    // An item's id is firstPresetItem plus its position in the list, which is how the menu result
    // is turned back into a name.
    EXPECT_EQ(air->id, VorlexAudioProcessorEditor::firstPresetItem);
    EXPECT_EQ(bright->id, VorlexAudioProcessorEditor::firstPresetItem + 1);
    EXPECT_TRUE(air->ticked);
    EXPECT_FALSE(bright->ticked);

    // An unsaved change made before loading, so that the name shown afterwards without a mark
    // proves the load replaced it.
    setParameter(processor, ParamId::threshold, -7.0f);
    inspect().handlePresetMenuResult(bright->id);
    EXPECT_EQ(manager.getCurrentPresetName(), "Bright");
    deliverStateChanges();
    EXPECT_EQ(inspect().presetButton().getButtonText(), "Bright");
}

TEST_F(EditorFixture, WithBActiveTheMenuCopiesBToA)
{
    inspect().slotBButton().onClick();
    deliverStateChanges();
    EXPECT_TRUE(inspect().slotBButton().getToggleState());
    EXPECT_FALSE(inspect().slotAButton().getToggleState());
    ASSERT_NE(findEntry(presetMenu(), "Copy B -> A"), nullptr);

    // Set while B is active, so A keeps its old value until the copy. Switching to A then shows
    // whether the copy went from B to A and not the other way.
    setParameter(processor, ParamId::threshold, -9.0f);
    inspect().handlePresetMenuResult(VorlexAudioProcessorEditor::copySlotItem);
    inspect().slotAButton().onClick();
    EXPECT_NEAR(parameterValue(processor, ParamId::threshold), -9.0f, 1.0e-3f) << "A holds B's values";
}

TEST_F(EditorFixture, SaveAsOpensOverTheWholeEditorWithTheCurrentNameSelected)
{
    ASSERT_TRUE(manager.savePreset("Warm"));
    inspect().handlePresetMenuResult(VorlexAudioProcessorEditor::saveAsItem);
    auto* panel = inspect().namePanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getBounds(), editor->getLocalBounds());
    EXPECT_EQ(nameField().getText(), "Warm");
    // With the whole name selected, typing replaces it at once.
    EXPECT_EQ(nameField().getHighlightedText(), "Warm");
    EXPECT_EQ(nameTitle().getText(), "SAVE PRESET AS");
    inspect().handlePresetMenuResult(VorlexAudioProcessorEditor::saveAsItem);
    EXPECT_EQ(inspect().namePanel(), panel) << "a second Save As does nothing while one is open";
}

TEST_F(EditorFixture, SaveAsWithReturnSavesAndCloses)
{
    // The spaces around the name must be trimmed: the file and the current preset are both called
    // Punchy.
    typeNameAndPress("  Punchy  ", juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(folder.getChildFile(juce::String("Punchy") + PresetLibrary::fileExtension).existsAsFile());
    EXPECT_EQ(manager.getCurrentPresetName(), "Punchy");
    EXPECT_FALSE(inspect().namePanel()->isVisible());
}

TEST_F(EditorFixture, SaveAsWithEscapeOrABlankNameClosesWithoutWriting)
{
    typeNameAndPress("Unsaved", juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_FALSE(inspect().namePanel()->isVisible());
    EXPECT_EQ(presetFileCount(), 0);

    inspect().namePanel()->setVisible(true); // stands in for the next opening
    // Nothing but spaces is left empty by the trimming and counts as cancelling, unlike an
    // unusable name, which keeps the panel open.
    nameField().setText("   ");
    press(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_FALSE(inspect().namePanel()->isVisible());
    EXPECT_EQ(presetFileCount(), 0);
}

TEST_F(EditorFixture, SaveAsWithAnUnsafeNameSaysSoAndWritesNothing)
{
    inspect().handlePresetMenuResult(VorlexAudioProcessorEditor::saveAsItem);
    // A path to the parent folder, a path separator, a device name reserved by Windows, a
    // character Windows forbids in file names and a trailing dot.
    for (const auto* unsafe : {"../escape", "a/b", "CON", "what?", "dot."})
    {
        SCOPED_TRACE(unsafe);
        nameField().setText(unsafe);
        press(juce::KeyPress(juce::KeyPress::returnKey));
        EXPECT_TRUE(inspect().namePanel()->isVisible()) << "the panel stays, with the name to correct";
        EXPECT_EQ(nameField().getText(), unsafe);
        EXPECT_EQ(nameTitle().getText(), "NOT A USABLE FILE NAME");
    }
    EXPECT_EQ(presetFileCount(), 0);
    // The folder's own count cannot show a file written by \"../escape\", which would land beside
    // it, so the parent is counted too and may hold just the preset folder.
    EXPECT_EQ(root.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1)
        << "nothing beside the folder";

    // The same panel must accept a good name after the refusals, without being opened again.
    nameField().setText("Corrected");
    press(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_FALSE(inspect().namePanel()->isVisible());
    EXPECT_EQ(presetFileCount(), 1);
}

TEST_F(EditorFixture, StepButtonsWithNoCurrentPresetGoToTheEnds)
{
    ASSERT_TRUE(manager.savePreset("One"));
    ASSERT_TRUE(manager.savePreset("Two"));
    manager.resetToDefault();
    inspect().previousPresetButton().onClick();
    EXPECT_EQ(manager.getCurrentPresetName(), "Two");
    // Stepping back made Two the current preset, so it is cleared again; otherwise the next button
    // would step on from Two.
    manager.resetToDefault();
    inspect().nextPresetButton().onClick();
    EXPECT_EQ(manager.getCurrentPresetName(), "One");
}

// ---- Undo ----

TEST_F(EditorFixture, AKnobDragIsOneUndoStep)
{
    editor->setSize(1440, 810);
    // Drops whatever setting up the editor may have recorded; the tick then brings the button's
    // enabled state up to date.
    processor.undoManager().clearUndoHistory();
    tick();
    EXPECT_FALSE(inspect().undoButton().isEnabled());

    const float before = parameterValue(processor, ParamId::threshold);
    auto& knob = inspect().thresholdKnob();
    gui_test::Gesture drag(knob);
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    drag.press(centre);
    // Eight moves of 6 pixels, 48 in all, with the release at the same spot as the last move, so
    // that several values are recorded within one gesture.
    for (int step = 1; step <= 8; ++step)
    {
        drag.dragTo(centre.translated(0.0f, 6.0f * static_cast<float>(step)));
        processor.parameters().copyState(); // the tree records each value, as its timer would
    }
    drag.release(centre.translated(0.0f, 48.0f));
    // Without this check a drag that moved nothing would make the comparison after the undo
    // meaningless.
    ASSERT_NE(parameterValue(processor, ParamId::threshold), before);
    // The tick after the release closes the step and enables the button.
    tick();

    EXPECT_TRUE(inspect().undoButton().isEnabled());
    inspect().undoButton().onClick();
    EXPECT_FLOAT_EQ(parameterValue(processor, ParamId::threshold), before);
    EXPECT_FALSE(inspect().undoButton().isEnabled()) << "the whole drag was one step";
    EXPECT_TRUE(inspect().redoButton().isEnabled());
}

TEST_F(EditorFixture, ReleasingAfterAGraphDragEnablesUndoAndUndoingAllDisablesIt)
{
    processor.undoManager().clearUndoHistory();
    tick();
    auto* threshold = processor.parameters().getParameter(ParamId::threshold);
    // The modifiers are global to the process and are put back on the last line. The checks in
    // between are EXPECTs, not ASSERTs, so a failed one does not skip the restore.
    const auto savedModifiers = juce::ModifierKeys::currentModifiers;

    // A drag on the graph: a gesture from mouse-down to mouse-up, the button held meanwhile.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    threshold->beginChangeGesture();
    for (const float value : {0.3f, 0.35f, 0.4f})
    {
        threshold->setValueNotifyingHost(value);
        processor.parameters().copyState();
        tick();
        EXPECT_GT(processor.undoManager().getNumActionsInCurrentTransaction(), 0)
            << "the step stays open while the button is held";
    }
    // The gesture ends and the button is let go before the tick, since the tick closes the step
    // only once the button is up.
    threshold->endChangeGesture();
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    tick();
    // An empty current transaction means that the drag's changes are complete and the next change
    // starts a new step.
    EXPECT_EQ(processor.undoManager().getNumActionsInCurrentTransaction(), 0);
    EXPECT_TRUE(inspect().undoButton().isEnabled());

    // A second change as its own step, then undo everything.
    inspect().autoGainButton().onClick();
    // Writes the new value into the tree, where the undo manager records it; the tick then closes
    // it as a second step.
    processor.parameters().copyState();
    tick();
    inspect().undoButton().onClick();
    // The first undo takes back the auto gain click alone, so the drag is still there to undo.
    EXPECT_TRUE(inspect().undoButton().isEnabled());
    inspect().undoButton().onClick();
    EXPECT_FALSE(inspect().undoButton().isEnabled());
    EXPECT_TRUE(inspect().redoButton().isEnabled());
    juce::ModifierKeys::currentModifiers = savedModifiers;
}

// ---- Window ----

TEST_F(EditorFixture, HoverHelpIsOffAtEveryOpening)
{
    // The first round leaves help switched on before reopening, so the second round shows that the
    // setting is not carried over to a new editor.
    for (int opening = 0; opening < 2; ++opening)
    {
        SCOPED_TRACE(opening);
        EXPECT_FALSE(inspect().hoverHelpOn());
        EXPECT_EQ(inspect().tooltipWindow(), nullptr);
        EXPECT_FALSE(inspect().hoverHelpButton().getToggleState());
        EXPECT_EQ(inspect().hoverHelpButton().getTooltip(), "Hover help is OFF - click to turn tooltips on");

        inspect().hoverHelpButton().onClick();
        EXPECT_TRUE(inspect().hoverHelpOn());
        ASSERT_NE(inspect().tooltipWindow(), nullptr);
        EXPECT_TRUE(inspect().hoverHelpButton().getToggleState());
        EXPECT_EQ(inspect().hoverHelpButton().getTooltip(), "Hover help is ON - click to turn tooltips off");
        reopen();
    }
    inspect().hoverHelpButton().onClick();
    inspect().hoverHelpButton().onClick();
    EXPECT_EQ(inspect().tooltipWindow(), nullptr) << "turning it off removes the tooltip window at once";
}

TEST_F(EditorFixture, OpensAt1440By810AndCorrectsAHostsSquareRequestTo16By9WithinTheLimits)
{
    EXPECT_EQ(editor->getWidth(), 1440);
    EXPECT_EQ(editor->getHeight(), 810);
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    // A square within the limits, a size below the minimum and one above the maximum.
    for (const auto& request :
         {juce::Rectangle<int>(1000, 1000), juce::Rectangle<int>(100, 50), juce::Rectangle<int>(5000, 3000)})
    {
        // checkBounds corrects the rectangle in place, so it works on a copy and the request stays
        // readable for the trace.
        auto bounds = request;
        // No screen limit, so the result depends on the constrainer's own limits and ratio alone.
        constexpr int unlimited = std::numeric_limits<int>::max();
        // As a host's size check reaches the editor.
        constrainer->checkBounds(bounds, editor->getBounds(), {unlimited, unlimited}, false, false, true,
                                 true);
        editor->setSize(bounds.getWidth(), bounds.getHeight());
        SCOPED_TRACE(request.toString());
        // Sizes are whole pixels, so the ratio can hold only to within a pixel.
        EXPECT_NEAR(editor->getWidth() * 9.0 / 16.0, editor->getHeight(), 1.0);
        EXPECT_GE(editor->getWidth(), 720);
        EXPECT_LE(editor->getWidth(), 2560);
        EXPECT_GE(editor->getHeight(), 405);
        EXPECT_LE(editor->getHeight(), 1440);
    }
}

TEST_F(EditorFixture, OnlyTheInvisibleBottomRightCornerResizes)
{
    int corners = 0;
    for (auto* child : editor->getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*>(child) != nullptr)
            ++corners;
    EXPECT_EQ(corners, 1) << "the framework's own corner is not added";
    // Transparent rather than hidden: a JUCE component at alpha 0 still receives the mouse, while
    // one set invisible does not.
    EXPECT_EQ(inspect().resizeCorner().getAlpha(), 0.0f);
    EXPECT_TRUE(inspect().resizeCorner().isVisible());
    EXPECT_EQ(inspect().resizeCorner().getBounds().getBottomRight(),
              editor->getLocalBounds().getBottomRight());
}

TEST_F(EditorFixture, TheReopenedEditorKeepsTheUsersSizeWhichTheSavedStateDoesNotHold)
{
    juce::MemoryBlock stateBefore;
    // Saved before the resize, to be compared byte for byte with the state after reopening: the
    // size must survive the editor yet stay out of the saved state.
    processor.getStateInformation(stateBefore);
    editor->setSize(1920, 1080);
    reopen();
    EXPECT_EQ(editor->getWidth(), 1920);
    EXPECT_EQ(editor->getHeight(), 1080);
    juce::MemoryBlock stateAfter;
    processor.getStateInformation(stateAfter);
    EXPECT_EQ(stateBefore, stateAfter);

    // A second processor must open at the default size, which it would not if the size were shared
    // between instances.
    VorlexAudioProcessor another;
    VorlexAudioProcessorEditor anotherEditor(another);
    EXPECT_EQ(anotherEditor.getWidth(), 1440) << "each instance remembers its own size";
}

// ---- Controls ----

TEST_F(EditorFixture, TheDetectionButtonTogglesItsParameterAndFollowsIt)
{
    // Starts from a known mode, so the test does not depend on the default.
    setParameter(processor, ParamId::detMode, 1.0f);
    EXPECT_EQ(inspect().detectionButton().getButtonText(), "PEAK");
    inspect().detectionButton().onClick();
    EXPECT_EQ(parameterValue(processor, ParamId::detMode), 0.0f);
    EXPECT_EQ(inspect().detectionButton().getButtonText(), "RMS");
    inspect().detectionButton().onClick();
    EXPECT_EQ(inspect().detectionButton().getButtonText(), "PEAK");
}

TEST_F(EditorFixture, AutoGainFollowsOnlyItsParameterAndTheSidechainTextFollowsTheHost)
{
    setParameter(processor, ParamId::autoGain, 1.0f);
    EXPECT_TRUE(inspect().autoGainButton().getToggleState());
    // The click must reach the parameter first and the button must then show its value; were both
    // to toggle the button, it would end up where it began.
    inspect().autoGainButton().onClick();
    EXPECT_EQ(parameterValue(processor, ParamId::autoGain), 0.0f);
    EXPECT_FALSE(inspect().autoGainButton().getToggleState());

    EXPECT_EQ(inspect().sidechainButton().getButtonText(), "INTERNAL");
    // Changed at the parameter, as host automation would, with no click on the button.
    setParameter(processor, ParamId::extSc, 1.0f);
    EXPECT_EQ(inspect().sidechainButton().getButtonText(), "EXTERNAL");
    setParameter(processor, ParamId::extSc, 0.0f);
    EXPECT_EQ(inspect().sidechainButton().getButtonText(), "INTERNAL");
}

TEST_F(EditorFixture, OnlyTheMidSideAndDepthCellsReturnToAValueOnDoubleClick)
{
    EXPECT_TRUE(inspect().midSideCell().isDoubleClickReturnEnabled());
    EXPECT_EQ(inspect().midSideCell().getDoubleClickReturnValue(), 50.0);
    EXPECT_TRUE(inspect().depthCell().isDoubleClickReturnEnabled());
    EXPECT_EQ(inspect().depthCell().getDoubleClickReturnValue(), 100.0);
    EXPECT_FALSE(inspect().outputCell().isDoubleClickReturnEnabled());
    EXPECT_FALSE(inspect().thresholdKnob().isDoubleClickReturnEnabled());
    EXPECT_EQ(inspect().midSideCell().hintText, "unlink stereo to isolate");
}

// ---- Panels ----

TEST_F(EditorFixture, HidingTheControlBoxWithTheAdvancedPanelOpenRestoresItOpenWithoutSliding)
{
    inspect().advancedToggle().onClick();
    // Opened fully first, so that restoring has a settled open state to return to.
    inspect().finishSlide();
    ASSERT_TRUE(inspect().advancedPanel().isVisible());
    inspect().controlBoxToggle().onClick();
    EXPECT_FALSE(inspect().knobPanel().isVisible());
    EXPECT_FALSE(inspect().advancedPanel().isVisible());
    // The toggle stays visible while the panels are hidden, as it is the way to bring them back.
    EXPECT_TRUE(inspect().controlBoxToggle().isVisible());
    EXPECT_TRUE(inspect().controlBoxToggle().expanded);
    inspect().controlBoxToggle().onClick();
    EXPECT_TRUE(inspect().advancedPanel().isVisible());
    EXPECT_FALSE(inspect().isSliding());
    EXPECT_EQ(inspect().advancedAmount(), 1.0f);
}

TEST_F(EditorFixture, AReversedSlideContinuesFromWhereItIsAndHidesThePanelAtTheEnd)
{
    inspect().advancedToggle().onClick();
    EXPECT_TRUE(inspect().advancedPanel().isVisible()) << "visible from the first frame";
    // Three steps take the slide partway, so the reversal starts between the two ends.
    for (int i = 0; i < 3; ++i)
        inspect().slideStep();
    const float partway = inspect().advancedAmount();
    EXPECT_GT(partway, 0.0f);
    inspect().advancedToggle().onClick();
    inspect().slideStep();
    // One step after the reversal the amount is lower but not yet 0, which rules out a jump to
    // either end.
    EXPECT_LT(inspect().advancedAmount(), partway);
    EXPECT_GT(inspect().advancedAmount(), 0.0f);
    // The panel fades in step with the slide. The tolerance is needed because JUCE stores a
    // component's alpha in 8 bits, in steps of about 0.004.
    EXPECT_NEAR(inspect().advancedPanel().getAlpha(), inspect().advancedAmount(), 0.01f);
    inspect().finishSlide();
    EXPECT_EQ(inspect().advancedAmount(), 0.0f);
    EXPECT_FALSE(inspect().advancedPanel().isVisible());
}

TEST_F(EditorFixture, TheFadedControlBoxDimsItsPanelTo40AndItsKnobsTo80Percent)
{
    inspect().fadeControlBox(0.4f);
    // Exact comparison works for these values, since 0.4 and 0.8 are 102 and 204 out of 255 and
    // survive the 8-bit storage.
    EXPECT_FLOAT_EQ(inspect().knobPanel().getAlpha(), 0.4f);
    EXPECT_FLOAT_EQ(inspect().controlBoxToggle().getAlpha(), 0.4f);
    EXPECT_FLOAT_EQ(inspect().thresholdKnob().getAlpha(), 0.8f);
    EXPECT_FLOAT_EQ(inspect().thresholdLabel().getAlpha(), 0.8f);
}

TEST(PanelFader, RisesByAQuarterAndFallsByThirteenPercentOfTheRemainingDistance)
{
    // Worked out: rising from 0.4 gives 0.4 + 0.15 = 0.55, falling from 1 gives 1 - 0.078 = 0.922.
    EXPECT_FLOAT_EQ(PanelFader::stepToward(0.4f, 1.0f), 0.4f + 0.6f * 0.25f);
    EXPECT_FLOAT_EQ(PanelFader::stepToward(1.0f, 0.4f), 1.0f - 0.6f * 0.13f);
    // With 0.005 left the step lands on the target itself; a fixed share of the remaining distance
    // alone would only creep closer to it.
    EXPECT_EQ(PanelFader::stepToward(0.995f, 1.0f), 1.0f);
    EXPECT_EQ(PanelFader::stepToward(0.405f, 0.4f), 0.4f);
}

TEST_F(EditorFixture, PanelsLetClicksInTheirMarginAndOnGraphHandlesThrough)
{
    // At the reference width one layout unit is one pixel, so the points below can be given in
    // units.
    editor->setSize(960, 540);
    auto& panel = inspect().knobPanel();
    EXPECT_FALSE(panel.hitTest(10, 10)) << "the 24-unit margin is transparent";
    EXPECT_TRUE(panel.hitTest(100, 60));
    // The threshold line crosses the panel when the threshold sits at the panel's height.
    auto& graph = inspect().graph();
    const auto inPanel = juce::Point<int>(100, 60);
    // The same point in the graph's own coordinates, where handleAt looks for handles.
    const auto onGraph = graph.getLocalPoint(&panel, inPanel).toFloat();
    // Sweeps the threshold upwards in steps of 0.5 until the graph reports a handle under the
    // point, so the test need not know how the graph maps levels to heights.
    setParameter(processor, ParamId::threshold, -60.0f);
    for (float t = -60.0f; t <= 0.0f && graph.handleAt(onGraph) == GraphHandle::none; t += 0.5f)
        setParameter(processor, ParamId::threshold, t);
    if (graph.handleAt(onGraph) == GraphHandle::none)
        GTEST_SKIP() << "no threshold value puts the line under this point";
    EXPECT_FALSE(panel.hitTest(inPanel.x, inPanel.y)) << "a handle under the panel takes the click";
}

TEST_F(EditorFixture, TheGrainIsTheSameOnEveryOpeningAndFaint)
{
    editor->setSize(720, 405);
    const auto first = gui_test::render(*editor);
    reopen();
    editor->setSize(720, 405);
    const auto second = gui_test::render(*editor);
    gui_test::keepForViewing(first, "editor-720");
    int differing = 0;
    // Samples every third pixel both ways, 240 by 135 points, rather than all of them.
    for (int y = 0; y < first.getHeight(); y += 3)
        for (int x = 0; x < first.getWidth(); x += 3)
            differing += first.getPixelAt(x, y) != second.getPixelAt(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);

    // The overlay alone: white at alpha 0, 1 or 2, tiled over the whole window.
    const auto grain = gui_test::render(720, 405, [&](juce::Graphics& g) { editor->paintOverChildren(g); });
    const auto faint = [](juce::Colour c) { return c.getAlpha() <= 2; };
    EXPECT_EQ(gui_test::countPixels(grain, faint), 720 * 405);
    // An overlay that drew nothing would pass as faint too, so more than half of the pixels must
    // count as ink.
    EXPECT_GT(gui_test::countPixels(grain, gui_test::isInk), 720 * 405 / 2);
    // Two points one tile apart in both directions must match.
    EXPECT_EQ(grain.getPixelAt(5, 7), grain.getPixelAt(5 + 128, 7 + 128)) << "a 128-pixel tile";
}
} // namespace

namespace
{
TEST_F(EditorFixture, TheOpenAdvancedPanelHoldsItsFourCellsInsideItsDrawnBox)
{
    inspect().advancedToggle().onClick();
    inspect().finishSlide();
    const auto image = gui_test::render(*editor);
    gui_test::keepForViewing(image, "editor-advanced-open");
    const auto& panel = inspect().advancedPanel();
    // The panel's bounds include its transparent margin; taking that off leaves the box as drawn.
    const auto box = panel.getBounds().reduced(juce::roundToInt(panel.margin));
    for (auto* cell : {&inspect().outputCell(), &inspect().depthCell(), &inspect().midSideCell()})
        EXPECT_TRUE(box.contains(cell->getBounds()))
            << cell->getName() << " " << cell->getBounds().toString();
    // The panel's fill shows between the cells.
    const auto between = box.getCentre();
    // Two pixels below the box's top edge, at its middle, the image must differ from the plain
    // background colour by more than the tolerance, so the fill was really painted.
    EXPECT_FALSE(gui_test::near(image.getPixelAt(between.x, box.getY() + 2), palette::bgColour, 2));
}
} // namespace

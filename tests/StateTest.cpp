/*
 * Tests how the processor writes its session and reads one back, including older, partial and
 * damaged ones. Most tests build a binary block, either from a live instance or from XML text,
 * pass it to setStateInformation on a fresh processor and read the parameters afterwards. The
 * preset manager's clean state, the preset name and the undo history are checked as well, because
 * a restore affects them along with the values. One test migrates a value tree directly, and the
 * last restores from a second thread to see where listeners are called.
 */
#include "state/ParameterIds.h"
#include "tests/TestSupport.h"

#include <thread>

using namespace testing_support;

namespace
{
juce::MemoryBlock sessionOf(VorlexAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

// Wraps XML text in the same binary form JUCE uses for plug-in state, so a hand-written document
// enters through setStateInformation just as a host's block does.
juce::MemoryBlock binaryOf(const juce::String& xmlText)
{
    juce::MemoryBlock block;
    auto xml = juce::parseXML(xmlText);
    EXPECT_NE(xml, nullptr);
    juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}

// Collects values in real units, keyed by parameter ID, so two instances can be compared with one
// map equality that also names a differing entry. Parameters that are not ranged are left out.
std::map<juce::String, float> allValues(VorlexAudioProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            values[ranged->getParameterID()] = ranged->convertFrom0to1(ranged->getValue());
    return values;
}
} // namespace

TEST(SessionState, SavedStateRestoresEveryValueAndTheNameInAnotherInstance)
{
    VorlexAudioProcessor source;
    setParameter(source, ParamId::threshold, -17.5f);
    setParameter(source, ParamId::msBalance, 75.0f);
    setParameter(source, ParamId::scHpfSlope, 1.0f);
    setParameter(source, ParamId::delta, 1.0f);
    setParameter(source, ParamId::bandsPerOct, 7.25f);
    testing_support::nameCurrentPreset(source, "Vocal Tamer");
    const auto session = sessionOf(source);

    VorlexAudioProcessor restored;
    // Gives the second instance a change of its own. The restore has to overwrite this output
    // value and also clear the undo step it leaves; without it, the canUndo check at the end would
    // prove nothing.
    setParameter(restored, ParamId::output, 3.0f);
    restored.presetManager().captureState(); // writes the change into the tree and so into the history
    ASSERT_TRUE(restored.undoManager().canUndo());
    restored.setStateInformation(session.getData(), static_cast<int>(session.getSize()));

    EXPECT_EQ(allValues(restored), allValues(source));
    EXPECT_EQ(restored.presetManager().getCurrentPresetName(), "Vocal Tamer");
    // The clean state is the reference that the live state is compared with. Both texts must match
    // exactly, so a restore has to refresh the reference after the values are in place.
    EXPECT_EQ(restored.presetManager().getCleanStateXml(),
              PresetManager::toXmlText(restored.presetManager().captureState()))
        << "a restored session shows no modified mark";
    EXPECT_FALSE(restored.undoManager().canUndo());
}

TEST(SessionState, DocumentHasVersionNameAndOneParamPerParameterInOrder)
{
    VorlexAudioProcessor processor;
    const auto session = sessionOf(processor);
    auto xml = juce::AudioProcessor::getXmlFromBinary(session.getData(), static_cast<int>(session.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "PARAMETERS");
    // Attributes are checked by position as well as by name: the version comes first, then the
    // preset name, and in each PARAM the id comes before the value.
    EXPECT_EQ(xml->getAttributeName(0), "resVer");
    EXPECT_EQ(xml->getIntAttribute("resVer"), 6);
    EXPECT_EQ(xml->getAttributeName(1), "presetName");
    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ(child->getTagName(), "PARAM");
        EXPECT_EQ(child->getAttributeName(0), "id");
        EXPECT_EQ(child->getAttributeName(1), "value");
        ids.add(child->getStringAttribute("id"));
    }
    juce::StringArray expected;
    for (auto* p : processor.getParameters())
        expected.add(dynamic_cast<juce::RangedAudioParameter*>(p)->getParameterID());
    // Both lists are sorted before comparing, so this checks that each parameter appears exactly
    // once, whatever its position. Duplicates stay in a StringArray, so a repeated id fails just
    // as a missing one does.
    ids.sort(false);
    expected.sort(false);
    EXPECT_EQ(ids, expected);
    EXPECT_FALSE(processor.parameters().state.hasProperty("resVer"))
        << "the live tree never gets the version";
}

TEST(SessionState, OlderStatesAreMigrated)
{
    // One old document and the single parameter to look at after restoring it.
    struct Case
    {
        const char* description;
        const char* children; // PARAM elements of a PARAMETERS document
        const char* resVer;   // "" for none
        const char* id;
        float expected;
    };
    // The version decides how the same id is read. Without resVer, a resolution of 1 is an index
    // and becomes 3 bands; with resVer 5, a resolution of 7 is already a band count and stays 7,
    // while 20 is held to 12. Likewise a mid/side amount of 20 at version 3 ends as a balance of
    // 50.
    const Case cases[] = {
        {"old resolution index", R"(<PARAM id="resolution" value="1"/>)", "", "bandsPerOct", 3.0f},
        {"old index rounded and clamped", R"(<PARAM id="resolution" value="2.6"/>)", "", "bandsPerOct", 4.0f},
        {"resolution as bands", R"(<PARAM id="resolution" value="7"/>)", "5", "bandsPerOct", 7.0f},
        {"bands clamped", R"(<PARAM id="resolution" value="20"/>)", "5", "bandsPerOct", 12.0f},
        {"non-numeric resolution", R"(<PARAM id="resolution" value="abc"/>)", "5", "bandsPerOct", 2.0f},
        {"resolution without a value", R"(<PARAM id="resolution"/>)", "5", "bandsPerOct", 4.0f},
        {"current id wins", R"(<PARAM id="bandsPerOct" value="5"/><PARAM id="resolution" value="2"/>)", "1",
         "bandsPerOct", 5.0f},
        {"speed index 2", R"(<PARAM id="agSpeed" value="2"/>)", "", "agSpeedAmt", 100.0f},
        {"speed index clamped", R"(<PARAM id="agSpeed" value="3"/>)", "", "agSpeedAmt", 100.0f},
        {"negative speed", R"(<PARAM id="agSpeed" value="-1"/>)", "", "agSpeedAmt", 0.0f},
        {"channel mode", R"(<PARAM id="channelMode" value="1"/>)", "", "msBalance", 50.0f},
        {"mid/side amount", R"(<PARAM id="msAmount" value="20"/>)", "3", "msBalance", 50.0f},
        {"mix carried into depth", R"(<PARAM id="mix" value="80"/>)", "", "depthAmt", 80.0f},
        {"depth renamed", R"(<PARAM id="depth" value="120"/>)", "4", "depthAmt", 120.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.description);
        VorlexAudioProcessor processor;
        // Start values that make a skipped migration visible. The balance cases expect 50, so a
        // value left at 10 fails; a resolution without a value expects 4, so it must be written
        // and not merely left at 2.
        setParameter(processor, ParamId::msBalance, 10.0f);
        setParameter(processor, ParamId::bandsPerOct, 2.0f);
        // An empty version leaves the attribute out altogether, which is not the same as writing
        // an empty one.
        const juce::String version =
            juce::String(c.resVer).isEmpty() ? "" : " resVer=\"" + juce::String(c.resVer) + "\"";
        const auto block = binaryOf("<PARAMETERS" + version + ">" + c.children + "</PARAMETERS>");
        processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        EXPECT_NEAR(parameterValue(processor, c.id), c.expected, 1.0e-4f);
    }
}

TEST(SessionState, InfiniteResolutionMigratesToFour)
{
    // Built as a tree and not as XML text, so the value reaches the migration as a real infinite
    // double. The tree has no resVer and is changed in place: the child gets the new id and a
    // finite value, and the root gets version 6.
    juce::ValueTree state("PARAMETERS");
    juce::ValueTree child("PARAM");
    child.setProperty("id", "resolution", nullptr);
    child.setProperty("value", std::numeric_limits<double>::infinity(), nullptr);
    state.appendChild(child, nullptr);
    PresetManager::migrateState(state);
    EXPECT_EQ(state.getChild(0)["id"].toString(), "bandsPerOct");
    EXPECT_EQ(static_cast<double>(state.getChild(0)["value"]), 4.0);
    EXPECT_EQ(static_cast<int>(state["resVer"]), 6);
}

TEST(SessionState, PartialAndUnknownContentAppliesWhatItKnows)
{
    VorlexAudioProcessor processor;
    // Set before the restore to show that a document is laid over the current values: a parameter
    // it does not mention is not reset.
    setParameter(processor, ParamId::release, 250.0f);
    const auto block = binaryOf(R"(<PARAMETERS resVer="6"><PARAM id="threshold" value="-12"/>)"
                                R"(<PARAM id="noSuchThing" value="3"/><PARAM id="attack"/></PARAMETERS>)");
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_FLOAT_EQ(parameterValue(processor, ParamId::threshold), -12.0f);
    EXPECT_FLOAT_EQ(parameterValue(processor, ParamId::release), 250.0f) << "not mentioned, kept";
    // Attack is not set in this test, so 10 is what a new instance starts with.
    EXPECT_FLOAT_EQ(parameterValue(processor, ParamId::attack), 10.0f) << "no value, kept";
}

TEST(SessionState, UnreadableBlocksChangeNothingButStillClearUndo)
{
    VorlexAudioProcessor reference;
    const auto good = sessionOf(reference);
    // Half of a good block still begins with a valid JUCE header, but its XML breaks off in the
    // middle.
    const juce::MemoryBlock truncated(good.getData(), good.getSize() / 2);
    // Well-formed XML with a known parameter id under a foreign root. If the root were not
    // checked, the threshold would become -40.
    const auto wrongRoot = binaryOf(R"(<SETTINGS><PARAM id="threshold" value="-40"/></SETTINGS>)");
    const char garbage[] = "\x01\x02 definitely not a plug-in state \xff";

    for (const auto* block : {&truncated, &wrongRoot})
    {
        VorlexAudioProcessor processor;
        setParameter(processor, ParamId::threshold, -3.0f);
        testing_support::nameCurrentPreset(processor, "Mine");
        const auto before = processor.presetManager().getCleanStateXml();
        processor.setStateInformation(block->getData(), static_cast<int>(block->getSize()));
        EXPECT_FLOAT_EQ(parameterValue(processor, ParamId::threshold), -3.0f);
        EXPECT_EQ(processor.presetManager().getCurrentPresetName(), "Mine");
        EXPECT_EQ(processor.presetManager().getCleanStateXml(), before);
        // The history is cleared even though nothing was applied, so callers cannot take an empty
        // history as a sign of success.
        EXPECT_FALSE(processor.undoManager().canUndo());
    }

    VorlexAudioProcessor processor;
    setParameter(processor, ParamId::threshold, -3.0f);
    // Neither block has a usable header; the second has no data at all. Both go to the same
    // instance, so the first must not disturb the second.
    processor.setStateInformation(garbage, sizeof(garbage));
    processor.setStateInformation(nullptr, 0);
    EXPECT_FLOAT_EQ(parameterValue(processor, ParamId::threshold), -3.0f);
    EXPECT_FALSE(processor.undoManager().canUndo());
}

TEST(SessionState, LowerCaseRootIsAccepted)
{
    VorlexAudioProcessor processor;
    // Only the case of the root differs from the usual document. With no resVer it also takes the
    // path for old states, through which tilt passes unchanged.
    const auto block = binaryOf(R"(<parameters><PARAM id="tilt" value="2.5"/></parameters>)");
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_FLOAT_EQ(parameterValue(processor, ParamId::tilt), 2.5f);
}

// A host may restore a session from a thread of its own; the editor must still hear of it on the
// message thread.
TEST(SessionState, ARestoreOnAnotherThreadIsBroadcastOnTheMessageThread)
{
    struct Listener : juce::ChangeListener
    {
        void changeListenerCallback(juce::ChangeBroadcaster*) override
        {
            ++calls;
            // Once false, this stays false, so a single call on the wrong thread is remembered. It
            // also stays true when there is no call, which is why the test checks the count too.
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        }
        int calls = 0;
        bool onMessageThread = true;
    };

    VorlexAudioProcessor source;
    setParameter(source, ParamId::threshold, -21.0f);
    const auto session = sessionOf(source);

    VorlexAudioProcessor processor;
    Listener listener;
    processor.presetManager().addChangeListener(&listener);
    std::thread hostThread(
        [&] { processor.setStateInformation(session.getData(), static_cast<int>(session.getSize())); });
    // Joining before reading the listener makes its plain, non-atomic fields fit to read here, and
    // keeps the captured session and processor alive for the thread.
    hostThread.join();
    EXPECT_EQ(listener.calls, 0) << "not called on the restoring thread";

    // What the message loop would do with the message the restore posted.
    processor.presetManager().dispatchPendingMessages();
    EXPECT_EQ(listener.calls, 1);
    EXPECT_TRUE(listener.onMessageThread);
    EXPECT_FLOAT_EQ(parameterValue(processor, ParamId::threshold), -21.0f);
    // The listener is declared after the processor and so is destroyed first; it has to be taken
    // off the broadcaster before that.
    processor.presetManager().removeChangeListener(&listener);
}

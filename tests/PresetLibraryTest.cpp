/*
 * Saves, lists, steps through, loads, deletes and resets presets against real files in a temporary
 * folder, and feeds the loader and the name check input they must refuse. Each fixture test has
 * its own processor, manager and folder; edits go in through userSets, and a preset's threshold
 * tells which file was loaded. Results are judged by the parameter values, the current name, the
 * clean reference, the undo history and the number of state notifications. Saving, loading and
 * resetting notify too, so a test that counts one action sets stateChanges to 0 just before it.
 */
#include "state/StateDocumentReader.h"
#include "tests/PresetTestFixture.h"

#include <iterator>

#if JUCE_LINUX || JUCE_MAC
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace testing_support;

namespace
{
using PresetLibraryTest = PresetFixture;

// Keeps the order of the given files, so comparing the result checks the sorting as well as the
// content.
juce::StringArray fileNamesOf(const juce::Array<juce::File>& files)
{
    juce::StringArray names;
    for (const auto& file : files)
        names.add(file.getFileName());
    return names;
}

// A state document as a preset file holds it, with the threshold set and an optional inner name.
juce::String presetText(float threshold, const juce::String& innerName = {})
{
    // The leading blank separates the attribute from resVer. The name goes in unescaped, so a
    // quote, an ampersand or an angle bracket in it would make the document malformed.
    juce::String name = innerName.isEmpty() ? juce::String() : " presetName=\"" + innerName + "\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PARAMETERS resVer=\"6\"" + name +
           "><PARAM id=\"threshold\" value=\"" + juce::String(threshold) + "\"/></PARAMETERS>\r\n";
}

TEST_F(PresetLibraryTest, SavingTrimsTheNameWritesTheStateAndCountsAsClean)
{
    userSets(ParamId::threshold, -12.0f);
    userSets(ParamId::release, 450.0f);

    ASSERT_TRUE(manager.savePreset("  Bright Mix  "));

    const auto file = folder.getChildFile("Bright Mix.tvpreset");
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_EQ(manager.getCurrentPresetName(), "Bright Mix");
    EXPECT_FALSE(manager.isModified());
    // The counter has not been zeroed since the fixture was built, so this also demands that the
    // two edits above notify nobody.
    EXPECT_EQ(stateChanges, 1);

    const auto xml = juce::parseXML(file);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "PARAMETERS");
    EXPECT_EQ(xml->getIntAttribute("resVer"), 6);
    EXPECT_EQ(xml->getStringAttribute("presetName"), "Bright Mix");
    // The whole state is written, not just the two edited values, so this count has to follow when
    // the saved state gains or loses an element.
    EXPECT_EQ(xml->getNumChildElements(), 27);
    auto* threshold = xml->getChildByAttribute("id", ParamId::threshold);
    ASSERT_NE(threshold, nullptr);
    EXPECT_DOUBLE_EQ(threshold->getDoubleAttribute("value"), -12.0);
}

TEST_F(PresetLibraryTest, SavingUnderAnExistingNameReplacesTheFile)
{
    savePresetWithThreshold("Mix", -12.0f);
    savePresetWithThreshold("Mix", -20.0f);

    EXPECT_EQ(fileNamesOf(manager.listPresetFiles()), juce::StringArray("Mix.tvpreset"));
    // Moves the threshold away from -20, otherwise the last check would pass even if loading did
    // nothing.
    userSets(ParamId::threshold, 0.0f);
    ASSERT_TRUE(manager.loadPresetFile(folder.getChildFile("Mix.tvpreset")));
    EXPECT_FLOAT_EQ(value(ParamId::threshold), -20.0f);
}

TEST_F(PresetLibraryTest, LoadingAppliesEveryValueAsOneStepAndTakesTheName)
{
    // These values must differ from the defaults, or the reset below would leave nothing for the
    // load to bring back; the ASSERT_NE after the reset guards that.
    userSets(ParamId::threshold, -30.0f);
    userSets(ParamId::detMode, 1.0f);
    userSets(ParamId::msBalance, 80.0f);
    userSets(ParamId::autoGain, 1.0f);
    const auto saved = allValues();
    ASSERT_TRUE(manager.savePreset("Dense"));

    manager.resetToDefault();
    ASSERT_NE(allValues(), saved);
    // The save and the reset have notified already; from here only the load counts.
    stateChanges = 0;

    ASSERT_TRUE(manager.loadPresetFile(folder.getChildFile("Dense.tvpreset")));
    EXPECT_EQ(allValues(), saved);
    EXPECT_EQ(manager.getCurrentPresetName(), "Dense");
    EXPECT_FALSE(manager.isModified());
    // With several parameters changed, a single description and a single notification stand for
    // the whole load.
    EXPECT_EQ(processor.undoManager().getUndoDescription(), "Load preset");
    EXPECT_EQ(stateChanges, 1);
}

TEST_F(PresetLibraryTest, ListIsOrderedByUpperCasedPathAndHoldsOnlyPresetFiles)
{
    // Saved out of order, so that the listing has to sort. Upper-casing decides where "a_" goes:
    // the underscore is 0x5f, which lies after 'B' (0x42) but before 'b' (0x62), so comparing
    // lower-cased paths would put "a_" before "ab".
    for (const auto* name : {"B", "a", "ab", "a_", "a b"})
        savePresetWithThreshold(name, -6.0f);
    folder.getChildFile("notes.txt").replaceWithText("not a preset");
    // Two entries with the right extension that still must not appear: a directory, and a file one
    // level down, which shows that the listing does not descend into subfolders.
    folder.getChildFile("folder.tvpreset").createDirectory();
    folder.getChildFile("sub").getChildFile("nested.tvpreset").create();

    // A blank sorts before the extension's dot and the underscore after the letters.
    const juce::StringArray expected{"a b", "a", "ab", "a_", "B"};
    EXPECT_EQ(manager.getPresetNames(), expected);
    EXPECT_EQ(fileNamesOf(manager.listPresetFiles()),
              juce::StringArray("a b.tvpreset", "a.tvpreset", "ab.tvpreset", "a_.tvpreset", "B.tvpreset"));
}

TEST_F(PresetLibraryTest, SteppingWrapsAroundAndStartsAtAnEndWithoutACurrentPreset)
{
    // Listed as "a b", "a", "B"; each preset's threshold tells which one is loaded.
    savePresetWithThreshold("a", -1.0f);
    savePresetWithThreshold("a b", -2.0f);
    savePresetWithThreshold("B", -3.0f);

    struct Case
    {
        const char* current;
        int direction;
        const char* expectedName;
        float expectedThreshold;
    };
    // A listed name steps by position and wraps: "B" is at index 2 of 3, so +1 gives index 0, "a
    // b", and "a b" with -1 gives index 2, "B". An empty name or one the list does not hold, such
    // as "Elsewhere", has no position, so +1 takes the first preset and -1 the last.
    const Case cases[] = {
        {"", +1, "a b", -2.0f},  {"", -1, "B", -3.0f},    {"a b", +1, "a", -1.0f},
        {"a", +1, "B", -3.0f},   {"B", +1, "a b", -2.0f}, {"a b", -1, "B", -3.0f},
        {"a", -1, "a b", -2.0f}, {"b", +1, "a b", -2.0f}, {"Elsewhere", -1, "B", -3.0f},
    };
    for (const auto& c : cases)
    {
        // No preset holds -40, so the threshold check at the end of each round proves that a file
        // was loaded in that round.
        userSets(ParamId::threshold, -40.0f);
        nameCurrentPreset(c.current);
        ASSERT_TRUE(manager.stepPreset(c.direction)) << c.current << " " << c.direction;
        EXPECT_EQ(manager.getCurrentPresetName(), c.expectedName) << c.current << " " << c.direction;
        EXPECT_FLOAT_EQ(value(ParamId::threshold), c.expectedThreshold) << c.current << " " << c.direction;
    }
}

// No preset is saved here, so there is nothing to step to in either direction. The current name
// stays even though no file belongs to it.
TEST_F(PresetLibraryTest, SteppingAnEmptyFolderChangesNothing)
{
    userSets(ParamId::threshold, -9.0f);
    nameCurrentPreset("Gone");
    const auto before = allValues();

    EXPECT_FALSE(manager.stepPreset(+1));
    EXPECT_FALSE(manager.stepPreset(-1));
    EXPECT_EQ(allValues(), before);
    EXPECT_EQ(manager.getCurrentPresetName(), "Gone");
    EXPECT_EQ(stateChanges, 0);
}

TEST_F(PresetLibraryTest, DeletingRemovesTheCurrentPresetAndKeepsTheValues)
{
    savePresetWithThreshold("Keep", -5.0f);
    savePresetWithThreshold("Drop", -7.0f);
    // Edited after the last save, so the state differs from the clean reference before the
    // deletion and must still differ after it.
    userSets(ParamId::attack, 40.0f);
    const auto before = allValues();
    // Deleting takes away the file and the name but must not move the clean reference, or the
    // attack edit would suddenly count as saved.
    const auto clean = manager.getCleanStateXml();
    stateChanges = 0;

    ASSERT_TRUE(manager.deleteCurrentPreset());
    EXPECT_FALSE(folder.getChildFile("Drop.tvpreset").exists());
    EXPECT_EQ(manager.getPresetNames(), juce::StringArray("Keep"));
    EXPECT_EQ(manager.getCurrentPresetName(), "");
    EXPECT_EQ(allValues(), before);
    EXPECT_EQ(manager.getCleanStateXml(), clean);
    EXPECT_TRUE(manager.isModified()) << "the attack change since the save still shows";
    EXPECT_EQ(stateChanges, 1);

    // Both refusals differ in what they leave behind: without a name there is nothing to delete,
    // while a name whose file is missing stays current.
    EXPECT_FALSE(manager.deleteCurrentPreset()) << "no current preset";
    nameCurrentPreset("Missing");
    EXPECT_FALSE(manager.deleteCurrentPreset());
    EXPECT_EQ(manager.getCurrentPresetName(), "Missing");
    EXPECT_EQ(manager.getPresetNames(), juce::StringArray("Keep"));
}

TEST_F(PresetLibraryTest, ResetMovesEveryParameterToItsDefaultAsOneUndoStep)
{
    // The expected defaults come from an untouched processor rather than from a table, so the test
    // keeps up when a default changes.
    VorlexAudioProcessor fresh;
    const auto defaults = valuesOf(fresh);
    userSets(ParamId::threshold, -20.0f);
    userSets(ParamId::scLpfSlope, 0.0f);
    userSets(ParamId::detDirect, 0.0f);
    userSets(ParamId::bandsPerOct, 9.5f);
    // Gives the state a name for the reset to clear, and moves the threshold from -20 to -22
    // before the values are recorded.
    savePresetWithThreshold("Before Reset", -22.0f);
    const auto changed = allValues();
    stateChanges = 0;

    manager.resetToDefault();

    EXPECT_EQ(allValues(), defaults);
    EXPECT_EQ(manager.getCurrentPresetName(), "");
    EXPECT_FALSE(manager.isModified());
    EXPECT_EQ(stateChanges, 1);
    EXPECT_EQ(processor.undoManager().getUndoDescription(), "Reset");

    // One undo must take back the reset and nothing earlier: the threshold returns to -22, the
    // value of the last edit, and not to -20.
    ASSERT_TRUE(processor.undoManager().undo());
    EXPECT_EQ(allValues(), changed) << "one undo brings every value back";
    EXPECT_EQ(manager.getCurrentPresetName(), "") << "undo restores values only";
}

// Each of these names must give no file: saving fails and nothing is written anywhere.
TEST_F(PresetLibraryTest, NamesThatAreNotPlainPortableFileNamesAreRefused)
{
    const auto outside = root.getChildFile("outside");
    // The groups are names that are empty once trimmed, dot names, separators and absolute paths,
    // characters that Windows reserves, control characters, a trailing dot, and Windows device
    // names in either case, also with extensions or a trailing blank. The last entry is one byte
    // over the limit, since each "x" takes one byte.
    const juce::String refused[] = {
        "",
        "   ",
        ".",
        "..",
        " .. ",
        "a/b",
        "a\\b",
        "../outside",
        "..\\outside",
        "sub/../../outside",
        outside.getFullPathName(),
        "/tmp/tvt-absolute",
        "C:\\Windows\\evil",
        "C:evil",
        "a:b",
        "what?",
        "star*",
        "pipe|",
        "<angle>",
        "quote\"",
        "tab\tname",
        juce::String("line") + juce::String::charToString(0x0a) + "break",
        juce::String("bell") + juce::String::charToString(0x07),
        "trailing dot.",
        "CON",
        "con",
        "Nul.txt",
        "aux ",
        "PRN.backup.old",
        "COM1",
        "lpt9",
        juce::String::repeatedString("x", PresetLibrary::maximumNameBytes + 1),
    };
    userSets(ParamId::threshold, -11.0f);
    nameCurrentPreset("Untouched");
    // Created beforehand so that the listing below has one exact answer, whether or not a refused
    // save would create the folder.
    folder.createDirectory();

    for (const auto& name : refused)
    {
        EXPECT_FALSE(manager.savePreset(name)) << name;
        // Asks the library directly as well, with the name untrimmed; an empty File is its way of
        // refusing.
        EXPECT_EQ(PresetLibrary(folder).fileFor(name), juce::File()) << name;
    }

    EXPECT_EQ(everythingUnderRoot(), juce::StringArray("Presets"))
        << everythingUnderRoot().joinIntoString(", ");
    // The walk above sees only what lies under root, so the spots a climbing or an absolute name
    // could reach beyond it are checked one by one.
    EXPECT_FALSE(root.getSiblingFile("outside.tvpreset").exists());
    EXPECT_FALSE(juce::File("/tmp/tvt-absolute.tvpreset").exists());
    EXPECT_EQ(manager.getCurrentPresetName(), "Untouched");
    EXPECT_EQ(stateChanges, 0);
}

TEST_F(PresetLibraryTest, UnusualButPortableNamesAreKept)
{
    // Near misses of the refused names: dots at the start rather than the end, words that merely
    // begin like a device name, numbers outside COM1 to COM9, LPT without a digit, a non-ASCII
    // letter, and a name of exactly the maximum length in bytes.
    const juce::String accepted[] = {
        "a.b",
        "...dots first",
        " leading blank",
        "CONSOLE",
        "COM0",
        "COM10",
        "LPT",
        "nul-ish",
        juce::CharPointer_UTF8("D\xc3\xbcnn & Warm"),
        juce::String::repeatedString("x", PresetLibrary::maximumNameBytes),
    };
    for (const auto& name : accepted)
    {
        ASSERT_TRUE(manager.savePreset(name)) << name;
        // Saving trims the name, so " leading blank" is stored as "leading blank" and has to be
        // looked up that way.
        const auto file = PresetLibrary(folder).fileFor(name.trim());
        EXPECT_EQ(file.getParentDirectory(), folder) << name;
        EXPECT_TRUE(file.existsAsFile()) << name;
    }
    // As many files as names, so no name was folded into another and overwrote its file.
    EXPECT_EQ(manager.getPresetNames().size(), static_cast<int>(std::size(accepted)));
}

TEST_F(PresetLibraryTest, AFileWithoutInnerNameLoadsUnderItsFileName)
{
    const auto file = folder.getChildFile("Plain.tvpreset");
    ASSERT_TRUE(folder.createDirectory());
    // Written by hand because savePreset puts a presetName into the file; without one, the name
    // has to come from the file name less its extension.
    ASSERT_TRUE(file.replaceWithText(presetText(-14.0f)));

    ASSERT_TRUE(manager.loadPresetFile(file));
    EXPECT_EQ(manager.getCurrentPresetName(), "Plain");
    EXPECT_FLOAT_EQ(value(ParamId::threshold), -14.0f);
}

TEST_F(PresetLibraryTest, AnInnerNameWinsAndSteppingFromItStartsAtAnEnd)
{
    savePresetWithThreshold("First", -1.0f);
    savePresetWithThreshold("Second", -2.0f);
    const auto renamed = folder.getChildFile("Renamed.tvpreset");
    ASSERT_TRUE(renamed.replaceWithText(presetText(-3.0f, "Inner Name")));

    ASSERT_TRUE(manager.loadPresetFile(renamed));
    EXPECT_EQ(manager.getCurrentPresetName(), "Inner Name");
    EXPECT_FLOAT_EQ(value(ParamId::threshold), -3.0f);

    // The list is First, Renamed, Second, but the current name is "Inner Name", which matches none
    // of them. Stepping by the file loaded would give Second here; stepping by name finds no
    // position and starts at First.
    ASSERT_TRUE(manager.stepPreset(+1));
    EXPECT_EQ(manager.getCurrentPresetName(), "First");
    // Loaded again because the step made First current; the step back from an unlisted name must
    // then give Second, the last.
    ASSERT_TRUE(manager.loadPresetFile(renamed));
    ASSERT_TRUE(manager.stepPreset(-1));
    EXPECT_EQ(manager.getCurrentPresetName(), "Second");
}

// None of these may change a value, the name, the clean reference or the undo history.
TEST_F(PresetLibraryTest, UnreadableFilesChangeNothing)
{
    ASSERT_TRUE(folder.createDirectory());
    // Brings the file to one byte over the limit: with n bytes of text, n + (maximum - n + 1) =
    // maximum + 1. Blanks after the root element are legal XML, so only the size can be the reason
    // for refusing it.
    const auto padding = StateDocumentReader::maximumTextBytes - presetText(-9.0f).getNumBytesAsUTF8() + 1;
    struct Case
    {
        const char* fileName;
        juce::String content;
    };
    // The cases fail for different reasons: no markup, no content, an unclosed root, a foreign
    // root tag, stray control characters and excess size. Where a threshold is present it is -9
    // against the live -4, so a partly applied file would show.
    const Case cases[] = {
        {"Text.tvpreset", "just some words"},
        {"Empty.tvpreset", ""},
        {"Broken.tvpreset", "<PARAMETERS><PARAM id=\"threshold\" value=\"-9\"/>"},
        {"Other.tvpreset", "<NOTASTATE><PARAM id=\"threshold\" value=\"-9\"/></NOTASTATE>"},
        {"Binary.tvpreset", juce::String::charToString(0xfffd) + "\x01\x02"},
        {"Huge.tvpreset", presetText(-9.0f) + juce::String::repeatedString(" ", static_cast<int>(padding))},
    };
    userSets(ParamId::threshold, -4.0f);
    nameCurrentPreset("Before");
    // Recorded after the edit and the naming, so that any later difference comes from the loads.
    const auto clean = manager.getCleanStateXml();
    const auto undoSteps = processor.undoManager().getUndoDescriptions();

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile(c.fileName);
        // The null line ending makes the framework write the text unchanged; its default would
        // rewrite line breaks and could shift the byte count that the size case depends on.
        ASSERT_TRUE(file.replaceWithText(c.content, false, false, nullptr)) << c.fileName;
        EXPECT_FALSE(manager.loadPresetFile(file)) << c.fileName;
    }
    EXPECT_FALSE(manager.loadPresetFile(folder.getChildFile("Missing.tvpreset")));

    EXPECT_FLOAT_EQ(value(ParamId::threshold), -4.0f);
    EXPECT_EQ(manager.getCurrentPresetName(), "Before");
    EXPECT_EQ(manager.getCleanStateXml(), clean);
    EXPECT_EQ(processor.undoManager().getUndoDescriptions(), undoSteps);
    EXPECT_EQ(stateChanges, 0);
}

TEST_F(PresetLibraryTest, AFileJustWithinTheSizeLimitStillLoads)
{
    ASSERT_TRUE(folder.createDirectory());
    const auto text = presetText(-9.0f);
    // Fills the file up to exactly the limit, one byte less than the refused case, so together the
    // two tests pin the limit as inclusive.
    const auto padding = StateDocumentReader::maximumTextBytes - text.getNumBytesAsUTF8();
    const auto file = folder.getChildFile("Padded.tvpreset");
    ASSERT_TRUE(file.replaceWithText(text + juce::String::repeatedString(" ", static_cast<int>(padding)),
                                     false, false, nullptr));
    // Checks the bytes on disk first, because the load below proves nothing about the limit if
    // writing changed the length.
    ASSERT_EQ(file.getSize(), static_cast<juce::int64>(StateDocumentReader::maximumTextBytes));

    ASSERT_TRUE(manager.loadPresetFile(file));
    EXPECT_FLOAT_EQ(value(ParamId::threshold), -9.0f);
}

TEST_F(PresetLibraryTest, AFolderNamedLikeAPresetIsNeitherListedLoadedNorOverwritten)
{
    const auto impostor = folder.getChildFile("Impostor.tvpreset");
    ASSERT_TRUE(impostor.createDirectory());
    userSets(ParamId::threshold, -8.0f);

    EXPECT_TRUE(manager.listPresetFiles().isEmpty());
    EXPECT_FALSE(manager.loadPresetFile(impostor));
    // The path is taken by a directory, so the save has to fail and leave both the directory and
    // the empty current name alone.
    EXPECT_FALSE(manager.savePreset("Impostor"));
    EXPECT_TRUE(impostor.isDirectory());
    EXPECT_EQ(manager.getCurrentPresetName(), "");
    EXPECT_EQ(everythingUnderRoot(), juce::StringArray("Presets", "Presets/Impostor.tvpreset"));
}

TEST_F(PresetLibraryTest, AReadOnlyFolderRefusesSavesAndKeepsItsPresets)
{
    savePresetWithThreshold("Existing", -3.0f);
    // The fixture's destructor makes the folder writable again before deleting it, so this needs
    // no undoing here, not even when the test skips or fails.
    ASSERT_TRUE(folder.setReadOnly(true));
    const auto probe = folder.getChildFile("probe");
    // Some users, such as root on Unix, can write despite the read-only flag. The probe finds that
    // out and is removed again, since the refusals below could not be expected then.
    if (probe.create().wasOk())
    {
        probe.deleteFile();
        GTEST_SKIP() << "this user can write into read-only folders";
    }
    userSets(ParamId::threshold, -25.0f);
    stateChanges = 0;

    EXPECT_FALSE(manager.savePreset("New"));
    // Replacing a preset must fail like creating one, and without damaging the old file first; the
    // load at the end reads it back as -3, not -25.
    EXPECT_FALSE(manager.savePreset("Existing"));

    EXPECT_EQ(manager.getCurrentPresetName(), "Existing");
    EXPECT_EQ(manager.getPresetNames(), juce::StringArray("Existing"));
    EXPECT_EQ(stateChanges, 0);
    ASSERT_TRUE(manager.loadPresetFile(folder.getChildFile("Existing.tvpreset")));
    EXPECT_FLOAT_EQ(value(ParamId::threshold), -3.0f) << "the refused save left the old file as it was";
}

TEST_F(PresetLibraryTest, AFolderThatCannotBeCreatedGivesNoPresets)
{
    // A plain file occupies the folder's path, so the directory can be neither created nor listed.
    ASSERT_TRUE(folder.replaceWithText("a file where the folder should be"));
    userSets(ParamId::threshold, -25.0f);

    EXPECT_FALSE(manager.savePreset("Anything"));
    EXPECT_TRUE(manager.listPresetFiles().isEmpty());
    EXPECT_FALSE(manager.stepPreset(+1));
    EXPECT_EQ(manager.getCurrentPresetName(), "");
    EXPECT_EQ(everythingUnderRoot(), juce::StringArray("Presets"));
    EXPECT_EQ(stateChanges, 0);
}

#if JUCE_LINUX || JUCE_MAC
// A link could lead out of the folder and a pipe would block the reader, so neither is a preset.
TEST_F(PresetLibraryTest, LinksAndPipesInTheFolderAreNotPresets)
{
    savePresetWithThreshold("Real", -2.0f);
    const auto outsidePreset = root.getChildFile("outside.tvpreset");
    // A valid preset with a threshold of its own, so only being reached through a link keeps it
    // out, and -30 would show if it were loaded.
    ASSERT_TRUE(outsidePreset.replaceWithText(presetText(-30.0f)));
    ASSERT_TRUE(outsidePreset.createSymbolicLink(folder.getChildFile("Link.tvpreset"), false));
    const auto pipe = folder.getChildFile("Pipe.tvpreset");
    // Nobody opens this pipe for writing, so a plain open for reading would hang the test; the
    // loader has to look at the kind of file before opening it.
    ASSERT_EQ(mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);

    EXPECT_EQ(manager.getPresetNames(), juce::StringArray("Real"));
    EXPECT_FALSE(manager.loadPresetFile(pipe)) << "returns at once rather than waiting for a writer";
    nameCurrentPreset("Real");
    // With Real as the only entry the step wraps onto itself: (0 + 1) % 1 = 0.
    ASSERT_TRUE(manager.stepPreset(+1));
    EXPECT_FLOAT_EQ(value(ParamId::threshold), -2.0f);
}
#endif

// Content that would exhaust the parser's stack, stall it or follow a path named inside the file.
TEST_F(PresetLibraryTest, HostileContentIsRefusedBeforeParsing)
{
    ASSERT_TRUE(folder.createDirectory());
    const auto secret = root.getChildFile("secret.txt");
    ASSERT_TRUE(secret.replaceWithText("-1"));
    struct Case
    {
        const char* fileName;
        juce::String content;
    };
    // In turn: 300000 nested open tags, an entity that refers to itself, a document type naming
    // another file, a carriage return and processing instruction before text, and too many tags.
    // The last case holds maximumTags PARAM elements, which the enclosing PARAMETERS takes past
    // the limit.
    const Case cases[] = {
        {"Deep.tvpreset", juce::String::repeatedString("<a>", 300000) + presetText(-9.0f)},
        {"Recursive.tvpreset", "<!DOCTYPE PARAMETERS [<!ENTITY loop \"&loop;\">]>"
                               "<PARAMETERS><PARAM id=\"threshold\" value=\"&loop;\"/></PARAMETERS>"},
        {"External.tvpreset", "<!DOCTYPE PARAMETERS SYSTEM \"" + secret.getFullPathName() +
                                  "\"><PARAMETERS><PARAM id=\"threshold\" value=\"&x;\"/></PARAMETERS>"},
        {"Stalling.tvpreset", "<PARAMETERS>\r<?pi?>text<PARAM id=\"threshold\" value=\"-9\"/></PARAMETERS>"},
        {"ManyTags.tvpreset", "<PARAMETERS>" +
                                  juce::String::repeatedString("<PARAM id=\"unknown\" value=\"1\"/>",
                                                               StateDocumentReader::maximumTags) +
                                  "</PARAMETERS>"},
    };
    userSets(ParamId::threshold, -4.0f);

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile(c.fileName);
        ASSERT_TRUE(file.replaceWithText(c.content, false, false, nullptr)) << c.fileName;
        EXPECT_FALSE(manager.loadPresetFile(file)) << c.fileName;
    }
    EXPECT_FLOAT_EQ(value(ParamId::threshold), -4.0f);
    EXPECT_EQ(stateChanges, 0);
}

TEST_F(PresetLibraryTest, MalformedUtf8IsRefused)
{
    ASSERT_TRUE(folder.createDirectory());
    // 0xbc alone decodes as '<' in the framework's lenient decoder; the bytes are not UTF-8.
    const auto text = presetText(-9.0f).toStdString();
    // Built as raw bytes, because writing a juce::String would encode it as valid UTF-8. 0xbc is
    // 10111100 in binary, a continuation byte, which is malformed without a lead byte before it.
    juce::MemoryBlock bytes(text.data(), text.size());
    bytes.append("\xbc\xbc", 2);
    const auto file = folder.getChildFile("Latin1.tvpreset");
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));

    EXPECT_FALSE(manager.loadPresetFile(file));
    const auto valid = folder.getChildFile("Valid.tvpreset");
    // The same text without the two extra bytes must load, which proves that they alone caused the
    // refusal.
    ASSERT_TRUE(valid.replaceWithData(text.data(), text.size()));
    EXPECT_TRUE(manager.loadPresetFile(valid));
}

// Needs no fixture: it compares paths only and saves nothing into the user's real folder.
TEST(PresetLibraryLocation, DefaultFolderIsInTheUsersApplicationData)
{
    const auto expected = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                              .getChildFile("Torvel Vivor Test")
                              .getChildFile("Presets");
    EXPECT_EQ(PresetLibrary::defaultFolder(), expected);
}
} // namespace

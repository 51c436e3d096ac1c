/*
 * Tests the reader that turns session blocks and text into XML but returns null for input that
 * breaks its limits or form. Helpers build the framework's wrapping, parse plain text and produce
 * documents with an exact tag count, so a limit can be tried right at its edge. The later tests go
 * through the whole processor: refused sessions must leave parameters alone, and the fuzzer's seed
 * files must each be applied.
 */
#include "state/StateDocumentReader.h"
#include "tests/PresetTestFixture.h"

#include <optional>

using namespace testing_support;

namespace
{
// The framework's own wrapping of a text, as hosts hand it back; a stored length other than the
// text's own can be given.
juce::MemoryBlock wrapped(const juce::String& xmlText, std::optional<int> storedLength = {})
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    // The block holds a marker, the stored length, the text and a zero byte. The stored length
    // counts the zero: a text of 13 bytes gives 14 and a block of 22 bytes.
    out.writeInt(0x21324356);
    out.writeInt(storedLength.value_or(static_cast<int>(xmlText.getNumBytesAsUTF8() + 1)));
    out << xmlText;
    out.writeByte(0);
    return block;
}

std::unique_ptr<juce::XmlElement> parse(const std::string& text)
{
    return StateDocumentReader::parseText(text.data(), text.size());
}

// A document of exactly `tags` tags: a root with empty children.
std::string documentWithTags(int tags)
{
    // The root's opening and closing tags count as two, so 5 tags are a root with three children;
    // tags must be at least 2.
    return "<R>" + juce::String::repeatedString("<C/>", tags - 2).toStdString() + "</R>";
}

TEST(StateDocumentReader, ReadsWhatTheFrameworkWraps)
{
    VorlexAudioProcessor processor;
    setParameter(processor, ParamId::threshold, -21.0f);
    juce::MemoryBlock block;
    processor.getStateInformation(block);

    const auto xml =
        StateDocumentReader::parseBinaryWrapped(block.getData(), static_cast<int>(block.getSize()));
    ASSERT_NE(xml, nullptr);
    const auto framework =
        juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    ASSERT_NE(framework, nullptr);
    // The false means that attribute order is not ignored, so the two trees must agree in that as
    // well.
    EXPECT_TRUE(xml->isEquivalentTo(framework.get(), false));
    EXPECT_DOUBLE_EQ(xml->getChildByAttribute("id", ParamId::threshold)->getDoubleAttribute("value"), -21.0);
}

TEST(StateDocumentReader, RefusesBlocksThatAreNotAWrapping)
{
    const auto good = wrapped("<PARAMETERS/>");
    // Proves that the unchanged block is accepted, so each refusal below is due to the one thing
    // that was altered.
    ASSERT_NE(StateDocumentReader::parseBinaryWrapped(good.getData(), static_cast<int>(good.getSize())),
              nullptr);

    auto badMagic = good;
    static_cast<char*>(badMagic.getData())[0] ^= 1;
    const auto negativeLength = wrapped("<PARAMETERS/>", -2);
    const auto zeroLength = wrapped("<PARAMETERS/>", 0);
    // Marker and stored length only: the length promises 14 bytes but none follow.
    const juce::MemoryBlock headerOnly(good.getData(), 8);

    const std::pair<const char*, const juce::MemoryBlock*> cases[] = {
        {"bad magic", &badMagic},
        {"negative length", &negativeLength},
        {"zero length", &zeroLength},
        {"header only", &headerOnly},
    };
    for (const auto& [name, block] : cases)
        EXPECT_EQ(
            StateDocumentReader::parseBinaryWrapped(block->getData(), static_cast<int>(block->getSize())),
            nullptr)
            << name;
    EXPECT_EQ(StateDocumentReader::parseBinaryWrapped(nullptr, 100), nullptr);
}

// The text is the stored length or the rest of the block, whichever is shorter.
TEST(StateDocumentReader, ReadsNoFurtherThanTheStoredLengthOrTheBlock)
{
    auto trailingJunk = wrapped("<PARAMETERS resVer=\"6\"/>");
    // Either piece would be refused inside the text: a byte that is not valid UTF-8 and a document
    // type. A good result therefore shows that reading stopped at the stored length.
    trailingJunk.append("\xbc<!DOCTYPE", 10);
    const auto longerThanTheBlock = wrapped("<PARAMETERS resVer=\"6\"/>", 100000);

    for (const juce::MemoryBlock* block :
         std::initializer_list<const juce::MemoryBlock*>{&trailingJunk, &longerThanTheBlock})
    {
        const auto xml =
            StateDocumentReader::parseBinaryWrapped(block->getData(), static_cast<int>(block->getSize()));
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(xml->getIntAttribute("resVer"), 6);
    }
}

TEST(StateDocumentReader, TagLimitAdmitsExactlyTheMaximum)
{
    EXPECT_NE(parse(documentWithTags(StateDocumentReader::maximumTags)), nullptr);
    EXPECT_EQ(parse(documentWithTags(StateDocumentReader::maximumTags + 1)), nullptr);
}

TEST(StateDocumentReader, RefusesTextThatCouldExhaustOrMisleadTheParser)
{
    // Besides malformed text, these cover deep nesting, an entity that refers to itself, an
    // external document type, processing instructions inside the root, an unfinished declaration,
    // a text over the size limit and an empty one.
    const std::string refused[] = {
        juce::String::repeatedString("<a>", 300000).toStdString(),
        "<!DOCTYPE R [<!ENTITY e \"&e;\">]><R v=\"&e;\"/>",
        "<?xml version=\"1.0\"?><!DOCTYPE R SYSTEM \"/etc/passwd\"><R/>",
        "<R>\r<?pi?>text</R>",
        "<?xml version=\"1.0\"?><R><?pi?>text</R>",
        "<?xml version=\"1.0\"",
        "<R v=\"\xc0\"/>",
        // Overlong forms (of 'm' and '/'), a surrogate, a code point past U+10FFFF, a cut sequence.
        "<R v=\"\xc1\xad\"/>",
        "<R v=\"\xe0\x80\xaf\"/>",
        "<R v=\"\xf0\x80\x80\xaf\"/>",
        "<R v=\"\xed\xa0\x80\"/>",
        "<R v=\"\xf4\x90\x80\x80\"/>",
        "<R v=\"\xe2\x82\"/>",
        "<R/>\xbc\xbc\xbc",
        std::string(StateDocumentReader::maximumTextBytes + 1, ' ') + "<R/>",
        "",
    };
    for (const auto& text : refused)
        EXPECT_EQ(parse(text), nullptr) << text.substr(0, 60);
}

TEST(StateDocumentReader, CharactersOfEveryLengthAreAccepted)
{
    // e acute, the euro sign, a musical symbol and the last code point: two to four bytes each.
    const auto xml = parse("<R v=\"\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e \xf4\x8f\xbf\xbf\"/>");
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("v"), juce::String(juce::CharPointer_UTF8(
                                                "\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e \xf4\x8f\xbf\xbf")));
}

TEST(StateDocumentReader, ALeadingDeclarationIsAccepted)
{
    // White space before the declaration is let through too, though strict XML wants the
    // declaration at the very start.
    const auto xml = parse("\r\n <?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<R a=\"1\"><C/></R>");
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getIntAttribute("a"), 1);
}

TEST(StateDocumentReader, TextUpToTheSizeLimitParses)
{
    // The root element takes 4 bytes, so with the spaces the text is exactly maximumTextBytes
    // long.
    const auto text = "<R/>" + std::string(StateDocumentReader::maximumTextBytes - 4, ' ');
    const auto xml = parse(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "R");
}

using HostileSessionTest = PresetFixture;

TEST_F(HostileSessionTest, HostileSessionBlocksChangeNothingButStillClearUndo)
{
    // The last text is well formed but has two tags more than maximumTags, and its -9 is a value
    // that no edit below uses, so applying it would show.
    const juce::String texts[] = {
        juce::String::repeatedString("<a>", 300000),
        "<!DOCTYPE PARAMETERS [<!ENTITY loop \"&loop;\">]>"
        "<PARAMETERS><PARAM id=\"threshold\" value=\"&loop;\"/></PARAMETERS>",
        "<PARAMETERS>" +
            juce::String::repeatedString("<PARAM id=\"threshold\" value=\"-9\"/>",
                                         StateDocumentReader::maximumTags) +
            "</PARAMETERS>",
    };
    float edited = -4.0f;
    for (const auto& text : texts)
    {
        // A new value each time (-5, -6, -7) gives every round a fresh edit to undo, as the round
        // before has cleared the history.
        edited -= 1.0f;
        userSets(ParamId::threshold, edited);
        ASSERT_TRUE(processor.undoManager().canUndo());
        const auto block = wrapped(text);

        processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));

        EXPECT_FLOAT_EQ(value(ParamId::threshold), edited) << text.substring(0, 60);
        EXPECT_FALSE(processor.undoManager().canUndo());
    }
    EXPECT_EQ(stateChanges, 0);
}
} // namespace

// The fuzzer starts from these seeds; they are worth little unless they are states the plug-in takes.
TEST(FuzzSeedCorpus, EverySeedIsAStateThePlugInApplies)
{
    const auto corpus = juce::File(TVT_TESTS_SOURCE_DIR).getChildFile("fuzz").getChildFile("corpus");
    const auto seeds = corpus.findChildFiles(juce::File::findFiles, false);
    // Without this, a missing folder or a wrong path would give an empty loop and a test that
    // passes without checking a thing.
    ASSERT_GE(seeds.size(), 3) << corpus.getFullPathName();

    for (const auto& seed : seeds)
    {
        VorlexAudioProcessor processor;
        // setStateInformation returns nothing, so the name set here is the sign: if it is still
        // there afterwards, the state was refused.
        testing_support::nameCurrentPreset(processor, "Before");
        if (seed.hasFileExtension("bin"))
        {
            juce::MemoryBlock block;
            ASSERT_TRUE(seed.loadFileAsData(block));
            processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        }
        else
        {
            ASSERT_TRUE(processor.presetManager().loadPresetFile(seed)) << seed.getFileName();
        }
        // Only an applied state renames the current preset (to its inner name or its file name).
        EXPECT_NE(processor.presetManager().getCurrentPresetName(), "Before") << seed.getFileName();
    }
}

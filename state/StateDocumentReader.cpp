#include "state/StateDocumentReader.h"

namespace
{
// The framework's binary XML wrapping: this magic number, the text's byte count, then the text.
constexpr juce::uint32 binaryXmlMagic = 0x21324356;
constexpr int binaryXmlHeaderBytes = 8;

bool containsAtMostMaximumTags(const juce::String& text)
{
    int tags = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        if (p.getAndAdvance() == '<' && ++tags > StateDocumentReader::maximumTags)
            return false;
    return true;
}

// The parser loops for ever on a processing instruction followed by text inside an element; a state
// document has none but its leading XML declaration.
bool hasNoProcessingInstructionAfterTheDeclaration(const juce::String& text)
{
    const auto body = text.trimStart();
    const int declarationEnd = body.startsWith("<?") ? body.indexOf("?>") : -1;
    return !body.substring(declarationEnd >= 0 ? declarationEnd + 2 : 0).contains("<?");
}

bool isScreenedText(const juce::String& text)
{
    return !text.containsIgnoreCase("<!DOCTYPE") && hasNoProcessingInstructionAfterTheDeclaration(text) &&
           containsAtMostMaximumTags(text);
}
} // namespace

namespace StateDocumentReader
{
std::unique_ptr<juce::XmlElement> parseText(const void* data, std::size_t sizeInBytes)
{
    if (data == nullptr || sizeInBytes == 0 || sizeInBytes > maximumTextBytes)
        return nullptr;

    const auto* bytes = static_cast<const char*>(data);
    const auto byteCount = static_cast<int>(sizeInBytes);
    // Malformed sequences decode differently depending on how the parser steps through them, so
    // only well-formed text is screened and parsed.
    if (!juce::CharPointer_UTF8::isValidString(bytes, byteCount))
        return nullptr;

    const auto text = juce::String::fromUTF8(bytes, byteCount);
    if (!isScreenedText(text))
        return nullptr;
    return juce::parseXML(text);
}

std::unique_ptr<juce::XmlElement> parseBinaryWrapped(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= binaryXmlHeaderBytes ||
        juce::ByteOrder::littleEndianInt(data) != binaryXmlMagic)
        return nullptr;

    const auto storedLength =
        static_cast<int>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    if (storedLength <= 0)
        return nullptr;

    const auto textBytes = juce::jmin(sizeInBytes - binaryXmlHeaderBytes, storedLength);
    return parseText(juce::addBytesToPointer(data, binaryXmlHeaderBytes),
                     static_cast<std::size_t>(textBytes));
}
} // namespace StateDocumentReader

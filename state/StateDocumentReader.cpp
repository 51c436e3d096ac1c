#include "state/StateDocumentReader.h"

namespace
{
// The framework's binary XML wrapping: this magic number, the text's byte count, then the text.
constexpr juce::uint32 binaryXmlMagic = 0x21324356;
constexpr int binaryXmlHeaderBytes = 8;

// Whether the bytes are well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
// The framework's own check lets overlong forms through, and its strings then copy them past the end
// of the buffers sized for the characters they decode to.
bool isWellFormedUtf8(const unsigned char* bytes, int count)
{
    for (int i = 0; i < count;)
    {
        const unsigned char lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        // The continuation bytes that follow the lead, and the range its first one must fall in.
        int continuations = 0;
        unsigned char low = 0x80, high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            continuations = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            continuations = 2;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            continuations = 3;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;
        if (count - i <= continuations || bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (int k = 2; k <= continuations; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;
        i += continuations + 1;
    }
    return true;
}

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
    if (!isWellFormedUtf8(reinterpret_cast<const unsigned char*>(bytes), byteCount))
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

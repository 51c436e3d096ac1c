#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// Reads state documents from bytes that come from outside the plug-in: a host's session block or a
// preset file. Anything a state document never contains but that could exhaust the recursive XML
// parser, stall it or make it follow a path is refused before parsing: text above 1 MiB, bytes that
// are not UTF-8, a DTD (its entities can expand without end or name files), a processing
// instruction other than the leading XML declaration, and far more tags than a state document has
// (each one is a level of recursion for the parser).
namespace StateDocumentReader
{
inline constexpr std::size_t maximumTextBytes = std::size_t{1} << 20;

// A state document has one tag per parameter; this leaves ample room while keeping the parser's
// recursion shallow on any thread's stack.
inline constexpr int maximumTags = 512;

// The root element of an XML text given as UTF-8 bytes, or nullptr when the text is refused or
// does not parse.
std::unique_ptr<juce::XmlElement> parseText(const void* data, std::size_t sizeInBytes);

// The root element inside the framework's binary XML wrapping (as `copyXmlToBinary` writes it), or
// nullptr when the block is not such a wrapping or its text is refused or does not parse.
std::unique_ptr<juce::XmlElement> parseBinaryWrapped(const void* data, int sizeInBytes);
} // namespace StateDocumentReader

// The framework's XML parser as every reader calls it: on text, and on a
// file's bytes (which it parses in place). It ends on any input and stays
// inside the bytes; what it returns writes out and parses again.

#include "fuzz/ReaderFuzzEntry.h"

#include <juce_core/juce_core.h>

namespace
{
/** The bytes as the file source hands them to the parser. */
struct BytesSource : juce::InputSource
{
    BytesSource (const uint8_t* d, size_t n) : data (d), size (n) {}
    juce::InputStream* createInputStream() override { return new juce::MemoryInputStream (data, size, false); }
    juce::InputStream* createInputStreamFor (const juce::String&) override { return nullptr; }
    juce::int64 hashCode() const override { return static_cast<juce::int64> (size); }
    const uint8_t* data;
    size_t size;
};
} // namespace

namespace KORVANE_TAVIK_LOWBREL::fuzzing
{
QMX_READER_FUZZ_ENTRY (fuzzXml)
{
    if (size > (1u << 20))
        return 0;
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (size));
    if (auto root = juce::parseXML (text))
        require (juce::parseXML (root->toString()) != nullptr);

    juce::XmlDocument document { juce::String() };
    document.setInputSource (new BytesSource (data, size));
    if (auto root = document.getDocumentElement())
        require (juce::parseXML (root->toString()) != nullptr);
    return 0;
}
} // namespace KORVANE_TAVIK_LOWBREL::fuzzing

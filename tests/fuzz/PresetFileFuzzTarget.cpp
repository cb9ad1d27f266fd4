// The preset file container (header, stored or deflated payload) on any
// bytes: refused or read within its limits, never past the bytes.

#include "fuzz/ReaderFuzzEntry.h"

#include "data/preset/KorvanePreset.h"

namespace KORVANE_TAVIK_LOWBREL::fuzzing
{
QMX_READER_FUZZ_ENTRY (fuzzPresetFile)
{
    for (const bool wantHeader : { true, false })
    {
        juce::MemoryInputStream in (data, size, false);
        KorvanePreset::Container container;
        if (KorvanePreset::readContainer (in, container, wantHeader).failed())
            continue;
        require (static_cast<uint64_t> (container.payload.getSize()) <= KorvanePreset::getMaxPayloadBytes());
        if (container.header != nullptr)
            container.header->getStringAttribute ("name");
    }
    return 0;
}
} // namespace KORVANE_TAVIK_LOWBREL::fuzzing

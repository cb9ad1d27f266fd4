#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** MIDI learn and the MIDI mapping of the processor. Holds the stored
    mapping document until learn and mapping arrive; saving writes back what
    was read, so a mapping is never lost by a load and save. Message thread. */
class KorvaneMidiManager
{
public:
    static constexpr const char* kRootTag = "KorvaneMidiMapping";

    KorvaneMidiManager();
    virtual ~KorvaneMidiManager();

    /** False when the file cannot be read or is not a mapping. */
    bool loadMapping (const juce::File& file);

    /** Writes the mapping. A file that exists but could not be read is left
        alone, so a damaged or newer file is not replaced by an empty one. */
    bool saveMapping (const juce::File& file);

private:
    std::unique_ptr<juce::XmlElement> mMapping;
    bool mUnreadableFileSeen = false;
};

} // namespace KORVANE_TAVIK_LOWBREL

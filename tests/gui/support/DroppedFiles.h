#pragma once

// Files a test drops on a view: a one-note MIDI file and a file named as a
// REX loop that is not one.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace test_support
{
/** A MIDI file in `folder` with one note on channel 10; invalid if not written. */
inline juce::File writeOneNoteMidiFile (const juce::File& folder, const juce::String& name)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (10, 36), 60.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    const auto file = folder.getChildFile (name);
    juce::FileOutputStream out (file);
    return out.openedOk() && midi.writeTo (out) ? file : juce::File();
}
} // namespace test_support

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** A copy of a message received from a MIDI input, with the tests the
    controller connection applies to it. A message without a command byte
    (fewer than 8 data bytes) passes none of the command tests. */
class QMXHWMidiMessage : public juce::MidiMessage
{
public:
    explicit QMXHWMidiMessage (const juce::MidiMessage& received) : juce::MidiMessage (received) {}
    virtual ~QMXHWMidiMessage() = default;

    /** System-exclusive from the controller: the maker's id and product code. */
    bool isControllerMessage() const noexcept;

    static bool isIdentityReplyInstrumentMode (const juce::MidiMessage& message) noexcept;
    static bool isIdentityReplyUpdateMode (const juce::MidiMessage& message) noexcept;
    static bool isIdentityReplyMidiControllerMode (const juce::MidiMessage& message) noexcept;

    static bool hasCommand (const juce::MidiMessage& message, int code) noexcept;
    static bool isUpdateAck (const juce::MidiMessage& message) noexcept;
    static bool isTemplateAck (const juce::MidiMessage& message) noexcept;
    static bool isBlockedNotice (const juce::MidiMessage& message) noexcept;
    static bool isNotice13 (const juce::MidiMessage& message) noexcept;
    static bool isNotice18To23 (const juce::MidiMessage& message) noexcept;

    /** The identity reply's mode (02, 03, 04), 0 when it is none. */
    static uint8_t identityMode (const juce::MidiMessage& message) noexcept;
    /** The firmware version word of an identity reply. */
    static uint32_t identityVersion (const juce::MidiMessage& message) noexcept;
};

} // namespace KORVANE_TAVIK_LOWBREL

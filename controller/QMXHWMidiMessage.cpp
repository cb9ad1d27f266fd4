/*
 * Classifies received MIDI messages by their system-exclusive content: identity replies by mode
 * and version, other controller messages by command code. Each test takes the data through
 * sysexDataOf and leaves the parsing to shared functions, and the named command tests all end in
 * hasCommand.
 */
#include "controller/QMXHWMidiMessage.h"

#include "controller/ControllerSysex.h"

namespace KORVANE_TAVIK_LOWBREL
{

using ControllerProtocol::ReceivedCommand;

namespace
{
// A view into the message's own bytes, valid only while that message lives. JUCE leaves out the
// leading F0 and the closing F7, so index 0 is the first byte of the maker's id.
struct SysexData
{
    const uint8_t* data = nullptr;
    int size = 0;
};

SysexData sysexDataOf (const juce::MidiMessage& message) noexcept
{
    // Any other message yields a null pointer and size 0, which the parsing functions are then
    // given.
    if (! message.isSysEx())
        return {};
    return { message.getSysExData(), message.getSysExDataSize() };
}

bool has (const juce::MidiMessage& message, ControllerProtocol::ReceivedCommand command) noexcept
{
    return QMXHWMidiMessage::hasCommand (message, static_cast<int> (command));
}
} // namespace

bool QMXHWMidiMessage::isControllerMessage() const noexcept
{
    const auto s = sysexDataOf (*this);
    return isControllerSysexData (s.data, s.size);
}

uint8_t QMXHWMidiMessage::identityMode (const juce::MidiMessage& message) noexcept
{
    const auto s = sysexDataOf (message);
    return identityReplyMode (s.data, s.size);
}

uint32_t QMXHWMidiMessage::identityVersion (const juce::MidiMessage& message) noexcept
{
    const auto s = sysexDataOf (message);
    return identityVersionWord (s.data, s.size);
}

bool QMXHWMidiMessage::isIdentityReplyInstrumentMode (const juce::MidiMessage& message) noexcept
{
    return identityMode (message) == ControllerProtocol::kModeInstrument;
}

bool QMXHWMidiMessage::isIdentityReplyUpdateMode (const juce::MidiMessage& message) noexcept
{
    return identityMode (message) == ControllerProtocol::kModeFirmwareUpdate;
}

bool QMXHWMidiMessage::isIdentityReplyMidiControllerMode (const juce::MidiMessage& message) noexcept
{
    return identityMode (message) == ControllerProtocol::kModeMidiController;
}

bool QMXHWMidiMessage::hasCommand (const juce::MidiMessage& message, int code) noexcept
{
    const auto s = sysexDataOf (message);
    const int command = controllerCommandOf (s.data, s.size);
    // A negative command means there is none; without the first test, a code of -1 would match
    // such a message.
    return command >= 0 && command == code;
}

bool QMXHWMidiMessage::isUpdateAck (const juce::MidiMessage& message) noexcept
{
    return has (message, ReceivedCommand::updateAck);
}

bool QMXHWMidiMessage::isTemplateAck (const juce::MidiMessage& message) noexcept
{
    return has (message, ReceivedCommand::templateAck);
}

bool QMXHWMidiMessage::isBlockedNotice (const juce::MidiMessage& message) noexcept
{
    return has (message, ReceivedCommand::blocked);
}

bool QMXHWMidiMessage::isNotice13 (const juce::MidiMessage& message) noexcept
{
    return has (message, ReceivedCommand::notice13);
}

bool QMXHWMidiMessage::isNotice18To23 (const juce::MidiMessage& message) noexcept
{
    // Four separate codes, not a range: 21 and 22 are not tested, whatever the name suggests.
    return has (message, ReceivedCommand::notice18) || has (message, ReceivedCommand::notice19) || has (message, ReceivedCommand::notice20)
        || has (message, ReceivedCommand::notice23);
}

} // namespace KORVANE_TAVIK_LOWBREL

#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** Receives whole MIDI messages from an opened input, on the thread that
    delivers that input's MIDI (never the audio thread). */
class MidiPortReceiver
{
public:
    virtual ~MidiPortReceiver() = default;
    virtual void midiBytesReceived (const uint8_t* data, int size) = 0;
};

/** An opened MIDI output; destroying it closes it. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    /** Sends one whole message (a channel message or F0 .. F7) at once;
        false when it is not a well-formed message. */
    virtual bool send (const uint8_t* data, int size) = 0;
};

/** An opened, started MIDI input; destroying it stops delivery before it returns. */
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
};

/** The machine's MIDI ports, by name: the system's devices, or a stand-in. */
class MidiPorts
{
public:
    virtual ~MidiPorts() = default;

    virtual juce::StringArray outputNames() = 0;
    virtual juce::StringArray inputNames() = 0;
    /** The first output or input of that exact name; null when there is
        none or it cannot be opened. */
    virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& name) = 0;
    virtual std::unique_ptr<MidiInputPort> openInput (const juce::String& name, MidiPortReceiver& receiver) = 0;

    /** A new port that others see as an input of that name (what a device
        sends); null where the system offers no virtual ports. */
    virtual std::unique_ptr<MidiOutputPort> createVirtualSource (const juce::String& name) = 0;
    /** A new port that others see as an output of that name, delivering
        what they send to `receiver`; null where the system offers none. */
    virtual std::unique_ptr<MidiInputPort> createVirtualSink (const juce::String& name, MidiPortReceiver& receiver) = 0;
};

/** The framework's MIDI devices (ALSA sequencer ports on this system). */
std::unique_ptr<MidiPorts> createSystemMidiPorts();

/** True when `data` holds exactly one whole MIDI message: a channel or
    system message of its full length, or F0 .. F7 with data bytes only between. */
bool isWholeMidiMessage (const uint8_t* data, int size) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL

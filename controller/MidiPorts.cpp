/*
 * Backs the MIDI port interfaces with JUCE's devices. The factory returns an object that lists
 * devices, opens them by name or creates virtual ones, and wraps each in an output or input port
 * that owns it. Outgoing bytes must form exactly one complete message before they reach the
 * device, while incoming messages go to the receiver as raw bytes from inside JUCE's MIDI
 * callback. A device that cannot be opened or created yields a null port.
 */
#include "controller/MidiPorts.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
class SystemOutputPort : public MidiOutputPort
{
public:
    explicit SystemOutputPort (std::unique_ptr<juce::MidiOutput> output) : mOutput (std::move (output)) {}

    bool send (const uint8_t* data, int size) override
    {
        if (! isWholeMidiMessage (data, size))
            return false;
        mOutput->sendMessageNow (juce::MidiMessage (data, size));
        return true;
    }

private:
    std::unique_ptr<juce::MidiOutput> mOutput;
};

/** Passes each message on as bytes; the framework deletes the device
    under its delivery lock, so nothing arrives after destruction. */
class SystemInputPort : public MidiInputPort, private juce::MidiInputCallback
{
public:
    // Keeps only a reference, so the receiver must outlive the port.
    explicit SystemInputPort (MidiPortReceiver& receiver) : mReceiver (receiver) {}
    ~SystemInputPort() override
    {
        // Null when attach() got no device and the port is being dropped unused.
        if (mInput != nullptr)
            mInput->stop();
        mInput.reset();
    }

    bool attach (std::unique_ptr<juce::MidiInput> input)
    {
        if (input == nullptr)
            return false;
        mInput = std::move (input);
        // Started only once mInput holds the device, so the destructor can always stop it.
        mInput->start();
        return true;
    }

    // The callback base is private, so code outside the class reaches it through here.
    juce::MidiInputCallback& callback() noexcept { return *this; }

private:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        // Runs on the thread JUCE delivers MIDI on. The bytes belong to the message, so a receiver
        // must copy what it keeps beyond the call.
        mReceiver.midiBytesReceived (message.getRawData(), message.getRawDataSize());
    }

    MidiPortReceiver& mReceiver;
    std::unique_ptr<juce::MidiInput> mInput;
};

template <typename DeviceList>
juce::StringArray namesOf (const DeviceList& devices)
{
    juce::StringArray names;
    for (const auto& info : devices)
        names.add (info.name);
    return names;
}

class SystemMidiPorts : public MidiPorts
{
public:
    juce::StringArray outputNames() override { return namesOf (juce::MidiOutput::getAvailableDevices()); }
    juce::StringArray inputNames() override { return namesOf (juce::MidiInput::getAvailableDevices()); }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& name) override
    {
        // Names need not be unique: if the first match fails to open, the search goes on to the
        // next.
        for (const auto& info : juce::MidiOutput::getAvailableDevices())
            if (info.name == name)
                if (auto output = juce::MidiOutput::openDevice (info.identifier))
                    return std::make_unique<SystemOutputPort> (std::move (output));
        return nullptr;
    }

    std::unique_ptr<MidiInputPort> openInput (const juce::String& name, MidiPortReceiver& receiver) override
    {
        for (const auto& info : juce::MidiInput::getAvailableDevices())
        {
            if (info.name != name)
                continue;
            // JUCE wants the callback when it opens the device, so the port has to exist first; a
            // failed attempt discards it.
            auto port = std::make_unique<SystemInputPort> (receiver);
            if (port->attach (juce::MidiInput::openDevice (info.identifier, &port->callback())))
                return port;
        }
        return nullptr;
    }

    std::unique_ptr<MidiOutputPort> createVirtualSource (const juce::String& name) override
    {
        if (auto output = juce::MidiOutput::createNewDevice (name))
            return std::make_unique<SystemOutputPort> (std::move (output));
        return nullptr;
    }

    std::unique_ptr<MidiInputPort> createVirtualSink (const juce::String& name, MidiPortReceiver& receiver) override
    {
        auto port = std::make_unique<SystemInputPort> (receiver);
        if (port->attach (juce::MidiInput::createNewDevice (name, &port->callback())))
            return port;
        return nullptr;
    }
};

/** Bytes a status byte's message holds, status included; 0 for sysex and
    for status bytes that start no message. */
int channelOrSystemLength (uint8_t status) noexcept
{
    if (status < 0x80)
        return 0;
    // The mask joins 0xC0 to 0xDF, which carry one data byte: 0xC5 gives 2, 0x93 gives 3.
    if (status < 0xF0)
        return (status & 0xE0) == 0xC0 ? 2 : 3;
    switch (status)
    {
        case 0xF1:
        case 0xF3: return 2;
        case 0xF2: return 3;
        case 0xF6:
        case 0xF8:
        case 0xF9:
        case 0xFA:
        case 0xFB:
        case 0xFC:
        case 0xFD:
        case 0xFE:
        case 0xFF: return 1;
        default: return 0;
    }
}
} // namespace

std::unique_ptr<MidiPorts> createSystemMidiPorts()
{
    return std::make_unique<SystemMidiPorts>();
}

bool isWholeMidiMessage (const uint8_t* data, int size) noexcept
{
    if (data == nullptr || size <= 0)
        return false;
    // Sysex has no fixed length, so its own size passes here and the closing 0xF7 is checked next.
    // A leading data byte gives 0, so running status is refused.
    const int expected = data[0] == 0xF0 ? size : channelOrSystemLength (data[0]);
    if (expected == 0 || size != expected)
        return false;
    if (data[0] == 0xF0 && (size < 2 || data[size - 1] != 0xF7))
        return false;
    // Leaves the closing 0xF7 out of the data check: F0 7E 01 F7 tests only 7E and 01, while 90 3C
    // 80 fails on its last byte.
    const int lastData = data[0] == 0xF0 ? size - 1 : size;
    for (int i = 1; i < lastData; ++i)
        if (data[i] >= 0x80)
            return false;
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL

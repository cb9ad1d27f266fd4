#pragma once

// The shared MIDI inputs over MidiPorts (the in-process ports of the tests),
// so the controller's connection runs on the registry the plug-in uses.

#include "controller/MidiPorts.h"
#include "controller/QMXMidiInputs.h"

namespace KORVANE_TAVIK_LOWBREL
{

class PortsInputBackend : public MidiInputBackend
{
public:
    explicit PortsInputBackend (MidiPorts& ports) : mPorts (ports) {}

    juce::StringArray deviceNames() override { return mPorts.inputNames(); }

    std::unique_ptr<Device> open (const juce::String& name, juce::MidiInputCallback& callback) override
    {
        auto* registry = dynamic_cast<QMXMidiInputs*> (&callback);
        if (registry == nullptr)
            return nullptr;
        auto device = std::make_unique<PortDevice> (*registry);
        device->port = mPorts.openInput (name, *device);
        if (device->port == nullptr)
            return nullptr;
        return device;
    }

    const void* sourceOf (const Device& device) const noexcept override { return &device; }

private:
    struct PortDevice : public Device, public MidiPortReceiver
    {
        explicit PortDevice (QMXMidiInputs& r) : registry (r) {}
        // The port goes first: no delivery runs once it is gone.
        ~PortDevice() override { port.reset(); }

        void midiBytesReceived (const uint8_t* data, int size) override
        {
            registry.deliver (static_cast<const Device*> (this), juce::MidiMessage (data, size));
        }

        QMXMidiInputs& registry;
        std::unique_ptr<MidiInputPort> port;
    };

    MidiPorts& mPorts;
};

} // namespace KORVANE_TAVIK_LOWBREL

#pragma once

// MIDI ports inside the process: what is sent to an output reaches the sink
// that created it, what a virtual source sends reaches every opener of that
// input, synchronously on the sending thread. It outlives every port it makes.

#include "controller/MidiPorts.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class FakeMidiPorts : public MidiPorts
{
public:
    FakeMidiPorts();
    ~FakeMidiPorts() override;

    juce::StringArray outputNames() override;
    juce::StringArray inputNames() override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& name) override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& name, MidiPortReceiver& receiver) override;
    std::unique_ptr<MidiOutputPort> createVirtualSource (const juce::String& name) override;
    std::unique_ptr<MidiInputPort> createVirtualSink (const juce::String& name, MidiPortReceiver& receiver) override;

    /** One end of a wire: its receivers, under its own lock so a receiver
        may send on another wire while it is called. */
    struct Wire
    {
        std::mutex lock;
        std::vector<MidiPortReceiver*> receivers;
    };

private:
    std::mutex mLock;
    std::map<juce::String, std::shared_ptr<Wire>> mOutputs; // made by sinks
    std::map<juce::String, std::shared_ptr<Wire>> mInputs;  // made by sources
};

} // namespace KORVANE_TAVIK_LOWBREL

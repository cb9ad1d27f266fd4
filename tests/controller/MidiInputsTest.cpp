// The shared MIDI inputs over a stand-in for the system's devices (this
// machine's ALSA sequencer may be absent), and the clock follower on them.

#include "controller/QMXMidiInputs.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
/** Devices by name; counts opens and closes. */
struct FakeSystem
{
    juce::StringArray names { "Port A", "Port B" };
    juce::StringArray unopenable { "Port B" };
    int opens = 0;
    int closes = 0;
};

class FakeBackend : public MidiInputBackend
{
public:
    class FakeDevice : public Device
    {
    public:
        explicit FakeDevice (FakeSystem& system) : mSystem (system) { ++mSystem.opens; }
        ~FakeDevice() override { ++mSystem.closes; }

    private:
        FakeSystem& mSystem;
    };

    explicit FakeBackend (FakeSystem& system) : mSystem (system) {}

    juce::StringArray deviceNames() override { return mSystem.names; }
    std::unique_ptr<Device> open (const juce::String& name, juce::MidiInputCallback&) override
    {
        if (! mSystem.names.contains (name) || mSystem.unopenable.contains (name))
            return nullptr;
        auto device = std::make_unique<FakeDevice> (mSystem);
        opened[name] = device.get();
        return device;
    }
    const void* sourceOf (const Device& device) const noexcept override { return &device; }

    std::map<juce::String, const Device*> opened;

private:
    FakeSystem& mSystem;
};

class Listener : public QMXMidiInputListener
{
public:
    std::vector<std::pair<int, uint8_t>> received;
    void midiMessageReceived (int id, const uint8_t* data, int size, double) override
    {
        if (size > 0)
            received.emplace_back (id, data[0]);
    }
    void partialSysexReceived (int, const uint8_t*) override {}
};

class MidiInputs : public testing::Test
{
protected:
    MidiInputs()
    {
        auto fake = std::make_unique<FakeBackend> (system);
        backend = fake.get();
        inputs = std::make_unique<QMXMidiInputs> (std::move (fake));
    }

    void sendFrom (const juce::String& name, uint8_t status)
    {
        inputs->deliver (backend->opened.at (name), juce::MidiMessage (status, 1.0));
    }

    FakeSystem system;
    FakeBackend* backend = nullptr;
    std::unique_ptr<QMXMidiInputs> inputs;
    Listener a, b;
};

TEST_F (MidiInputs, TwoListenersShareOneOpenDeviceUntilTheLastLeaves)
{
    const int idA = inputs->addListener (&a, "Port A");
    const int idB = inputs->addListener (&b, "Port A");
    EXPECT_EQ (idA, 2); // the first device opened gets id 2
    EXPECT_EQ (idA, idB);
    EXPECT_EQ (system.opens, 1);
    EXPECT_EQ (inputs->addListener (&a, "Port A"), idA); // no second registration

    sendFrom ("Port A", 0xF8);
    ASSERT_EQ (a.received.size(), 1u);
    ASSERT_EQ (b.received.size(), 1u);
    EXPECT_EQ (a.received[0], (std::pair<int, uint8_t> (idA, 0xF8)));

    inputs->removeListener (&a, idA);
    EXPECT_EQ (system.closes, 0);
    EXPECT_TRUE (inputs->isInputOpen ("Port A"));
    sendFrom ("Port A", 0xFA);
    EXPECT_EQ (a.received.size(), 1u);
    EXPECT_EQ (b.received.size(), 2u);

    inputs->removeListener (&b, idB);
    EXPECT_EQ (system.closes, 1);
    EXPECT_FALSE (inputs->isInputOpen ("Port A"));

    // Opened again, the device has a new id.
    EXPECT_EQ (inputs->addListener (&a, "Port A"), 3);
}

TEST_F (MidiInputs, MissingUnopenableAndPrivateDevicesOpenNothing)
{
    EXPECT_EQ (inputs->addListener (&a, "Nowhere"), -1);
    EXPECT_EQ (inputs->addListener (&a, "Port B"), -1);
    EXPECT_EQ (inputs->addListener (&a, "port a"), -1); // names match exactly
    EXPECT_EQ (inputs->addListener (&a, QMXMidiInputs::kControllerPrivatePort), 0);
    inputs->removeListener (&a, 0);
    EXPECT_EQ (system.opens, 0);
    EXPECT_TRUE (inputs->deviceExists ("Port B"));
    EXPECT_FALSE (inputs->deviceExists ("Nowhere"));
}

TEST_F (MidiInputs, AVanishedDeviceIsNoLongerOpenAndClosesCleanly)
{
    const int id = inputs->addListener (&a, "Port A");
    system.names.removeString ("Port A");
    EXPECT_FALSE (inputs->isInputOpen ("Port A"));
    inputs->removeListener (&a, id);
    EXPECT_EQ (system.closes, 1);
}

TEST_F (MidiInputs, TheClockFollowerHearsItsDeviceThroughTheRegistry)
{
    QMXMidiClockManager clock (nullptr, inputs.get());
    ASSERT_TRUE (clock.selectClockInput ("Port A"));
    EXPECT_TRUE (clock.isClockInput ("Port A"));
    const int other = inputs->addListener (&a, "Port A");
    EXPECT_EQ (other, clock.inputId());

    sendFrom ("Port A", 0xFA);
    sendFrom ("Port A", 0xF8);
    MidiClockEvent event;
    ASSERT_TRUE (clock.popClockEvent (event));
    EXPECT_EQ (event.kind, 2);
    ASSERT_TRUE (clock.popClockEvent (event));
    EXPECT_EQ (event.kind, 1);
    EXPECT_EQ (event.beatFlag, 1);

    EXPECT_TRUE (clock.selectClockInput (QMXMidiClockManager::kNoClock));
    sendFrom ("Port A", 0xFA);
    EXPECT_FALSE (clock.popClockEvent (event));
    EXPECT_EQ (system.closes, 0); // the other listener keeps it open
    inputs->removeListener (&a, other);
    EXPECT_EQ (system.closes, 1);
}

TEST (MidiInputsOnThisMachine, AnAbsentDeviceIsReportedAndNoOutputIsMade)
{
    // Through JUCE's ALSA devices: whatever this machine offers, a name no
    // system has is not found.
    QMXMidiInputs inputs;
    Listener listener;
    EXPECT_EQ (inputs.addListener (&listener, "No Such MIDI Device 7f3a"), -1);
    EXPECT_EQ (openMidiClockOutput ("No Such MIDI Device 7f3a"), nullptr);
}

} // namespace

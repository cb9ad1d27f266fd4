// The shared MIDI inputs over a stand-in for the system's devices (this
// machine's ALSA sequencer may be absent), and the clock follower on them.

#include "controller/QMXMidiInputs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <map>
#include <thread>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
/** Devices by name; counts opens and closes. */
struct FakeSystem
{
    juce::StringArray names { "Port A", "Port B", "Port C" };
    // Port B is listed but cannot be opened, which separates "exists" from "can be used".
    juce::StringArray unopenable { "Port B" };
    int opens = 0;
    int closes = 0;
};

class FakeBackend : public MidiInputBackend
{
public:
    // Stands for an open device by its lifetime: making one counts as an open and destroying it as
    // a close, so the counters show when the registry lets go of it.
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
    // Gives null for a name that is not listed or cannot be opened, and then neither the counter
    // nor the records change. On success the caller owns the device, while the backend keeps only
    // its address.
    std::unique_ptr<Device> open (const juce::String& name, juce::MidiInputCallback&) override
    {
        if (! mSystem.names.contains (name) || mSystem.unopenable.contains (name))
            return nullptr;
        auto device = std::make_unique<FakeDevice> (mSystem);
        opened[name] = device.get();
        lastOpened.store (device.get());
        return device;
    }
    // The address of the device is its key, so a test can pass an entry of opened straight to
    // deliver.
    const void* sourceOf (const Device& device) const noexcept override { return &device; }

    // Entries stay after a device is closed, so an address found here may serve for comparison
    // only.
    std::map<juce::String, const Device*> opened;
    /** Read by a delivering thread as the key of the device opened last. */
    std::atomic<const void*> lastOpened { nullptr };

private:
    // The counters live outside the backend, so a test can still read them after a device or the
    // backend itself is gone.
    FakeSystem& mSystem;
};

// Notes the device id and first byte of what it hears. Given a shared order list, it also adds its
// letter there for a whole message, which shows who was called before whom.
class Listener : public QMXMidiInputListener
{
public:
    explicit Listener (std::vector<char>* order = nullptr, char name = 0) : mOrder (order), mName (name) {}
    std::vector<std::pair<int, uint8_t>> received;
    void midiMessageReceived (int id, const uint8_t* data, int size, double) override
    {
        // An empty message has no first byte to read.
        if (size > 0)
            received.emplace_back (id, data[0]);
        if (mOrder != nullptr)
            mOrder->push_back (mName);
    }
    void partialSysexReceived (int id, const uint8_t* data) override { received.emplace_back (id, data[0]); }

private:
    std::vector<char>* mOrder;
    char mName;
};

class MidiInputs : public testing::Test
{
protected:
    MidiInputs()
    {
        auto fake = std::make_unique<FakeBackend> (system);
        // The plain pointer is taken before ownership moves into the registry, and is good for as
        // long as the registry lives.
        backend = fake.get();
        inputs = std::make_unique<QMXMidiInputs> (std::move (fake));
    }

    void sendFrom (const juce::String& name, uint8_t status)
    {
        // at() throws for a port that was not opened before, so a mistyped name fails the test
        // instead of sending nothing.
        inputs->deliver (backend->opened.at (name), juce::MidiMessage (status, 1.0));
    }

    // Declared before the registry and so destroyed after it: devices closed at the very end still
    // find their counters.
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
    // One message and not two, although this listener asked for the port twice.
    ASSERT_EQ (a.received.size(), 1u);
    ASSERT_EQ (b.received.size(), 1u);
    EXPECT_EQ (a.received[0], (std::pair<int, uint8_t> (idA, 0xF8)));

    inputs->removeListener (&a, idA);
    EXPECT_EQ (system.closes, 0);
    EXPECT_TRUE (inputs->isInputOpen ("Port A"));
    sendFrom ("Port A", 0xFA);
    // The removed listener stays at 1 while the remaining one goes on to 2.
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
    // The private port is accepted with id 0, apart from the -1 of a failure, but has no device
    // behind it; removing id 0 therefore closes nothing.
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
    // The name has left the system's list, so the port no longer counts as open, yet the device
    // object is held until its listener is removed.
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
    // The clock follower is registered like other listeners, so both share one device and one id.
    EXPECT_EQ (other, clock.inputId());

    // 0xFA is the MIDI start message and arrives as kind 2; 0xF8 is the timing clock and arrives
    // as kind 1. The first clock after the start carries the beat flag.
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
    // The port still delivers to the other listener, but the follower has left it and queues
    // nothing.
    EXPECT_FALSE (clock.popClockEvent (event));
    EXPECT_EQ (system.closes, 0); // the other listener keeps it open
    inputs->removeListener (&a, other);
    EXPECT_EQ (system.closes, 1);
}

TEST_F (MidiInputs, TheNinthRegistrationGrowsTheEntriesAndEarlierOnesKeepWorking)
{
    // Made at full size at once, because the registry keeps the listeners' addresses and a growing
    // vector would move them.
    std::vector<Listener> listeners (9);
    EXPECT_EQ (inputs->registrationEntries(), 8);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (inputs->addListener (&listeners[i], "Port A"), 2);
    EXPECT_EQ (inputs->registrationEntries(), 8);
    EXPECT_EQ (inputs->addListener (&listeners[8], "Port A"), 2);
    // The eight entries are full, so the ninth registration doubles them to 16; the device is not
    // opened again for it.
    EXPECT_EQ (inputs->registrationEntries(), 16);
    EXPECT_EQ (system.opens, 1);

    sendFrom ("Port A", 0xF8);
    for (const auto& l : listeners)
        EXPECT_EQ (l.received.size(), 1u);
}

TEST_F (MidiInputs, DeliveryFollowsTheEntriesAndAFreedEntryIsTakenFirst)
{
    std::vector<char> order;
    Listener first (&order, 'a'), second (&order, 'b'), third (&order, 'c');
    const int id = inputs->addListener (&first, "Port A");
    inputs->addListener (&second, "Port A");
    sendFrom ("Port A", 0xF8);
    inputs->removeListener (&first, id);
    inputs->addListener (&third, "Port A"); // takes the entry `first` left
    sendFrom ("Port A", 0xF8);
    // Calls go by entry and not by age: the third listener sits in the first entry and is called
    // before the second, so the next round reads c, b.
    EXPECT_EQ (order, (std::vector<char> { 'a', 'b', 'c', 'b' }));
}

TEST_F (MidiInputs, DeviceIdsWrapFromTheLargestToOneAndStayApartPerDevice)
{
    // The next id is the last one plus one. From the largest int it goes on to 1, because adding
    // would overflow and 0 belongs to the private port.
    inputs->setLastInputId (std::numeric_limits<int>::max() - 1);
    EXPECT_EQ (inputs->addListener (&a, "Port A"), std::numeric_limits<int>::max());
    EXPECT_EQ (inputs->addListener (&a, "Port C"), 1);
    EXPECT_EQ (inputs->addListener (&b, "Port C"), 1);
    inputs->removeListener (&a, 1);
    inputs->removeListener (&b, 1);
    EXPECT_FALSE (inputs->isInputOpen ("Port C"));
    EXPECT_TRUE (inputs->isInputOpen ("Port A"));
    // Port C got 1 before it closed, so its next id is 2, while Port A still holds the largest.
    EXPECT_EQ (inputs->addListener (&b, "Port C"), 2);
}

TEST_F (MidiInputs, PartialSysexReachesTheDevicesListenersWithItsId)
{
    const int idA = inputs->addListener (&a, "Port A");
    const int idC = inputs->addListener (&b, "Port C");
    // A system exclusive message that has begun with 0xF0 and has no closing 0xF7 yet.
    const uint8_t part[] = { 0xF0, 0x00 };
    inputs->deliverPartialSysex (backend->opened.at ("Port C"), part);
    EXPECT_TRUE (a.received.empty());
    ASSERT_EQ (b.received.size(), 1u);
    EXPECT_EQ (b.received[0], (std::pair<int, uint8_t> (idC, 0xF0)));
    EXPECT_NE (idA, idC);
}

// Runs deliveries on one thread against registrations on another. The rule under test is that once
// removeListener has returned, the listener may be destroyed, because no call to it is running or
// still to come.
TEST_F (MidiInputs, AListenerIsNeverCalledAfterItsRemovalWhileAnotherThreadDelivers)
{
    /** Counts calls, and those that come after its removal returned. */
    struct Watched : QMXMidiInputListener
    {
        std::atomic<bool> removed { false };
        std::atomic<int> calls { 0 }, late { 0 };
        void midiMessageReceived (int, const uint8_t*, int, double) override
        {
            calls.fetch_add (1);
            if (removed.load())
                late.fetch_add (1);
        }
        void partialSysexReceived (int, const uint8_t*) override {}
    };

    Watched keeper;
    inputs->addListener (&keeper, "Port A");
    // Looked up before the thread starts: the map changes whenever a device opens and has no lock,
    // so the thread uses this copy and the atomic lastOpened.
    const void* portA = backend->opened.at ("Port A");
    std::atomic<bool> stop { false };
    std::thread midiThread ([&] {
        const juce::MidiMessage clock (0xF8, 0.0);
        while (! stop.load())
        {
            inputs->deliver (portA, clock);
            if (const void* other = backend->lastOpened.load())
                inputs->deliver (other, clock); // only compared, never followed
        }
    });

    // Waits for a first delivery, so that the rounds below really overlap with the other thread.
    while (keeper.calls.load() == 0)
        std::this_thread::yield();

    // Registrations come and go on devices that open and close, growing the entries.
    for (int round = 0; round < 300; ++round)
    {
        std::vector<std::unique_ptr<Watched>> batch;
        std::vector<int> ids;
        // Ten registrations and the keeper make 11, more than the first 8 entries hold, so the
        // table has to grow while messages arrive.
        for (int i = 0; i < 10; ++i)
        {
            batch.push_back (std::make_unique<Watched>());
            ids.push_back (inputs->addListener (batch.back().get(), i % 2 == 0 ? "Port A" : "Port C"));
        }
        for (size_t i = 0; i < batch.size(); ++i)
        {
            inputs->removeListener (batch[i].get(), ids[i]);
            // Set only after the removal has returned, so a call that was still running during
            // removal is not counted as late.
            batch[i]->removed.store (true);
        }
        for (const auto& w : batch)
            EXPECT_EQ (w->late.load(), 0);
    }
    stop.store (true);
    midiThread.join();
    EXPECT_GT (keeper.calls.load(), 0);
    // Port C opens and closes within a round, so its counts cancel out and the one open left over
    // is Port A's.
    EXPECT_EQ (system.opens - system.closes, 1); // Port A, kept by the keeper
}

TEST (MidiInputsOnThisMachine, AnAbsentDeviceIsReportedAndNoOutputIsMade)
{
    // Through JUCE's ALSA devices: whatever this machine offers, a name no
    // system has is not found.
    QMXMidiInputs inputs;
    Listener listener;
    EXPECT_EQ (inputs.addListener (&listener, "No Such MIDI Device 7f3a"), -1);
    // A missing output gives null, which a caller has to check before using it.
    EXPECT_EQ (openMidiClockOutput ("No Such MIDI Device 7f3a"), nullptr);
}

} // namespace

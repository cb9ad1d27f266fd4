/*
 * Each virtual port made here gets one wire, and opening its name from the other side attaches to
 * that same wire: a source is listed among the inputs, a sink among the outputs. Sending walks the
 * wire's receivers on the caller's thread under the wire's lock. The port lists have a lock of
 * their own, which is released before a wire's lock is taken. Destroying a virtual port removes
 * its name, but ports already open share ownership of the wire and can still be used.
 */
#include "support/FakeMidiPorts.h"

#include <algorithm>
#include <functional>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
using Wire = FakeMidiPorts::Wire;

class WireOutput : public MidiOutputPort
{
public:
    explicit WireOutput (std::shared_ptr<Wire> wire) : mWire (std::move (wire)) {}

    bool send (const uint8_t* data, int size) override
    {
        // Data failing this check reaches no receiver; data that passes returns true even when the
        // wire has no receivers.
        if (! isWholeMidiMessage (data, size))
            return false;
        // Held across the callbacks, and std::mutex is not recursive: a receiver must not send on
        // this same wire or destroy an input on it from inside the call.
        const std::lock_guard<std::mutex> lock (mWire->lock);
        for (auto* receiver : mWire->receivers)
            receiver->midiBytesReceived (data, size);
        return true;
    }

private:
    std::shared_ptr<Wire> mWire;
};

/** One receiver on a wire; removed under the wire's lock, so no delivery
    runs once it is gone. */
class WireInput : public MidiInputPort
{
public:
    WireInput (std::shared_ptr<Wire> wire, MidiPortReceiver& receiver) : mWire (std::move (wire)), mReceiver (receiver)
    {
        const std::lock_guard<std::mutex> lock (mWire->lock);
        // Only the address is kept, so the receiver must outlive this port. It may be called as
        // soon as it is in the list.
        mWire->receivers.push_back (&mReceiver);
    }
    ~WireInput() override
    {
        const std::lock_guard<std::mutex> lock (mWire->lock);
        auto& r = mWire->receivers;
        // Erases a single entry, so a receiver opened twice on one wire keeps its other
        // registration.
        r.erase (std::find (r.begin(), r.end(), &mReceiver));
    }

private:
    std::shared_ptr<Wire> mWire;
    MidiPortReceiver& mReceiver;
};

/** A virtual port: its name is listed until it is destroyed. */
class ListedSource : public MidiOutputPort
{
public:
    ListedSource (std::shared_ptr<Wire> wire, std::function<void()> unlist)
        : mOutput (std::move (wire)), mUnlist (std::move (unlist))
    {
    }
    ~ListedSource() override { mUnlist(); }
    bool send (const uint8_t* data, int size) override { return mOutput.send (data, size); }

private:
    WireOutput mOutput;
    std::function<void()> mUnlist;
};

class ListedSink : public MidiInputPort
{
public:
    ListedSink (std::shared_ptr<Wire> wire, MidiPortReceiver& receiver, std::function<void()> unlist)
        : mInput (std::move (wire), receiver), mUnlist (std::move (unlist))
    {
    }
    // Runs before mInput is destroyed: the name is gone from the list first, then the receiver
    // leaves the wire, and the two locks are not held together.
    ~ListedSink() override { mUnlist(); }

private:
    WireInput mInput;
    std::function<void()> mUnlist;
};

// The map is sorted, so ports are listed in name order and not in order of creation. The caller
// holds the list's lock.
juce::StringArray namesOf (const std::map<juce::String, std::shared_ptr<Wire>>& wires)
{
    juce::StringArray names;
    for (const auto& entry : wires)
        names.add (entry.first);
    return names;
}
} // namespace

FakeMidiPorts::FakeMidiPorts() = default;
FakeMidiPorts::~FakeMidiPorts() = default;

juce::StringArray FakeMidiPorts::outputNames()
{
    const std::lock_guard<std::mutex> lock (mLock);
    return namesOf (mOutputs);
}

juce::StringArray FakeMidiPorts::inputNames()
{
    const std::lock_guard<std::mutex> lock (mLock);
    return namesOf (mInputs);
}

std::unique_ptr<MidiOutputPort> FakeMidiPorts::openOutput (const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (mLock);
    const auto found = mOutputs.find (name);
    return found == mOutputs.end() ? nullptr : std::make_unique<WireOutput> (found->second);
}

std::unique_ptr<MidiInputPort> FakeMidiPorts::openInput (const juce::String& name, MidiPortReceiver& receiver)
{
    // The wire's lock is taken without the list's: a delivery on that wire
    // may be listing the ports.
    std::shared_ptr<Wire> wire;
    {
        const std::lock_guard<std::mutex> lock (mLock);
        const auto found = mInputs.find (name);
        if (found == mInputs.end())
            return nullptr;
        // This shared copy keeps the wire alive if its source is destroyed once the list's lock is
        // released.
        wire = found->second;
    }
    return std::make_unique<WireInput> (std::move (wire), receiver);
}

std::unique_ptr<MidiOutputPort> FakeMidiPorts::createVirtualSource (const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (mLock);
    // A name can be taken once among the sources; a sink of the same name is no conflict, as it is
    // listed in mOutputs.
    if (mInputs.count (name) != 0)
        return nullptr;
    auto wire = std::make_shared<Wire>();
    mInputs[name] = wire;
    return std::make_unique<ListedSource> (wire, [this, name] {
        const std::lock_guard<std::mutex> unlistLock (mLock);
        mInputs.erase (name);
    });
}

std::unique_ptr<MidiInputPort> FakeMidiPorts::createVirtualSink (const juce::String& name, MidiPortReceiver& receiver)
{
    auto wire = std::make_shared<Wire>();
    {
        const std::lock_guard<std::mutex> lock (mLock);
        if (mOutputs.count (name) != 0)
            return nullptr;
        // Listed before the receiver is attached below, so a send by an opener in between reaches
        // nobody yet returns true.
        mOutputs[name] = wire;
    }
    return std::make_unique<ListedSink> (wire, receiver, [this, name] {
        const std::lock_guard<std::mutex> unlistLock (mLock);
        mOutputs.erase (name);
    });
}

} // namespace KORVANE_TAVIK_LOWBREL

/*
 * Opens each named MIDI input once for the whole process and hands its messages to every listener
 * registered on it. A listener joins by device name and gets the device's id; the first one opens
 * the device, later ones raise its use count, and the last removal closes it. Incoming messages
 * are matched to registrations by the device's source pointer, under the same lock that guards the
 * registrations. Opening and closing happen outside that lock. The shared registry lives from the
 * first acquire to the last release, and clock outputs are opened separately at the end.
 */
#include "controller/QMXMidiInputs.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Acquired and released under the processors' process-wide lock.
QMXMidiInputs* sShared = nullptr;
int sUsers = 0;

/** JUCE's MIDI inputs, opened by identifier. */
class JuceMidiInputBackend : public MidiInputBackend
{
public:
    class JuceDevice : public Device
    {
    public:
        // Messages can arrive from here on, before addListener has made an entry for the device;
        // deliverFrom then finds no match and they are dropped.
        explicit JuceDevice (std::unique_ptr<juce::MidiInput> input) : mInput (std::move (input)) { mInput->start(); }
        ~JuceDevice() override { mInput->stop(); }
        const juce::MidiInput* input() const noexcept { return mInput.get(); }

    private:
        std::unique_ptr<juce::MidiInput> mInput;
    };

    juce::StringArray deviceNames() override
    {
        juce::StringArray names;
        for (const auto& info : juce::MidiInput::getAvailableDevices())
            names.add (info.name);
        return names;
    }

    std::unique_ptr<Device> open (const juce::String& name, juce::MidiInputCallback& callback) override
    {
        // Several devices may share a name: when the first match does not open, the loop goes on
        // to the next one.
        for (const auto& info : juce::MidiInput::getAvailableDevices())
            if (info.name == name)
                if (auto input = juce::MidiInput::openDevice (info.identifier, &callback))
                    return std::make_unique<JuceDevice> (std::move (input));
        return nullptr;
    }

    const void* sourceOf (const Device& device) const noexcept override
    {
        // The cast holds only for devices that this backend's own open returned.
        return static_cast<const JuceDevice&> (device).input();
    }
};

/** A clock output on a JUCE MIDI output. */
class JuceMidiClockOutput : public TimedMidiSender
{
public:
    explicit JuceMidiClockOutput (std::unique_ptr<juce::MidiOutput> output) : mOutput (std::move (output))
    {
        // Started in the body, once mOutput is set, because sendNow uses it.
        startSending();
    }
    // Sending stops here, while mOutput and this class's sendNow still exist; both are gone by the
    // time a base destructor runs.
    ~JuceMidiClockOutput() override { stopSending(); }

protected:
    void sendNow (uint8_t byte) override { mOutput->sendMessageNow (juce::MidiMessage (byte)); }

private:
    std::unique_ptr<juce::MidiOutput> mOutput;
};
} // namespace

QMXMidiInputs::QMXMidiInputs (std::unique_ptr<MidiInputBackend> backend)
    : mBackend (backend != nullptr ? std::move (backend) : std::make_unique<JuceMidiInputBackend>())
{
}

QMXMidiInputs::~QMXMidiInputs()
{
    // Declared outside the locked block, so the devices close at the end of the destructor, after
    // the lock is free. A message still under way then finds no registrations.
    std::vector<std::unique_ptr<OpenInput>> closing;
    {
        const std::lock_guard<std::mutex> lock (mLock);
        mRegistrations.clear();
        closing.swap (mInputs);
    }
}

QMXMidiInputs* QMXMidiInputs::getShared() noexcept
{
    return sShared;
}

// Counts up before returning, so with the counter's initial 1 the first device gets id 2. After
// the largest int it wraps to 1, which keeps it clear of 0 and -1, the results addListener uses
// for the private port and for failure.
int QMXMidiInputs::nextId() noexcept
{
    mIdCounter = mIdCounter == std::numeric_limits<int>::max() ? 1 : mIdCounter + 1;
    return mIdCounter;
}

// With the first 8 entries taken, the ninth registration grows the vector to 16 and gets index 8.
// Growth may move the entries, so the returned reference must be used at once and not kept.
QMXMidiInputs::Registration& QMXMidiInputs::freeEntry()
{
    const auto free = std::find_if (mRegistrations.begin(), mRegistrations.end(),
                                    [] (const Registration& r) { return r.listener == nullptr; });
    if (free != mRegistrations.end())
        return *free;
    const size_t first = mRegistrations.size();
    mRegistrations.resize (first + static_cast<size_t> (kRegistrationBlock));
    return mRegistrations[first];
}

// Returns the device's id, 0 for the private port, which is never opened here, or -1 for a null
// listener or a device that does not open. Registering the same listener on the same name again
// returns the existing id and adds no use, so one removeListener undoes it.
int QMXMidiInputs::addListener (QMXMidiInputListener* listener, const juce::String& deviceName)
{
    if (deviceName == kControllerPrivatePort)
        return 0;
    if (listener == nullptr)
        return -1;
    {
        const std::lock_guard<std::mutex> lock (mLock);
        for (const auto& r : mRegistrations)
            if (r.listener == listener && r.input->name == deviceName)
                return r.input->id;
        for (auto& input : mInputs)
            if (input->name == deviceName)
            {
                ++input->uses;
                freeEntry() = { listener, input.get() };
                return input->id;
            }
    }

    // Opened outside the lock: the device's thread may be delivering.
    auto record = std::make_unique<OpenInput>();
    record->device = mBackend->open (deviceName, *this);
    if (record->device == nullptr)
    {
        juce::Logger::writeToLog ("MIDI input not available: " + deviceName);
        return -1;
    }
    record->name = deviceName;
    record->uses = 1;
    // Delivery compares this pointer, so it must be set before the entry is made below.
    record->source = mBackend->sourceOf (*record->device);

    const std::lock_guard<std::mutex> lock (mLock);
    record->id = nextId();
    freeEntry() = { listener, record.get() };
    mInputs.push_back (std::move (record));
    return mInputs.back()->id;
}

void QMXMidiInputs::removeListener (QMXMidiInputListener* listener, int inputId)
{
    if (inputId == 0)
        return;
    // Outlives the locked block, so the device it takes over is destroyed after the lock is
    // released.
    std::unique_ptr<OpenInput> closing;
    {
        const std::lock_guard<std::mutex> lock (mLock);
        const auto r = std::find_if (mRegistrations.begin(), mRegistrations.end(), [&] (const Registration& x) {
            return listener != nullptr && x.listener == listener && x.input->id == inputId;
        });
        if (r == mRegistrations.end())
            return;
        // Taken before the entry is cleared, since the use count is still needed. Clearing sets
        // the listener to null, which marks the entry as free.
        OpenInput* input = r->input;
        *r = {};
        // With two listeners on a device the first removal leaves the count at 1 and the device
        // open; the second closes it.
        if (--input->uses == 0)
        {
            const auto i = std::find_if (mInputs.begin(), mInputs.end(), [input] (const auto& x) { return x.get() == input; });
            closing = std::move (*i);
            mInputs.erase (i);
        }
    }
    // Closed outside the lock, which its thread may be waiting for.
}

int QMXMidiInputs::registrationEntries()
{
    const std::lock_guard<std::mutex> lock (mLock);
    return static_cast<int> (mRegistrations.size());
}

bool QMXMidiInputs::isInputOpen (const juce::String& deviceName)
{
    {
        const std::lock_guard<std::mutex> lock (mLock);
        if (std::none_of (mInputs.begin(), mInputs.end(), [&] (const auto& x) { return x->name == deviceName; }))
            return false;
    }
    // A device that went away (unplugged) is open no more, whatever its record says.
    return deviceExists (deviceName);
}

bool QMXMidiInputs::deviceExists (const juce::String& deviceName)
{
    return mBackend->deviceNames().contains (deviceName);
}

template <typename Call>
void QMXMidiInputs::deliverFrom (const void* source, Call&& call)
{
    // Registration waits while a message is delivered, so a listener is
    // never called once its removal has returned.
    const std::lock_guard<std::mutex> lock (mLock);
    // A listener must not add or remove registrations from inside its callback: the mutex is
    // already held here and is not recursive.
    for (const auto& r : mRegistrations)
        if (r.listener != nullptr && r.input->source == source)
            call (*r.listener, r.input->id);
}

void QMXMidiInputs::deliver (const void* source, const juce::MidiMessage& message)
{
    deliverFrom (source, [&] (QMXMidiInputListener& listener, int id) {
        listener.midiMessageReceived (id, message.getRawData(), message.getRawDataSize(), message.getTimeStamp());
    });
}

void QMXMidiInputs::deliverPartialSysex (const void* source, const uint8_t* data)
{
    deliverFrom (source, [data] (QMXMidiInputListener& listener, int id) { listener.partialSysexReceived (id, data); });
}

void QMXMidiInputs::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    // JUCE passes the same juce::MidiInput pointer that sourceOf returned at opening, so it serves
    // as the key.
    deliver (source, message);
}

void QMXMidiInputs::handlePartialSysexMessage (juce::MidiInput* source, const juce::uint8* data, int, double)
{
    deliverPartialSysex (source, data);
}

int acquireSharedMidiInputs()
{
    // Two acquires return 1 and 2; the matching releases return 1 and 0, and the second deletes
    // the registry.
    if (sShared == nullptr)
        sShared = new QMXMidiInputs();
    return ++sUsers;
}

int releaseSharedMidiInputs()
{
    // A release without a user leaves the count at 0, and deleting the null pointer then does
    // nothing.
    if (sUsers > 0)
        --sUsers;
    if (sUsers == 0)
    {
        delete sShared;
        sShared = nullptr;
    }
    return sUsers;
}

std::unique_ptr<MidiClockOutput> openMidiClockOutput (const juce::String& deviceName)
{
    for (const auto& info : juce::MidiOutput::getAvailableDevices())
        if (info.name == deviceName)
            if (auto output = juce::MidiOutput::openDevice (info.identifier))
                return std::make_unique<JuceMidiClockOutput> (std::move (output));
    juce::Logger::writeToLog ("MIDI output not available: " + deviceName);
    return nullptr;
}

} // namespace KORVANE_TAVIK_LOWBREL

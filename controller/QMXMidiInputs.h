#pragma once

#include "engine/bridge/QMXMidiManagers.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <mutex>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** The system's MIDI inputs as the registry sees them: JUCE's ALSA devices,
    or a stand-in in tests. */
class MidiInputBackend
{
public:
    /** An opened, started device; destroying it stops and closes it. */
    class Device
    {
    public:
        virtual ~Device() = default;
    };

    virtual ~MidiInputBackend() = default;
    /** The names of the inputs the system reports now, in its order. */
    virtual juce::StringArray deviceNames() = 0;
    /** Opens and starts the named input, delivering to `callback` with the
        device as source; null when it cannot be opened. */
    virtual std::unique_ptr<Device> open (const juce::String& name, juce::MidiInputCallback& callback) = 0;
    /** The key delivery knows an opened device by (its juce::MidiInput). */
    virtual const void* sourceOf (const Device& device) const noexcept = 0;
};

/** The process-wide registry of opened MIDI inputs, shared by every
    instance: each device is opened once, by identifier, and every message
    from it goes to every listener registered on it, tagged with its id, in
    the order of their registration entries (a freed entry is reused first).
    Registration on the message thread; delivery on the MIDI thread, under a
    lock that registration takes only to change the entries, never while a
    device opens or closes. */
class QMXMidiInputs : public MidiInputRegistry, public juce::MidiInputCallback
{
public:
    static constexpr const char* kControllerPrivatePort = "IAC Driver Tavik1 Midi OUT";
    /** Registration entries at first, and how many more each growth adds. */
    static constexpr int kRegistrationBlock = 8;

    /** Null backend: JUCE's MIDI inputs. */
    explicit QMXMidiInputs (std::unique_ptr<MidiInputBackend> backend = nullptr);
    ~QMXMidiInputs() override;

    static QMXMidiInputs* getShared() noexcept;

    int addListener (QMXMidiInputListener* listener, const juce::String& deviceName) override;
    void removeListener (QMXMidiInputListener* listener, int inputId) override;
    bool isInputOpen (const juce::String& deviceName) override;
    bool deviceExists (const juce::String& deviceName);

    /** MIDI thread: a message from the opened device known by `source`. */
    void deliver (const void* source, const juce::MidiMessage& message);
    /** MIDI thread: part of a system-exclusive message from that device. */
    void deliverPartialSysex (const void* source, const uint8_t* data);

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void handlePartialSysexMessage (juce::MidiInput* source, const juce::uint8* data, int size, double time) override;

    /** Registration entries, free ones included: 8, then 16, 24 ... */
    int registrationEntries();
    /** The id the last opened device got; the next one gets the one after it. */
    void setLastInputId (int id) noexcept { mIdCounter = id; }

private:
    struct OpenInput
    {
        juce::String name;
        int id = 0;
        int uses = 0;
        const void* source = nullptr;
        std::unique_ptr<MidiInputBackend::Device> device;
    };
    /** Free while its listener is null. */
    struct Registration
    {
        QMXMidiInputListener* listener = nullptr;
        OpenInput* input = nullptr;
    };

    int nextId() noexcept;
    /** The first free entry, after growing the entries when none is. Under the lock. */
    Registration& freeEntry();
    template <typename Call>
    void deliverFrom (const void* source, Call&& call);

    std::unique_ptr<MidiInputBackend> mBackend;
    std::mutex mLock; // registrations against delivery; never held while a device opens or closes
    std::vector<std::unique_ptr<OpenInput>> mInputs;
    std::vector<Registration> mRegistrations { static_cast<size_t> (kRegistrationBlock) };
    int mIdCounter = 1;
};

/** Creates the shared registry when it does not exist and counts one more
    user; returns the new count. Message thread. */
int acquireSharedMidiInputs();

/** Counts one user less and deletes the registry with the last one, so a
    later acquire creates a fresh one. Returns the new count. */
int releaseSharedMidiInputs();

/** The named MIDI output, opened through JUCE by identifier, as a timed clock
    output with its sender thread running; null (and logged) when the system
    has no such output or it cannot be opened. Message thread. */
std::unique_ptr<MidiClockOutput> openMidiClockOutput (const juce::String& deviceName);

} // namespace KORVANE_TAVIK_LOWBREL

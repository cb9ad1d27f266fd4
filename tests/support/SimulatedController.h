#pragma once

// The hardware controller as the tests need it: a device on MIDI ports of
// ours (in process or ALSA virtual ports) that answers the identity request
// in the mode it is set to and answers the setting request, recording every
// message it receives.

#include "controller/ControllerSysex.h"
#include "controller/MidiPorts.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** Whole messages received from a port, for a test to wait on. */
class MidiMessageLog : public MidiPortReceiver
{
public:
    using Message = std::vector<uint8_t>;

    void midiBytesReceived (const uint8_t* data, int size) override;
    /** Waits until at least `count` messages arrived; false on time-out. */
    bool waitFor (size_t count, std::chrono::milliseconds timeout);
    std::vector<Message> messages();

private:
    std::mutex mLock;
    std::condition_variable mArrived;
    std::vector<Message> mMessages;
};

class SimulatedController : public MidiPortReceiver
{
public:
    struct Frame
    {
        uint8_t command = 0;
        uint8_t sequence = 0;
        int decodeResult = 0;
        std::vector<uint8_t> payload; // decoded, of the length byte's size
    };

    /** The controller's ports: an output and an input, both called `name`.
        `ready()` is false when the ports cannot be made. */
    SimulatedController (MidiPorts& ports, const juce::String& name, uint8_t mode,
                         std::array<uint8_t, 4> version = { 1, 1, 2, 7 });
    ~SimulatedController() override;

    bool ready() const noexcept { return mSource != nullptr && mSink != nullptr; }
    void setMode (uint8_t mode);
    /** The setting the last command 27 stored. */
    uint8_t setting();

    /** The identity reply this controller sends, F0 to F7. */
    std::vector<uint8_t> identityReply();

    /** The controller frames it received, in order. */
    std::vector<Frame> frames();
    /** Messages it received that were neither an identity request nor its frames. */
    int ignoredMessages();

    void midiBytesReceived (const uint8_t* data, int size) override;

    /** Sends a message of the device's own (a pad, a button, a notice), as its
        hardware would; false when the port refuses it. */
    bool send (const std::vector<uint8_t>& message);
    /** A controller frame it sends itself (encoded payload). */
    bool sendFrame (uint8_t command, const std::vector<uint8_t>& payload = {});
    /** Frames it received with that command. */
    int framesWith (uint8_t command);

    /** Takes part in a firmware update: acknowledges commands 0, 1 and 3
        (command 0 also switches it to update mode, as its reboot would;
        command 1 starts a new image).
        The statuses answer the next acknowledgements in turn, then 0. */
    void acceptUpdates (std::vector<int8_t> statuses = {});
    /** The firmware bytes of every block acknowledged with status 0. */
    std::vector<uint8_t> firmwareReceived();

private:
    void reply (const uint8_t* data, int size);

    std::mutex mLock;
    uint8_t mMode;
    const uint8_t mDeviceId = 0x10;
    std::array<uint8_t, 4> mVersion;
    uint8_t mSetting = 0;
    std::vector<Frame> mFrames;
    int mIgnored = 0;
    bool mAcceptsUpdates = false;
    std::vector<int8_t> mUpdateStatuses;
    std::vector<uint8_t> mFirmware;
    std::unique_ptr<MidiOutputPort> mSource;
    std::unique_ptr<MidiInputPort> mSink;
};

} // namespace KORVANE_TAVIK_LOWBREL

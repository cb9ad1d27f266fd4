/*
 * Plays a MIDI device for tests. Raw messages enter at midiBytesReceived, which answers an
 * identity request, counts the message as ignored, or decodes it into a Frame, acts on it and
 * replies where the command calls for it. Delivery from the ports and the test's own calls share
 * the mode, setting, frames and firmware, so mLock guards them on both sides. Answers are built
 * under the lock and sent after its release. MidiMessageLog is the simpler receiver: it stores
 * messages and wakes a waiting test.
 */
#include "support/SimulatedController.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

using namespace ControllerProtocol;

// Notifies after the lock is released, so the woken waiter can take mLock at once.
void MidiMessageLog::midiBytesReceived (const uint8_t* data, int size)
{
    {
        const std::lock_guard<std::mutex> lock (mLock);
        mMessages.emplace_back (data, data + size);
    }
    mArrived.notify_all();
}

// Counts the messages since the log was made, not since this call: with 2 stored, a wait for 3
// needs one more, and a wait for 2 returns true at once.
bool MidiMessageLog::waitFor (size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock (mLock);
    return mArrived.wait_for (lock, timeout, [&] { return mMessages.size() >= count; });
}

std::vector<MidiMessageLog::Message> MidiMessageLog::messages()
{
    const std::lock_guard<std::mutex> lock (mLock);
    return mMessages;
}

SimulatedController::SimulatedController (MidiPorts& ports, const juce::String& name, uint8_t mode,
                                          std::array<uint8_t, 4> version)
    : mMode (mode), mVersion (version)
{
    // Source before sink: a request may arrive as soon as the sink exists, and its answer goes out
    // on the source.
    mSource = ports.createVirtualSource (name);
    mSink = ports.createVirtualSink (name, *this);
}

SimulatedController::~SimulatedController()
{
    // Delivery stops before the state it uses goes.
    mSink.reset();
    mSource.reset();
}

void SimulatedController::setMode (uint8_t mode)
{
    const std::lock_guard<std::mutex> lock (mLock);
    mMode = mode;
}

uint8_t SimulatedController::setting()
{
    const std::lock_guard<std::mutex> lock (mLock);
    return mSetting;
}

// Takes mLock itself, so a caller must not hold it. The reply is 17 bytes long, with the mode at
// index 11 and the version at 12 to 15.
std::vector<uint8_t> SimulatedController::identityReply()
{
    const std::lock_guard<std::mutex> lock (mLock);
    return { 0xF0, 0x7E, mDeviceId, 0x06, 0x02, kManufacturerId[0], kManufacturerId[1], kManufacturerId[2],
             kProductCode, 0x00, 0x01, mMode, mVersion[0], mVersion[1], mVersion[2], mVersion[3], 0xF7 };
}

std::vector<SimulatedController::Frame> SimulatedController::frames()
{
    const std::lock_guard<std::mutex> lock (mLock);
    return mFrames;
}

int SimulatedController::ignoredMessages()
{
    const std::lock_guard<std::mutex> lock (mLock);
    return mIgnored;
}

void SimulatedController::midiBytesReceived (const uint8_t* data, int size)
{
    // The size test comes first, so the indexes up to 5 stay inside the message. 0x7F addresses
    // any device.
    const bool identityRequest = size == 6 && data[0] == 0xF0 && data[1] == 0x7E
                              && (data[2] == 0x7F || data[2] == mDeviceId) && data[3] == 0x06 && data[4] == 0x01
                              && data[5] == 0xF7;
    if (identityRequest)
    {
        const auto answer = identityReply();
        reply (answer.data(), static_cast<int> (answer.size()));
        return;
    }

    if (size < kHeaderBytes + 1 || data[0] != 0xF0 || ! isControllerSysexData (data + 1, size - 2))
    {
        const std::lock_guard<std::mutex> lock (mLock);
        ++mIgnored;
        return;
    }

    Frame frame;
    frame.command = data[kCommandOffset];
    frame.sequence = data[kSequenceOffset];
    std::array<uint8_t, kMaxEncodedPayload> payload {};
    // The result is stored, not acted on: the frame is recorded whatever the decoder returned.
    frame.decodeResult = decodeReceivedPayload (data, size, payload);
    // Capped at the buffer's size, so the copy below cannot run past payload.
    const int length = std::min<int> (data[kLengthOffset], kMaxEncodedPayload);
    frame.payload.assign (payload.begin(), payload.begin() + length);

    ControllerSysex answer;
    {
        const std::lock_guard<std::mutex> lock (mLock);
        if (frame.command == static_cast<uint8_t> (SentCommand::setSetting) && length > 0)
            mSetting = frame.payload[0];
        if (frame.command == static_cast<uint8_t> (SentCommand::askSetting))
            buildControllerSysexWithSequence (answer, static_cast<uint8_t> (ReceivedCommand::setting), &mSetting, 1,
                                              kTarget, true, frame.sequence);
        const auto command = static_cast<SentCommand> (frame.command);
        if (mAcceptsUpdates
            && (command == SentCommand::enterUpdate || command == SentCommand::beginTransfer
                || command == SentCommand::firmwareBlock))
        {
            // Each acknowledged command uses up one queued status. With { 0, 0, -1 }, enterUpdate
            // and beginTransfer get 0, the first firmwareBlock gets -1 and is not stored, and
            // later commands get 0.
            int8_t status = 0;
            if (! mUpdateStatuses.empty())
            {
                status = mUpdateStatuses.front();
                mUpdateStatuses.erase (mUpdateStatuses.begin());
            }
            if (command == SentCommand::enterUpdate)
                mMode = kModeFirmwareUpdate;
            // A transfer that begins again replaces what came before it.
            if (command == SentCommand::beginTransfer)
                mFirmware.clear();
            if (command == SentCommand::firmwareBlock && status == 0)
                mFirmware.insert (mFirmware.end(), frame.payload.begin(), frame.payload.end());
            const auto byte = static_cast<uint8_t> (status);
            buildControllerSysexWithSequence (answer, static_cast<uint8_t> (ReceivedCommand::updateAck), &byte, 1,
                                              kTarget, true, frame.sequence);
        }
        // Moved last, since the steps above read frame.payload. Under the same lock, a test that
        // finds the frame also finds its effect on setting, mode and firmware, though the reply
        // may not have gone out yet.
        mFrames.push_back (std::move (frame));
    }
    if (answer.count > 0)
        reply (answer.bytes.data(), answer.count);
}

bool SimulatedController::send (const std::vector<uint8_t>& message)
{
    return mSource != nullptr && mSource->send (message.data(), static_cast<int> (message.size()));
}

bool SimulatedController::sendFrame (uint8_t command, const std::vector<uint8_t>& payload)
{
    ControllerSysex frame;
    if (! buildControllerSysexWithSequence (frame, command, payload.data(), static_cast<int> (payload.size()), kTarget,
                                            true, 0))
        return false;
    // The iterators pick the vector's range constructor, so just the first `count` bytes are sent.
    return send ({ frame.bytes.begin(), frame.bytes.begin() + frame.count });
}

int SimulatedController::framesWith (uint8_t command)
{
    const std::lock_guard<std::mutex> lock (mLock);
    return static_cast<int> (std::count_if (mFrames.begin(), mFrames.end(),
                                            [command] (const Frame& f) { return f.command == command; }));
}

void SimulatedController::acceptUpdates (std::vector<int8_t> statuses)
{
    const std::lock_guard<std::mutex> lock (mLock);
    mAcceptsUpdates = true;
    mUpdateStatuses = std::move (statuses);
}

std::vector<uint8_t> SimulatedController::firmwareReceived()
{
    const std::lock_guard<std::mutex> lock (mLock);
    return mFirmware;
}

void SimulatedController::reply (const uint8_t* data, int size)
{
    if (mSource != nullptr)
        mSource->send (data, size);
}

} // namespace KORVANE_TAVIK_LOWBREL

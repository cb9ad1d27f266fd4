/*
 * Sends a firmware image to the controller in blocks of up to 28 bytes, each new frame waiting for
 * the acknowledgement of the one before, on a thread shown under a modal progress window. begin
 * asks for update mode; once that is acknowledged, step drops the connection, and resume restarts
 * the exchange on the new output with the begin command, the blocks and the end command. Replies
 * from the MIDI input thread reach run through the state under mLock and the mWake condition.
 * begin must come before the thread starts, because both touch the last sent frame without the
 * lock.
 */
#include "controller/QMXFirmwareUpdate.h"

#include "controller/QMXHWManager.h"
#include "platform/QMXDialogs.h"

#include <algorithm>
#include <chrono>

namespace KORVANE_TAVIK_LOWBREL
{

using namespace ControllerProtocol;

QMXFirmwareTransfer::QMXFirmwareTransfer (QMXConnector& connector, const std::vector<uint8_t>& firmware)
    : mConnector (connector), mFirmware (firmware)
{
    const auto size = static_cast<int64_t> (firmware.size());
    // Rounds up, so a partial block counts: 57 bytes give (57 + 27) / 28 = 3 blocks, the last of
    // one byte.
    mTotalBlocks = (size + QMXFirmwareFile::kBlockBytes - 1) / QMXFirmwareFile::kBlockBytes;
    mBlocksRemaining = mTotalBlocks;
}

void QMXFirmwareTransfer::sendFrame (ControllerSysex& frame, bool beginsTransfer)
{
    MidiOutputPort* output = nullptr;
    {
        const std::lock_guard<std::mutex> lock (mLock);
        // After a resume the controller starts afresh: what was made before
        // it is not sent, the begin command that follows it is.
        if (mRestartPending && ! beginsTransfer)
            return;
        // Set before the frame goes out, so a reply that arrives while send is still running
        // already matches.
        mExpectedSequence = frame.bytes[kSequenceOffset];
        output = mOutput;
    }
    mLastSent = frame;
    if (output != nullptr)
        output->send (frame.bytes.data(), frame.count);
}

void QMXFirmwareTransfer::begin (MidiOutputPort& output, bool alreadyInUpdateMode)
{
    if (alreadyInUpdateMode)
    {
        resume (output);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock (mLock);
        mOutput = &output;
    }
    resetControllerSequence();
    ControllerSysex frame;
    const uint8_t none = 0;
    buildControllerSysexWithSequence (frame, static_cast<uint8_t> (SentCommand::enterUpdate), &none, 0, kTarget,
                                      false, 0);
    sendFrame (frame);
}

void QMXFirmwareTransfer::resume (MidiOutputPort& output)
{
    {
        const std::lock_guard<std::mutex> lock (mLock);
        mOutput = &output;
        mTransferActive = true;
        // Stands in for a successful reply, so that run wakes and calls step. The expected
        // sequence of -1 marks the restart for step, and no real reply can match it because a
        // sequence byte is never negative.
        mReplyArrived = true;
        mReplyStatus = 0;
        mExpectedSequence = -1;
        mRestartPending = true;
    }
    mWake.notify_all();
}

void QMXFirmwareTransfer::handleReply (const uint8_t* data, int size)
{
    ControllerSysex record;
    if (! copyReceivedSysex (data, size, record) || record.count <= kCommandOffset
        || record.bytes[kCommandOffset] != static_cast<uint8_t> (ReceivedCommand::updateAck))
        return;
    {
        const std::lock_guard<std::mutex> lock (mLock);
        // An acknowledgement whose number is not that of the frame last sent is dropped, so a late
        // one does not advance the transfer.
        if (record.bytes[kSequenceOffset] != mExpectedSequence)
            return;
        if (record.bytes[kLengthOffset] != 0)
        {
            std::array<uint8_t, kMaxEncodedPayload> payload {};
            decodeControllerPayload (record, payload, record.bytes[kLengthOffset], kChecksumOffset,
                                     record.count - kEncodedOverhead);
            // Read as signed: 0xFF becomes -1 and 0xFE becomes -2, the two values for which step
            // sends the last frame again.
            mReplyStatus = static_cast<int8_t> (payload[0]);
        }
        mReplyArrived = true;
    }
    mWake.notify_all();
}

void QMXFirmwareTransfer::wake() { mWake.notify_all(); }

void QMXFirmwareTransfer::sendNextBlock()
{
    const size_t count = std::min<size_t> (QMXFirmwareFile::kBlockBytes, mFirmware.size() - mReadPosition);
    ControllerSysex frame;
    buildControllerSysex (frame, static_cast<uint8_t> (SentCommand::firmwareBlock), mFirmware.data() + mReadPosition,
                          static_cast<int> (count), kTarget, true);
    mReadPosition += count;
    --mBlocksRemaining;
    sendFrame (frame);
}

void QMXFirmwareTransfer::step()
{
    bool active = false;
    int8_t status = 0;
    int expected = 0;
    {
        const std::lock_guard<std::mutex> lock (mLock);
        active = mTransferActive;
        status = mReplyStatus;
        expected = mExpectedSequence;
        // Cleared before anything is sent below, so the reply to that frame is not wiped out by
        // this step.
        mReplyArrived = false;
        // Only the step that saw resume's state may lift the hold on frames. If resume comes in
        // after this snapshot, the flag stays set and sendFrame drops the block or end command
        // built from the old state.
        if (active && status == 0 && expected < 0)
            mRestartPending = false;
    }
    if (! active)
    {
        // The controller acknowledged: it reboots into update mode and is
        // found again, which resumes the transfer.
        mConnector.disconnect (false, true);
        return;
    }
    const uint8_t none = 0;
    ControllerSysex frame;
    if (status == 0 && expected < 0)
    {
        // A controller that came back in update mode after blocks went out
        // (its ports were closed meanwhile) takes the whole image again.
        mReadPosition = 0;
        mBlocksRemaining = mTotalBlocks;
        resetControllerSequence();
        buildControllerSysex (frame, static_cast<uint8_t> (SentCommand::beginTransfer), &none, 0, kTarget, false);
        sendFrame (frame, true);
    }
    else if (status == 0 && mBlocksRemaining > 0)
        sendNextBlock();
    else if (status == 0)
    {
        buildControllerSysex (frame, static_cast<uint8_t> (SentCommand::endTransfer), &none, 0, kTarget, false);
        // -1 ends run's loop, so the end command's own acknowledgement is not awaited.
        mBlocksRemaining = -1;
        sendFrame (frame);
    }
    else if (status == -1 || status == -2)
    {
        // Whatever went out last (the begin command or a block) goes again,
        // with its sequence number, so the same acknowledgement matches.
        auto again = mLastSent;
        sendFrame (again);
    }
    // Any other status stalls the transfer until the window is dismissed.
}

bool QMXFirmwareTransfer::run (const std::function<bool()>& shouldExit, const std::function<void (double)>& progress)
{
    while (mBlocksRemaining >= 0)
    {
        if (shouldExit && shouldExit())
            return false;
        if (progress && mTotalBlocks > 0)
            progress (static_cast<double> (mTotalBlocks - mBlocksRemaining) / static_cast<double> (mTotalBlocks));
        bool arrived = false;
        {
            std::unique_lock<std::mutex> lock (mLock);
            // wake notifies without taking mLock, so its signal can fall between the check and the
            // wait; the 200 ms limit bounds the delay that causes.
            mWake.wait_for (lock, std::chrono::milliseconds (200),
                            [this, &shouldExit] { return mReplyArrived || (shouldExit && shouldExit()); });
            arrived = mReplyArrived;
        }
        if (arrived)
            step();
    }
    return true;
}

//==============================================================================
QMXUpdater::QMXUpdater (QMXConnector& connector, const std::vector<uint8_t>& firmware)
    : juce::Thread ("QMXUpdater"), mConnector (connector), mTransfer (connector, firmware)
{
}

QMXUpdater::~QMXUpdater()
{
    // The thread uses mTransfer and the atomics, so it has to end before they are destroyed.
    cancel();
}

bool QMXUpdater::start (MidiOutputPort& output, bool alreadyInUpdateMode)
{
    if (mStarted)
        return false;
    mStarted = true;
    // A reply that comes before the thread runs is kept in mReplyArrived, so run's first wait
    // returns at once.
    mTransfer.begin (output, alreadyInUpdateMode);
    if (! startThread (juce::Thread::Priority::normal))
        return false;
    QMXDialogs::ProgressWindow window;
    window.title = kWindowTitle;
    window.cancelText = kCancelText;
    window.lookAndFeel = QMXDialogs::getAlertLookAndFeel();
    QMXDialogs::get().runProgress (window, *this);
    cancel();
    // A transfer that ended as the window was cancelled still counts.
    return mCompleted.load (std::memory_order_acquire);
}

void QMXUpdater::run()
{
    const bool completed = mTransfer.run ([this] { return threadShouldExit(); },
                                          [this] (double p) { mProgress.store (p, std::memory_order_relaxed); });
    if (completed)
        mProgress.store (1.0, std::memory_order_relaxed);
    // Stored before mEnded, so a thread that sees isFinished return true also sees the result.
    mCompleted.store (completed, std::memory_order_release);
    mEnded.store (true, std::memory_order_release);
}

void QMXUpdater::cancel()
{
    if (! isThreadRunning())
        return;
    signalThreadShouldExit();
    mTransfer.wake();
    // The thread may be in the connection's wait for the controller's reboot.
    mConnector.cancelReconnectWait();
    waitForThreadToExit (-1);
}

} // namespace KORVANE_TAVIK_LOWBREL

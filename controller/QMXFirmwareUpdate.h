#pragma once

#include "controller/ControllerSysex.h"
#include "controller/MidiPorts.h"
#include "platform/QMXDialogs.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXConnector;

/** The controller's firmware update files ("Tavik_V1.1.2.{build}.tvu"): a
    zero-terminated header naming the model, then the firmware itself. */
namespace QMXFirmwareFile
{
constexpr const char* kNamePrefix = "Tavik_V1.1.2.";
constexpr const char* kModelTag = "T.A.V.I.K.";
/** The header's zero must come within this many bytes. */
constexpr int kMaxHeaderBytes = 256;
/** The controller's program memory: a larger image cannot be its firmware. */
constexpr int64_t kMaxFirmwareBytes = 256 * 1024;
constexpr int kBlockBytes = 28;

constexpr const char* kCorruptedTitle = "Error";
constexpr const char* kCorruptedMessage = "The update file is corrupted, please reinstall Tavik then retry the update";

/** The build number after the prefix, -1 for a name without the prefix. */
int buildNumberOf (const juce::File& file);
/** The update file of the highest build among the folder's own "*.tvu"
    files; a missing file when there is none. */
juce::File findNewest (const juce::File& folder);

/** Reads and checks the whole file before anything is sent: the header's
    zero within its bound, the model tag, the firmware within the device's
    size and not empty. On success `firmware` holds the bytes after the header. */
bool read (const juce::File& file, std::vector<uint8_t>& firmware);
/** As read; a file that fails is refused with the "Error" alert. Message thread. */
bool readOrAlert (const juce::File& file, std::vector<uint8_t>& firmware);
/** The newest update file of the folder, else the one the user picks
    (titled "Select a file", from the desktop); a missing file when none. */
juce::File choose (const juce::File& folder);
} // namespace QMXFirmwareFile

/** The transfer of one firmware image to the controller, acknowledged
    block by block. The replies arrive on the MIDI input thread; `run` is
    the updater thread's body. */
class QMXFirmwareTransfer
{
public:
    /** The image must stay alive while the transfer runs. */
    QMXFirmwareTransfer (QMXConnector& connector, const std::vector<uint8_t>& firmware);

    /** Sends the request to enter update mode, unless the controller is in
        it already (then the transfer begins at once). */
    void begin (MidiOutputPort& output, bool alreadyInUpdateMode);
    /** The controller answered again in update mode on this output. */
    void resume (MidiOutputPort& output);
    /** Any command-4 message of the controller, whole (F0 .. F7). */
    void handleReply (const uint8_t* data, int size);

    /** Runs until the end command went out or `shouldExit` says so; true
        when the transfer finished. */
    bool run (const std::function<bool()>& shouldExit, const std::function<void (double)>& progress);
    /** Wakes `run` to look at `shouldExit` again. */
    void wake();

    int64_t totalBlocks() const noexcept { return mTotalBlocks; }

private:
    void step();
    void sendNextBlock();
    void sendFrame (ControllerSysex& frame, bool beginsTransfer = false);

    QMXConnector& mConnector;
    const std::vector<uint8_t>& mFirmware;
    size_t mReadPosition = 0;

    std::mutex mLock; // the output, the reply state and the wake-up
    std::condition_variable mWake;
    MidiOutputPort* mOutput = nullptr;
    bool mTransferActive = false;
    bool mReplyArrived = false;
    int8_t mReplyStatus = 0;
    int mExpectedSequence = -1;
    bool mRestartPending = false;

    int64_t mBlocksRemaining = -1;
    int64_t mTotalBlocks = 0;
    ControllerSysex mLastSent;
};

/** The firmware update while it runs: the transfer on a thread of its own
    under the modal progress window "Tavik Controller Update", whose cancel
    ends it. The thread is signalled and waited for, never killed: it looks
    at its exit signal at least every 200 ms. */
class QMXUpdater : public QMXDialogs::ProgressTask, private juce::Thread
{
public:
    static constexpr const char* kWindowTitle = "Tavik Controller Update";
    static constexpr const char* kCancelText = "Cancel";

    /** The image must stay alive while the update runs. */
    QMXUpdater (QMXConnector& connector, const std::vector<uint8_t>& firmware);
    ~QMXUpdater() override;

    /** Message thread: asks the controller into update mode (unless it is
        there already) and runs the transfer under the modal window until it
        finishes or the window is cancelled. True when the transfer finished;
        false also for a second call. */
    bool start (MidiOutputPort& output, bool alreadyInUpdateMode);
    /** MIDI input thread: the controller answered again in update mode. */
    void resume (MidiOutputPort& output) { mTransfer.resume (output); }
    /** MIDI input thread: a command-4 message of the controller. */
    void handleReply (const uint8_t* data, int size) { mTransfer.handleReply (data, size); }

    /** Ends a running update: signals the thread and waits until it has ended. */
    void cancel();

    double progress() override { return mProgress.load (std::memory_order_relaxed); }
    bool isFinished() override { return mEnded.load (std::memory_order_acquire); }

private:
    void run() override;

    QMXConnector& mConnector;
    QMXFirmwareTransfer mTransfer;
    std::atomic<double> mProgress { 0.0 };
    std::atomic<bool> mEnded { false };
    std::atomic<bool> mCompleted { false };
    bool mStarted = false;
};

} // namespace KORVANE_TAVIK_LOWBREL

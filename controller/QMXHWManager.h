#pragma once

#include "controller/ControllerSysex.h"
#include "controller/MidiPorts.h"
#include "engine/bridge/QMXMidiManagers.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** Receives what the connection manager reports, on the thread that caused it. */
class QMXHWManagerListener
{
public:
    virtual ~QMXHWManagerListener() = default;
    /** `message` is the received message, or null for the connection events. */
    virtual void hwEvent (int kind, int a, int b, const juce::MidiMessage* message) = 0;
};

/** Ends the connection to the controller. */
class QMXConnector
{
public:
    virtual ~QMXConnector() = default;
    virtual void disconnect (bool sendGoodbye, bool restartSearch) = 0;
    /** Ends at once a wait of disconnect for a rebooting controller (the
        update it waited for was cancelled). */
    virtual void cancelReconnectWait() {}
};

class QMXUpdater;

/** Finds the hardware controller among the machine's MIDI ports by the
    identity handshake, holds its ports and sends to it. One per process,
    inside the controller mapper; it knows ports, not instances.

    Threads: input arrives on the MIDI thread, the timers run on the message
    thread, sends come from the owning instance's feedback thread, a
    firmware update's from its own thread. A send
    and the disconnect that closes the controller's output are serialised by
    a send lock; the output itself is swapped under a short lock that a
    connection taken inside a delivery can always get. Neither is held while
    the shared MIDI inputs are called, since their delivery lock is held
    while this object handles a message. */
class QMXHWManager : public juce::MultiTimer,
                     public QMXMidiInputListener,
                     public juce::ChangeListener,
                     public QMXConnector
{
public:
    /** Events passed to the listeners. */
    enum Event
    {
        kConnectedInstrument = 0,
        kConnectedMidiController = 2,
        kReleasedAfterBlock = 3,
        kConnectedUpdate = 4,
        kControlChange = 5,
        kNote = 6,
        kPolyPressure = 7,
        kSearchFailed = 8,
        kNotice13 = 9,
        kNotice18To23 = 11,
        kSettingReply = 12,
        /** The controller's ports went away while connected; a new search runs. */
        kPortsVanished = 13
    };

    enum Timer
    {
        kSearchTimer = 0,
        kBlockedTimer = 1,
        kReconnectTimer = 2,
        kCloseInputsTimer = 3,
        kWatchTimer = 4
    };

    static constexpr int kSearchTickMs = 100;
    static constexpr int kStepMs = 200;
    static constexpr int kFirstStepDelayMs = 500;
    static constexpr int kCloseInputsMs = 50;
    static constexpr int kOneSecondMs = 1000;
    static constexpr int kPacingMs = 10;
    static constexpr int kLcdChars = 16;
    /** How long a controller asked into update mode needs to come back. */
    static constexpr int kRebootWaitMs = 3000;

    static constexpr const char* kUpdateSuccessTitle = "Update success!!";
    static constexpr const char* kUpdateSuccessMessage = "Please reboot Tavik Controller then press Ok";

    QMXHWManager (MidiPorts& ports, MidiInputRegistry& inputs);
    ~QMXHWManager() override;

    void addListener (QMXHWManagerListener* listener);
    void removeListener (QMXHWManagerListener* listener);

    //==========================================================================
    // Search and connection
    void startSearch();
    /** Any thread, the audio thread included. */
    bool isSearching() const noexcept { return mSearching.load (std::memory_order_acquire); }
    bool isConnected() const noexcept { return mConnected.load (std::memory_order_acquire); }
    bool isUpdateMode() const noexcept { return mUpdateMode.load (std::memory_order_acquire); }
    bool isSendingBlocked() const noexcept { return mSendingBlocked.load (std::memory_order_acquire); }
    int controllerInputId() const noexcept { return mControllerInputId.load (std::memory_order_acquire); }
    juce::String controllerInputName();
    juce::String controllerOutputName();
    /** Names of the inputs listened on, in order. */
    juce::StringArray listenedInputs();

    /** Starts timer 2: after a second the ports close and a search begins. */
    void scheduleReconnect();

    /** While a firmware update runs, a restarting disconnect first waits
        for the controller's reboot (cut short when the update is cancelled). */
    void disconnect (bool sendGoodbye, bool restartSearch) override;
    void cancelReconnectWait() override;

    //==========================================================================
    // Firmware update. Message thread; the progress window is modal.
    /** The newest update file of the update folder, else the one the user
        picks; true when an update finished. */
    bool updateFirmware();
    /** Checks the whole file (a failing one gets the error alert), then runs
        the update from it. */
    bool runUpdateFile (const juce::File& file);
    /** Runs the update of this image on the connected controller; false,
        without a message, when there is no controller output or an update
        runs already. Success is told with its alert. */
    bool sendUpdate (const std::vector<uint8_t>& firmware);
    /** Any thread. While it holds, LED and LCD messages are refused. */
    bool isUpdating() const noexcept { return mUpdating.load (std::memory_order_acquire); }
    /** "update" in the settings' resource folder. */
    static juce::File updateFolder();

    //==========================================================================
    // Input (QMXMidiInputListener)
    void midiMessageReceived (int inputId, const uint8_t* data, int size, double timeSeconds) override;
    void partialSysexReceived (int, const uint8_t*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    //==========================================================================
    // Output
    /** LED and LCD messages: paced, refused without a controller output,
        while sending is blocked and while the firmware is being updated. */
    bool sendMessage (const uint8_t* data, int size);
    bool sendLed (int ledId, bool on);
    bool showLcdText (const juce::String& line1, const juce::String& line2);
    bool showLine (const juce::String& text, bool second);
    /** Any controller command with an encoded payload (at most 28 bytes);
        these still go out while the firmware is being updated. */
    bool sendCommand (int command, const uint8_t* data, int length);

    /** The 16 characters an LCD line shows: centred, the odd space in
        front; longer texts cut. */
    static juce::String lcdLineText (const juce::String& text);

    /** Pacing sleeps taken so far, process-wide (they never happen on the
        message thread). */
    static int pacingSleeps() noexcept;

    void timerCallback (int timerId) override;

private:
    class UpdateOutput;

    struct InputRegistration
    {
        InputRegistration (QMXHWManager& manager, int id, juce::String name);
        ~InputRegistration();
        QMXHWManager& manager;
        const int id;
        const juce::String name;
    };

    void pollPorts();
    /** startSearch; `fresh` first ends a search under way. */
    void beginSearch (bool fresh);
    void sendIdentityRequest (int portIndex);
    void connectTo (const juce::String& inputName, const juce::String& outputName);
    void connectFromIdentityReply (int inputId, const juce::MidiMessage& message, int eventKind);
    void refreshInputs();
    void closeOtherInputs();
    void handleIncomingMidi (const juce::MidiMessage& message);
    void handleBlockedNotice();
    /** LCD lines go out: a controller output, not blocked, no update. */
    bool canShow();
    void sendLcdLine (const juce::String& text, int command);
    bool sendLocked (const uint8_t* data, int size);
    void notifyListeners (int kind, int a, int b, const juce::MidiMessage* message);
    juce::String inputNameOf (int inputId);
    void stopSearchTimer();
    /** Message thread: reports the controller gone when its ports are no longer listed. */
    void watchPorts();
    void waitForReboot();

    MidiPorts& mPorts;
    MidiInputRegistry& mInputs;

    std::mutex mInputsLock; // the registration list; never held while the registry is called
    std::vector<std::unique_ptr<InputRegistration>> mRegistrations;

    std::mutex mListenerLock; // held while listeners are called
    std::vector<QMXHWManagerListener*> mListeners;

    // A search start, and each search step. An in-process reply to the
    // identity request is handled inside it; nothing that handles input takes it.
    std::mutex mSearchLock;
    std::mutex mProbeLock;
    std::unique_ptr<MidiOutputPort> mProbeOutput;

    std::mutex mSendLock;   // held through a send on the controller output and by disconnect
    std::mutex mOutputLock; // controller output, its names, the connected state; held briefly
    std::unique_ptr<MidiOutputPort> mControllerOutput;
    std::unique_ptr<MidiOutputPort> mRetiredOutput;
    juce::String mInputName;
    juce::String mOutputName;

    std::atomic<int> mPortIndex { 0 };
    std::atomic<int> mOutputCount { 0 };
    std::atomic<bool> mConnected { false };
    std::atomic<bool> mSearching { false };
    std::atomic<uint32_t> mLastStepTime { 0 };
    std::atomic<bool> mUpdateMode { false };
    std::atomic<bool> mSendingBlocked { false };
    std::atomic<int> mControllerInputId { -1 };

    // The running update; the pointer is read by the MIDI input thread.
    std::mutex mUpdateLock;
    QMXUpdater* mUpdater = nullptr;
    std::atomic<bool> mUpdating { false };
    /** What the update sends through: whatever controller output is open. */
    std::unique_ptr<MidiOutputPort> mUpdateOutput;
    std::mutex mRebootLock;
    std::condition_variable mRebootWake;
    bool mRebootWaitCancelled = false;
    /** Cleared by the destructor, for an update whose window was still up. */
    std::shared_ptr<std::atomic<bool>> mAlive = std::make_shared<std::atomic<bool>> (true);
};

} // namespace KORVANE_TAVIK_LOWBREL

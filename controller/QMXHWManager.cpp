/*
 * Finds a MIDI controller by listening on every input it can open while it sends an identity
 * request to one output at a time; the reply's input and the output being tried become the
 * connection. From then on messages from that input become listener events, and what goes to the
 * device leaves through one output under a send lock. Timers on the message thread step the
 * search, close the spare inputs, watch the port lists and release a device that reported itself
 * blocked. Disconnecting empties the connection and can start a new search. A firmware update
 * shares the same output and reply path, and LED and LCD messages are refused while it runs.
 */
#include "controller/QMXHWManager.h"

#include "controller/QMXFirmwareUpdate.h"
#include "controller/QMXHWMidiMessage.h"
#include "library/KorvaneFindFolder.h"
#include "platform/QMXDialogs.h"

#include <algorithm>
#include <thread>

namespace KORVANE_TAVIK_LOWBREL
{

using namespace ControllerProtocol;

namespace
{
// Both counters are shared by all threads and managers of the process. They only count and guard
// no other data, so relaxed ordering is enough.
std::atomic<int> sPacingCounter { 0 };
std::atomic<int> sPacingSleeps { 0 };

// Wraps to zero after 2^32 ms, so times are compared by their signed difference, not by which is
// larger.
uint32_t nowMs() noexcept
{
    return juce::Time::getMillisecondCounter();
}

/** The device is slow to take messages; the sender waits, but never on the
    message thread, which must not stall (the last LED messages of a closing
    plug-in are sent from it). */
void pace()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        return;
    sPacingSleeps.fetch_add (1, std::memory_order_relaxed);
    std::this_thread::sleep_for (std::chrono::milliseconds (QMXHWManager::kPacingMs));
}

// Upper half of the status byte; the channel in the lower half is masked off before comparing, so
// 0x95 & 0xF0 = 0x90 is a note-on on any channel.
constexpr int kStatusControlChange = 0xB0;
constexpr int kStatusNoteOff = 0x80;
constexpr int kStatusNoteOn = 0x90;
constexpr int kStatusPolyPressure = 0xA0;
} // namespace

// Registers nothing itself: the id comes from a registration already made, and this object takes
// over the duty of removing it.
QMXHWManager::InputRegistration::InputRegistration (QMXHWManager& m, int inputId, juce::String inputName)
    : manager (m), id (inputId), name (std::move (inputName))
{
}

// Calls the registry, so a registration must be destroyed with mInputsLock free. Callers move it
// out of the list under the lock and let it die afterwards.
QMXHWManager::InputRegistration::~InputRegistration()
{
    if (id >= 1)
        manager.mInputs.removeListener (&manager, id);
}

/** The update's way out: the controller output of the moment, under the
    send lock, so it never writes to an output a disconnect has closed. */
class QMXHWManager::UpdateOutput : public MidiOutputPort
{
public:
    explicit UpdateOutput (QMXHWManager& m) : manager (m) {}
    // Goes past sendMessage, which refuses everything while an update runs. A blocked or absent
    // output still gives false.
    bool send (const uint8_t* data, int size) override { return manager.sendLocked (data, size); }

private:
    QMXHWManager& manager;
};

QMXHWManager::QMXHWManager (MidiPorts& ports, MidiInputRegistry& inputs)
    : mPorts (ports), mInputs (inputs), mUpdateOutput (std::make_unique<UpdateOutput> (*this))
{
}

QMXHWManager::~QMXHWManager()
{
    // An update whose window is still up (the plug-in closes meanwhile)
    // ends first: its thread uses this object.
    mAlive->store (false, std::memory_order_release);
    QMXUpdater* running = nullptr;
    {
        const std::lock_guard<std::mutex> lock (mUpdateLock);
        // Taken out under the lock, so a reply arriving from now on no longer reaches the updater;
        // cancel is called once the lock is free again.
        running = mUpdater;
        mUpdater = nullptr;
    }
    if (running != nullptr)
        running->cancel();
    mUpdating.store (false, std::memory_order_release);

    disconnect (true, false);
    stopTimer (kSearchTimer);
    stopTimer (kReconnectTimer);
    stopTimer (kBlockedTimer);
    stopTimer (kCloseInputsTimer);
    stopTimer (kWatchTimer);
    mSearching.store (false, std::memory_order_release);
    {
        const std::lock_guard<std::mutex> lock (mProbeLock);
        mProbeOutput.reset();
    }
    std::vector<std::unique_ptr<InputRegistration>> closing;
    {
        const std::lock_guard<std::mutex> lock (mInputsLock);
        // disconnect has cleared the input name and so closed the listed inputs already; this
        // takes whatever was registered after that.
        closing.swap (mRegistrations);
    }
    closing.clear();
}

// Null and repeated listeners are ignored, so one removeListener is enough however often it was
// added.
void QMXHWManager::addListener (QMXHWManagerListener* listener)
{
    const std::lock_guard<std::mutex> lock (mListenerLock);
    if (listener != nullptr && std::find (mListeners.begin(), mListeners.end(), listener) == mListeners.end())
        mListeners.push_back (listener);
}

// Waits for a notification under way on another thread. Once this returns the listener is not
// called again and may be destroyed.
void QMXHWManager::removeListener (QMXHWManagerListener* listener)
{
    const std::lock_guard<std::mutex> lock (mListenerLock);
    mListeners.erase (std::remove (mListeners.begin(), mListeners.end(), listener), mListeners.end());
}

// mListenerLock is not recursive: a hwEvent must not add or remove listeners, or cause another
// notification, on the same thread.
void QMXHWManager::notifyListeners (int kind, int a, int b, const juce::MidiMessage* message)
{
    // Held while they run: a listener that removed itself is not called again.
    const std::lock_guard<std::mutex> lock (mListenerLock);
    for (auto* listener : mListeners)
        listener->hwEvent (kind, a, b, message);
}

juce::String QMXHWManager::controllerInputName()
{
    const std::lock_guard<std::mutex> lock (mOutputLock);
    return mInputName;
}

// A disconnect clears only the input name, so this keeps the last output's name; watchPorts asks
// isConnected first.
juce::String QMXHWManager::controllerOutputName()
{
    const std::lock_guard<std::mutex> lock (mOutputLock);
    return mOutputName;
}

juce::StringArray QMXHWManager::listenedInputs()
{
    const std::lock_guard<std::mutex> lock (mInputsLock);
    juce::StringArray names;
    for (const auto& r : mRegistrations)
        names.add (r->name);
    return names;
}

// Gives an empty string for an id that is not, or not yet, in the list.
juce::String QMXHWManager::inputNameOf (int inputId)
{
    const std::lock_guard<std::mutex> lock (mInputsLock);
    for (const auto& r : mRegistrations)
        if (r->id == inputId)
            return r->name;
    return {};
}

//==============================================================================
void QMXHWManager::startSearch()
{
    beginSearch (false);
}

// Inputs are opened before the first request goes out, so that its reply finds someone listening.
// This sends to output 0 only; pollPorts goes on to the others.
void QMXHWManager::beginSearch (bool fresh)
{
    // One search start at a time: two at once would register the inputs
    // twice over, each closing what the other had just opened.
    const std::lock_guard<std::mutex> search (mSearchLock);
    if (fresh)
        stopSearchTimer();
    else if (isTimerRunning (kSearchTimer))
        return;
    refreshInputs();
    // Fixes the length of the pass. An output that raises the number of ports later on is not
    // tried before the next search.
    mOutputCount.store (mPorts.outputNames().size(), std::memory_order_release);
    mConnected.store (false, std::memory_order_release);
    mPortIndex.store (0, std::memory_order_release);
    mSearching.store (true, std::memory_order_release);
    // Set in the future to give the first output more time. Started at 10000, the stored time is
    // 10500, and pollPorts takes its first step once the clock is past 10700.
    mLastStepTime.store (nowMs() + kFirstStepDelayMs, std::memory_order_release);
    startTimer (kSearchTimer, kSearchTickMs);
    // Has to come last. An in-process reply connects before the send returns, and the stores and
    // the timer start above would undo that connection if they followed it.
    if (mOutputCount.load (std::memory_order_acquire) > 0)
        sendIdentityRequest (0);
}

// Takes no lock: connectTo calls it, possibly on a thread that already holds mSearchLock for the
// request being answered.
void QMXHWManager::stopSearchTimer()
{
    stopTimer (kSearchTimer);
    mSearching.store (false, std::memory_order_release);
}

// One tick of the search. Ticks come every 100 ms but a step needs more than 200 ms since the last
// one, so at exact ticks every third one moves on.
void QMXHWManager::pollPorts()
{
    {
        // A search another thread starts meanwhile is not stopped by this step.
        const std::lock_guard<std::mutex> search (mSearchLock);
        // The search may have ended while this call waited for the lock.
        if (! isTimerRunning (kSearchTimer))
            return;
        const uint32_t now = nowMs();
        // Before the stored time the difference wraps to a large number.
        if (static_cast<int32_t> (now - mLastStepTime.load (std::memory_order_acquire)) <= kStepMs)
            return;
        mLastStepTime.store (now, std::memory_order_release);

        if (! isConnected())
        {
            // The index moves before the request is sent, because the reply handler reads it to
            // learn which output was answered. With 3 outputs the steps try 1 and 2, and next = 3
            // ends the pass.
            const int next = mPortIndex.fetch_add (1, std::memory_order_acq_rel) + 1;
            if (next < mOutputCount.load (std::memory_order_acquire))
            {
                sendIdentityRequest (next);
                return;
            }
        }

        stopSearchTimer();
        {
            const std::lock_guard<std::mutex> lock (mProbeLock);
            mProbeOutput.reset();
        }
        if (isConnected())
        {
            closeOtherInputs();
            return;
        }
        // A failed pass starts over at the first output. With no controller name stored,
        // closeOtherInputs closes all inputs.
        mPortIndex.store (0, std::memory_order_release);
        closeOtherInputs();
    }
    // mSearchLock must be free by now, since the startSearch below takes it again.
    notifyListeners (kSearchFailed, 0, 0, nullptr);
    // A rebooting controller may take longer than one pass to come back.
    if (isUpdating())
        startSearch();
}

// Keeps at most one probe output open: the previous one is closed first, even when the index turns
// out to be out of range. The names are read afresh, so the list may have shrunk since the search
// counted it.
void QMXHWManager::sendIdentityRequest (int portIndex)
{
    const auto names = mPorts.outputNames();
    // The reply may come back on this thread before the send returns; the
    // probe's own lock is all that is held then.
    const std::lock_guard<std::mutex> lock (mProbeLock);
    mProbeOutput.reset();
    if (portIndex < 0 || portIndex >= names.size())
        return;
    mProbeOutput = mPorts.openOutput (names[portIndex]);
    // An output that could not be opened just uses up its step, and the search moves on.
    if (mProbeOutput != nullptr)
        mProbeOutput->send (kIdentityRequest.data(), static_cast<int> (kIdentityRequest.size()));
}

// The output is opened before the lock is taken, to keep the lock short. If opening fails the
// connection still stands for input, and sends return false.
void QMXHWManager::connectTo (const juce::String& inputName, const juce::String& outputName)
{
    stopSearchTimer();
    auto output = mPorts.openOutput (outputName);
    {
        // Only the short lock: this runs inside a delivery, which a send on
        // in-process ports may be waiting for. An output still here is kept
        // until a disconnect can close it without a send under way.
        const std::lock_guard<std::mutex> lock (mOutputLock);
        mInputName = inputName;
        mOutputName = outputName;
        // sendLocked uses its pointer after letting go of mOutputLock, so destroying the old
        // output here could pull it away in mid-send.
        if (mControllerOutput != nullptr)
            mRetiredOutput = std::move (mControllerOutput);
        mControllerOutput = std::move (output);
        mSendingBlocked.store (false, std::memory_order_release);
        mConnected.store (true, std::memory_order_release);
    }
    // Starts the regular check that both ports are still listed.
    startTimer (kWatchTimer, kOneSecondMs);
}

void QMXHWManager::connectFromIdentityReply (int inputId, const juce::MidiMessage& message, int eventKind)
{
    // Stored before connectTo marks the connection: from then on messages are accepted only from
    // this id.
    mControllerInputId.store (inputId, std::memory_order_release);
    const auto outputs = mPorts.outputNames();
    const int index = mPortIndex.load (std::memory_order_acquire);
    connectTo (inputNameOf (inputId), index >= 0 && index < outputs.size() ? outputs[index] : juce::String());
    // The other inputs can't be closed here, because removing them calls the registry while it is
    // delivering this message. The timer does it shortly after on the message thread.
    startTimer (kCloseInputsTimer, kCloseInputsMs);
    const auto version = QMXHWMidiMessage::identityVersion (message);
    // Update mode ends only here. A disconnect leaves the flag set, so LED and LCD messages stay
    // refused until the controller answers in one of its normal modes.
    mUpdateMode.store (false, std::memory_order_release);
    notifyListeners (eventKind, 0, static_cast<int> (version), nullptr);
}

// Drops all registrations before making new ones. Both steps call the registry, so mInputsLock is
// held only to swap the old list out and to put the new one in.
void QMXHWManager::refreshInputs()
{
    std::vector<std::unique_ptr<InputRegistration>> closing;
    {
        const std::lock_guard<std::mutex> lock (mInputsLock);
        closing.swap (mRegistrations);
    }
    closing.clear();

    const auto names = mPorts.inputNames();
    std::vector<std::unique_ptr<InputRegistration>> opened;
    // Goes backwards and inserts at the front, which keeps port order: for A, B, C it opens C,
    // then B, then A, and the list reads A, B, C.
    for (int i = names.size(); --i >= 0;)
    {
        // Registered before it is listed here: its first message finds no
        // name and counts as from no known input until then.
        const int id = mInputs.addListener (this, names[i]);
        if (id > 0)
            opened.insert (opened.begin(), std::make_unique<InputRegistration> (*this, id, names[i]));
    }
    const std::lock_guard<std::mutex> lock (mInputsLock);
    for (auto& r : opened)
        mRegistrations.push_back (std::move (r));
}

// Goes by name, so several inputs named like the controller's all stay open; midiMessageReceived
// then tells them apart by id. Without a stored name nothing is kept.
void QMXHWManager::closeOtherInputs()
{
    const auto keep = controllerInputName();
    std::vector<std::unique_ptr<InputRegistration>> closing;
    {
        const std::lock_guard<std::mutex> lock (mInputsLock);
        // Backwards, so erasing entry i does not shift the ones still to be looked at.
        for (int i = static_cast<int> (mRegistrations.size()); --i >= 0;)
        {
            auto& r = mRegistrations[static_cast<size_t> (i)];
            if (keep.isEmpty() || r->name != keep)
            {
                closing.push_back (std::move (r));
                mRegistrations.erase (mRegistrations.begin() + i);
            }
        }
    }
    closing.clear();
}

// Takes the send lock before the output lock, the same order as sendLocked; the reverse could
// deadlock. The calling thread waits for a send under way and, with an update running and a
// restart asked for, also for the reboot.
void QMXHWManager::disconnect (bool sendGoodbye, bool restartSearch)
{
    stopTimer (kWatchTimer);
    std::unique_ptr<MidiOutputPort> closing, retired;
    {
        // No send is under way once the send lock is held, and none starts
        // on this output after it is taken out.
        const std::lock_guard<std::mutex> sendLock (mSendLock);
        // Read before the flag is cleared below, so that a blocked controller gets no goodbye.
        const bool blocked = isSendingBlocked();
        {
            const std::lock_guard<std::mutex> lock (mOutputLock);
            mInputName = {};
            closing = std::move (mControllerOutput);
            // connectTo retires an output under this lock, on the MIDI thread.
            retired = std::move (mRetiredOutput);
            mSendingBlocked.store (false, std::memory_order_release);
            mConnected.store (false, std::memory_order_release);
        }
        // Still under the send lock, so the goodbye is the last message on this output.
        if (closing != nullptr && sendGoodbye && ! blocked)
        {
            ControllerSysex goodbye;
            if (buildControllerSysex (goodbye, static_cast<uint8_t> (SentCommand::goodbye), nullptr, 0, kTarget, true))
                closing->send (goodbye.bytes.data(), goodbye.count);
        }
        // Closed while the send lock is held, since a send begun before the output was replaced
        // may have been using it until then.
        retired.reset();
    }
    closing.reset();
    // The input name is empty by now, so this closes the controller's own input too.
    closeOtherInputs();
    if (! restartSearch)
        return;
    if (isUpdating())
        waitForReboot();
    // The inputs a search under way listened on were closed above: a new
    // pass begins, whoever started that one.
    beginSearch (true);
}

// The flag is tested before sleeping and after each wake-up, so a cancel that came first ends the
// wait at once and a spurious wake-up does not.
void QMXHWManager::waitForReboot()
{
    std::unique_lock<std::mutex> lock (mRebootLock);
    mRebootWake.wait_for (lock, std::chrono::milliseconds (kRebootWaitMs), [this] { return mRebootWaitCancelled; });
}

void QMXHWManager::cancelReconnectWait()
{
    {
        // Setting the flag under the lock keeps it from falling between the waiter's test and its
        // sleep, where the wake-up would be lost.
        const std::lock_guard<std::mutex> lock (mRebootLock);
        mRebootWaitCancelled = true;
    }
    mRebootWake.notify_all();
}

//==============================================================================
void QMXHWManager::midiMessageReceived (int inputId, const uint8_t* data, int size, double)
{
    if (! isWholeMidiMessage (data, size))
        return;
    const juce::MidiMessage message (data, size);

    // Once connected, other inputs are ignored altogether, identity replies included, so a second
    // controller cannot take over the connection.
    if (isConnected())
    {
        if (inputId == controllerInputId())
            handleIncomingMidi (message);
        return;
    }
    if (! message.isSysEx())
        return;

    switch (QMXHWMidiMessage::identityMode (message))
    {
        case kModeMidiController:
            connectFromIdentityReply (inputId, message, kConnectedMidiController);
            return;
        case kModeInstrument:
            connectFromIdentityReply (inputId, message, kConnectedInstrument);
            return;
        case kModeFirmwareUpdate:
        {
            // As in connectFromIdentityReply, the id is stored before the connection is marked.
            mControllerInputId.store (inputId, std::memory_order_release);
            const auto outputs = mPorts.outputNames();
            const int index = mPortIndex.load (std::memory_order_acquire);
            connectTo (inputNameOf (inputId), index >= 0 && index < outputs.size() ? outputs[index] : juce::String());
            notifyListeners (kConnectedUpdate, 0, 0, nullptr);
            mUpdateMode.store (true, std::memory_order_release);
            const std::lock_guard<std::mutex> lock (mUpdateLock);
            // resume comes after connectTo because the update sends through whatever output is
            // then open. The lock keeps the updater alive during the call: sendUpdate clears the
            // pointer under it before destroying the updater.
            if (mUpdater != nullptr)
                mUpdater->resume (*mUpdateOutput);
            return;
        }
        default:
            return;
    }
}

// Reached only for the connected controller's input. A message raises at most one event, and kinds
// not listed here are dropped.
void QMXHWManager::handleIncomingMidi (const juce::MidiMessage& message)
{
    if (! message.isSysEx())
    {
        const auto* raw = message.getRawData();
        switch (raw[0] & 0xF0)
        {
            case kStatusControlChange: notifyListeners (kControlChange, raw[1], raw[2], &message); return;
            // Note-on and note-off share one event; a listener tells them apart by the message
            // passed along.
            case kStatusNoteOn:
            case kStatusNoteOff: notifyListeners (kNote, raw[1], raw[2], &message); return;
            case kStatusPolyPressure: notifyListeners (kPolyPressure, raw[1], raw[2], &message); return;
            default: return;
        }
    }

    if (! QMXHWMidiMessage (message).isControllerMessage())
        return;
    if (QMXHWMidiMessage::isBlockedNotice (message))
        handleBlockedNotice();
    else if (QMXHWMidiMessage::isNotice13 (message))
        notifyListeners (kNotice13, 0, 0, &message);
    else if (QMXHWMidiMessage::isNotice18To23 (message))
        notifyListeners (kNotice18To23, 0, 0, &message);
    else if (QMXHWMidiMessage::hasCommand (message, static_cast<int> (ReceivedCommand::setting)))
        notifyListeners (kSettingReply, 0, 0, &message);
    else if (QMXHWMidiMessage::isUpdateAck (message))
    {
        // Without a running update an acknowledgement means nothing; so do
        // template acknowledgements.
        const std::lock_guard<std::mutex> lock (mUpdateLock);
        if (mUpdater != nullptr)
            mUpdater->handleReply (message.getRawData(), message.getRawDataSize());
    }
}

// Sends stop at once through the flag, but the disconnect is left to the timer, as it closes
// inputs and must not run inside a delivery. A further notice within the second starts the second
// again.
void QMXHWManager::handleBlockedNotice()
{
    mSendingBlocked.store (true, std::memory_order_release);
    startTimer (kBlockedTimer, kOneSecondMs);
}

//==============================================================================
bool QMXHWManager::sendLocked (const uint8_t* data, int size)
{
    // Held through the whole send, while mOutputLock only covers reading the pointer. That way
    // connectTo can swap the output during a slow send without waiting for it.
    const std::lock_guard<std::mutex> sendLock (mSendLock);
    MidiOutputPort* output = nullptr;
    {
        const std::lock_guard<std::mutex> lock (mOutputLock);
        if (isSendingBlocked())
            return false;
        output = mControllerOutput.get();
    }
    // Stays open: only a disconnect closes it, and that waits for the send lock.
    return output != nullptr && output->send (data, size);
}

bool QMXHWManager::sendMessage (const uint8_t* data, int size)
{
    // Every 16th call in the process sleeps first: a counter at 15 becomes 16, and 16 % 16 is 0.
    // Refused messages count as well.
    if ((sPacingCounter.fetch_add (1, std::memory_order_relaxed) + 1) % 16 == 0)
        pace();
    // Tested after the sleep, so an update that began meanwhile is noticed.
    if (isUpdating() || isUpdateMode())
        return false;
    return sendLocked (data, size);
}

bool QMXHWManager::sendLed (int ledId, bool on)
{
    {
        // Without an output the message is dropped before sendMessage, so it neither counts
        // towards the pacing nor sleeps.
        const std::lock_guard<std::mutex> lock (mOutputLock);
        if (mControllerOutput == nullptr)
            return false;
    }
    const auto message = controllerLedMessage (static_cast<uint8_t> (ledId), on);
    return sendMessage (message.data(), static_cast<int> (message.size()));
}

// The result has exactly kLcdChars characters, which sendLcdLine relies on when it indexes them.
// "Piano" leaves 11 spaces, 6 in front and 5 behind; an empty text gives a blank line.
juce::String QMXHWManager::lcdLineText (const juce::String& text)
{
    const int length = text.length();
    if (length >= kLcdChars)
        return text.substring (0, kLcdChars);
    const int spaces = kLcdChars - length;
    return juce::String::repeatedString (" ", (spaces + 1) / 2) + text + juce::String::repeatedString (" ", spaces / 2);
}

bool QMXHWManager::canShow()
{
    // A blocked controller takes nothing, and saying it was shown would be wrong.
    if (isUpdating() || isUpdateMode() || isSendingBlocked())
        return false;
    const std::lock_guard<std::mutex> lock (mOutputLock);
    return mControllerOutput != nullptr;
}

void QMXHWManager::sendLcdLine (const juce::String& text, int command)
{
    // Asked again for each line, since an update or a block may begin between the two lines of
    // showLcdText.
    if (! canShow())
        return;
    const auto line = lcdLineText (text);
    // One byte a character: Latin-1 as it is, anything beyond it as '?'.
    uint8_t bytes[kLcdChars];
    for (int i = 0; i < kLcdChars; ++i)
    {
        const auto c = static_cast<uint32_t> (line[i]);
        // 'é' is 233 and passes as it is; the euro sign is 8364 and becomes '?'.
        bytes[i] = static_cast<uint8_t> (c < 256 ? c : '?');
    }
    ControllerSysex message;
    if (buildControllerSysex (message, static_cast<uint8_t> (command), bytes, kLcdChars, kTarget, true))
        sendMessage (message.bytes.data(), message.count);
}

// True means the controller could take text when asked; the result of the two sends is not passed
// on.
bool QMXHWManager::showLcdText (const juce::String& line1, const juce::String& line2)
{
    if (! canShow())
        return false;
    sendLcdLine (line1, static_cast<int> (SentCommand::lcdLine1));
    sendLcdLine (line2, static_cast<int> (SentCommand::lcdLine2));
    return true;
}

bool QMXHWManager::showLine (const juce::String& text, bool second)
{
    if (! canShow())
        return false;
    sendLcdLine (text, static_cast<int> (second ? SentCommand::lcdLine2 : SentCommand::lcdLine1));
    return true;
}

// Sleeps before each command, not every 16th, unless called on the message thread. Using
// sendLocked directly skips the update check but still respects a block.
bool QMXHWManager::sendCommand (int command, const uint8_t* data, int length)
{
    ControllerSysex message;
    const bool built = buildControllerSysex (message, static_cast<uint8_t> (command), data, length, kTarget, true);
    pace();
    return built && sendLocked (message.bytes.data(), message.count);
}

int QMXHWManager::pacingSleeps() noexcept
{
    return sPacingSleeps.load (std::memory_order_relaxed);
}

//==============================================================================
void QMXHWManager::watchPorts()
{
    if (! isConnected())
    {
        stopTimer (kWatchTimer);
        return;
    }
    const auto input = controllerInputName();
    const auto output = controllerOutputName();
    // An empty name has nothing to look for and counts as listed; otherwise such a connection
    // would be dropped at the first check.
    const bool inputListed = input.isEmpty() || mPorts.inputNames().contains (input);
    const bool outputListed = output.isEmpty() || mPorts.outputNames().contains (output);
    if (inputListed && outputListed)
        return;
    // Listeners hear of it before the connection is taken down, so isConnected() can still be true
    // inside this event. No goodbye is sent, as the port is gone.
    notifyListeners (kPortsVanished, 0, 0, nullptr);
    disconnect (false, true);
}

// These timers repeat until stopped, so the ones meant to fire once stop themselves before doing
// their work.
void QMXHWManager::timerCallback (int timerId)
{
    switch (timerId)
    {
        case kSearchTimer:
            pollPorts();
            return;
        case kBlockedTimer:
            stopTimer (kBlockedTimer);
            // No goodbye and no new search: after a block the manager stays disconnected until a
            // search is started.
            disconnect (false, false);
            notifyListeners (kReleasedAfterBlock, 0, 0, nullptr);
            return;
        case kReconnectTimer:
            stopTimer (kReconnectTimer);
            disconnect (false, true);
            return;
        case kCloseInputsTimer:
            stopTimer (kCloseInputsTimer);
            closeOtherInputs();
            return;
        case kWatchTimer:
            watchPorts();
            return;
        default:
            return;
    }
}

void QMXHWManager::scheduleReconnect()
{
    // Calling it again within the second starts the second afresh.
    startTimer (kReconnectTimer, kOneSecondMs);
}

//==============================================================================
juce::File QMXHWManager::updateFolder()
{
    return KorvaneFindFolder::getInstance()->getResourcesFolder().getChildFile ("update");
}

bool QMXHWManager::updateFirmware()
{
    // Nothing to choose while one runs: the second would be refused anyway.
    if (isUpdating())
        return false;
    const auto file = QMXFirmwareFile::choose (updateFolder());
    // An empty File means nothing was chosen; the update then ends without a message.
    return file != juce::File() && runUpdateFile (file);
}

bool QMXHWManager::runUpdateFile (const juce::File& file)
{
    std::vector<uint8_t> firmware;
    if (! QMXFirmwareFile::readOrAlert (file, firmware))
        return false;
    return sendUpdate (firmware);
}

// The local unique_ptr owns the updater, while mUpdater only lends it to the MIDI thread and the
// destructor. It must therefore be cleared under mUpdateLock before the updater is destroyed.
bool QMXHWManager::sendUpdate (const std::vector<uint8_t>& firmware)
{
    {
        const std::lock_guard<std::mutex> lock (mOutputLock);
        if (mControllerOutput == nullptr)
            return false;
    }
    auto updater = std::make_unique<QMXUpdater> (*this, firmware);
    {
        const std::lock_guard<std::mutex> lock (mUpdateLock);
        // With an update already registered, the new updater is discarded without having been
        // started.
        if (mUpdater != nullptr)
            return false;
        mUpdater = updater.get();
        mUpdating.store (true, std::memory_order_release);
    }
    {
        const std::lock_guard<std::mutex> lock (mRebootLock);
        // A cancel left from an earlier update would end the next reboot wait at once, so it is
        // cleared before the start.
        mRebootWaitCancelled = false;
    }

    // A copy of the shared pointer, because the member itself may be gone when start returns.
    const auto alive = mAlive;
    const bool finished = updater->start (*mUpdateOutput, isUpdateMode());
    if (! alive->load (std::memory_order_acquire))
        return false; // this object went while the window showed; its destructor ended the update

    {
        // Taking the lock waits for a reply or resume still being handled on the MIDI thread, so
        // the reset below cannot destroy the updater under it.
        const std::lock_guard<std::mutex> lock (mUpdateLock);
        mUpdater = nullptr;
        mUpdating.store (false, std::memory_order_release);
    }
    updater.reset();
    if (finished)
        showMessageBox (3, kUpdateSuccessTitle, kUpdateSuccessMessage, "Ok", QMXDialogs::getAlertLookAndFeel());
    return finished;
}

} // namespace KORVANE_TAVIK_LOWBREL

#pragma once

#include "engine/commands/KQCommandQueueT.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace KORVANE_TAVIK_LOWBREL
{

class AudioProcessorInterface;
class KernelGlobals;
class ParameterReaderInterface;

//==============================================================================
/** Where the record manager's messages go at the end of a host block: the
    host's MIDI output buffer, adapted by the processor. */
class HostMidiSink
{
public:
    virtual ~HostMidiSink() = default;
    /** False when the message does not fit without allocating. Audio thread. */
    virtual bool addMessage (const uint8_t* bytes, int size, int sample) noexcept = 0;
};

/** The MIDI note the mapping assigns to an engine parameter; negative when none. */
class MidiNoteLookup
{
public:
    virtual ~MidiNoteLookup() = default;
    virtual int noteForParameter (int id) noexcept = 0;
};

/** Pads and sequencer notes to the host's MIDI output (VST and RTAS shells).
    Audio thread only, but for setNoteLookup. */
class QMXMidiRecordManager
{
public:
    /** Room for 256 (stamp, message) pairs: a busy host block of 128 notes fits. */
    static constexpr int kFifoWords = 512;
    static constexpr int kFirstPadParameter = 2463;

    QMXMidiRecordManager();
    ~QMXMidiRecordManager();

    void attach (AudioProcessorInterface* processor, KernelGlobals* globals) noexcept;
    /** The mapping's notes; without one a pad sends the note it plays (60 + pad). */
    void setNoteLookup (MidiNoteLookup* lookup) noexcept { mLookup.store (lookup, std::memory_order_release); }

    /** The note sent for a pad parameter id; negative when there is none. */
    int padNote (int id) noexcept;

    /** Start of a host block: its transport result (2 started, 4 stopped, 0 nothing new). */
    void setRecordState (int result) noexcept;
    /** A pad from the host path or the controller ("Send Midi from Pads"). */
    void captureMidi (int status, int data1, int data2) noexcept;
    /** A note the engine played in the given engine block ("Send Midi from Sequencer"). */
    void captureEngineMidi (int status, int data1, int data2, int32_t engineBlock) noexcept;
    /** End of a host block of `frames` frames whose first rendered engine block
        follows the counter value `engineBlock`, `carry` frames into it. Notes
        that do not fit the host's buffer wait for the next block, in order. */
    void writeToHostBuffer (int32_t engineBlock, unsigned carry, int frames, HostMidiSink& sink) noexcept;

    int pendingWords() const noexcept { return mUsed; }

private:
    bool shellSendsMidi() noexcept;
    bool parameterOn (int id) noexcept;
    void pushPair (uint32_t stamp, int status, int data1, int data2) noexcept;

    AudioProcessorInterface* mProcessor = nullptr;
    KernelGlobals* mGlobals = nullptr;
    std::atomic<MidiNoteLookup*> mLookup { nullptr };
    bool mTransportOn = false;
    uint32_t mHostBlockStamp = 0;

    uint32_t mFifo[kFifoWords] {};
    int mRead = 0;
    int mUsed = 0;
};

//==============================================================================
/** A listener of the shared MIDI inputs; called on the MIDI input thread. */
class QMXMidiInputListener
{
public:
    virtual ~QMXMidiInputListener() = default;
    /** One complete message of the input `inputId`; `timeSeconds` is its arrival time. */
    virtual void midiMessageReceived (int inputId, const uint8_t* data, int size, double timeSeconds) = 0;
    virtual void partialSysexReceived (int inputId, const uint8_t* data) = 0;
};

/** The registration side of the shared MIDI inputs. Message thread. */
class MidiInputRegistry
{
public:
    virtual ~MidiInputRegistry() = default;
    /** The input id (never 0 or -1 for an opened device); 0 for the
        controller's private port; -1 when the device is missing or fails to open. */
    virtual int addListener (QMXMidiInputListener* listener, const juce::String& deviceName) = 0;
    /** After this returns the listener is not called again for that input. */
    virtual void removeListener (QMXMidiInputListener* listener, int inputId) = 0;
    /** True while an input of that name is open and the system still lists it. */
    virtual bool isInputOpen (const juce::String& deviceName) = 0;
};

/** One queued MIDI clock input event, as the audio thread sees it. */
struct MidiClockEvent
{
    int kind = 5;            // 1 clock, 2 start, 3 stop, 4 continue, 5 nothing
    uint8_t beatFlag = 0;
    uint8_t restartFlag = 0;
    float tempo = 120.0f;
    double position = 0.0;
};

/** MIDI clock input (standalone host kind): measures the tempo and counts
    clocks on the MIDI thread, hands records to the audio thread in a ring. */
class QMXMidiClockManager : public QMXMidiInputListener
{
public:
    static constexpr const char* kNoClock = "NO MIDI CLOCK";
    static constexpr int kFreshClockParameter = 3254;
    static constexpr double kMinTempo = 10.0;
    static constexpr double kMaxTempo = 300.0;

    QMXMidiClockManager (ParameterReaderInterface* parameters, MidiInputRegistry* inputs);
    ~QMXMidiClockManager() override;

    /** Message thread. False when the device could not be opened (no input
        is selected then); true otherwise, "NO MIDI CLOCK" included. */
    bool selectClockInput (const juce::String& name);
    /** Message thread: whether `name` is the selected input and still open. */
    bool isClockInput (const juce::String& name);
    const juce::String& deviceName() const noexcept { return mDeviceName; }
    int inputId() const noexcept { return mInputId.load (std::memory_order_relaxed); }

    void midiMessageReceived (int inputId, const uint8_t* data, int size, double timeSeconds) override;
    void partialSysexReceived (int, const uint8_t*) override {}

    /** Audio thread: the next queued clock event; false when none waits. */
    bool popClockEvent (MidiClockEvent& event) noexcept;
    void discardClockEvents() noexcept;

private:
    void handleMidiMessage (uint8_t status, double timeSeconds) noexcept;
    bool fresh() noexcept;
    void resetTempoMeasurement() noexcept;
    void measure (double timeSeconds) noexcept;
    void pushRecord (int kind, double timeSeconds) noexcept;

    ParameterReaderInterface* mParameters;
    MidiInputRegistry* mInputs;
    juce::String mDeviceName;
    // Written on the message thread, compared on the MIDI thread.
    std::atomic<int> mInputId { 0 };

    // MIDI thread.
    bool mStartOnFirstClock = true;
    bool mStopped = true;
    int32_t mClockCount = 0;
    double mTempo = 120.0;
    int mPeriodIndex = 0;
    int mValidPeriods = 0;
    double mLastClockTime = 0.0;
    bool mHaveLastClock = false;
    double mPeriods[2] { 60.0 / (120.0 * 24.0), 60.0 / (120.0 * 24.0) };

    // Audio thread.
    int32_t mBeatClock = -1;
    bool mBeatPending = false;
    bool mRestartPending = false;
    double mClockPosition = 0.0;

    MidiClockInputQueue mRing;
};

//==============================================================================
/** A MIDI output that sends each message at a given millisecond time
    (juce::Time::getMillisecondCounterHiRes) on its own thread. */
class MidiClockOutput
{
public:
    virtual ~MidiClockOutput() = default;
    /** Audio thread, lock-free; false when the queue is full. */
    virtual bool sendAt (uint8_t byte, double timeMs) noexcept = 0;
};

/** A MidiClockOutput over any "send now" device: a fixed ring from the audio
    thread to a sender thread that wakes every millisecond and sends what is
    due. The thread runs from construction to destruction. */
class TimedMidiSender : public MidiClockOutput
{
public:
    static constexpr int kQueueSize = 1024;

    TimedMidiSender();
    ~TimedMidiSender() override;

    bool sendAt (uint8_t byte, double timeMs) noexcept override;

protected:
    /** Starts the sender thread; the derived class calls it once it can send. */
    void startSending();
    /** Stops the sender thread and waits for it; the derived class's destructor calls it. */
    void stopSending();
    /** Sender thread. */
    virtual void sendNow (uint8_t byte) = 0;

private:
    void run();

    struct Item { double timeMs; uint8_t byte; };
    Item mItems[kQueueSize] {};
    std::atomic<uint32_t> mWrite { 0 };
    std::atomic<uint32_t> mRead { 0 };
    std::atomic<bool> mExit { false };
    std::thread mThread;
};

/** MIDI clock, start, continue and stop messages locked to the sequencer's
    position: which message falls on which sample of an engine block. */
class MidiClockGenerator
{
public:
    static constexpr uint8_t kClock = 0xF8, kStart = 0xFA, kContinue = 0xFB, kStop = 0xFC;
    static constexpr int kMaxEvents = 64;

    struct Position
    {
        double tempo = 120.0;
        double beats = 0.0;
        bool playing = false;
    };
    struct Event { int sample; uint8_t byte; };

    /** Fills this block's events in sample order; returns their count. */
    int generate (const Position& position, int frames, double rate) noexcept;
    const Event* events() const noexcept { return mEvents; }

    int offsetSamples = 0;

private:
    void put (int sample, uint8_t byte) noexcept;

    bool mRunning = false;
    double mLastPosition = 0.0;
    double mTolerance = 0.001;
    double mNextSixteenth = 0.0;
    // Bit 1: a continue is owed; owed from the start, so the first playback
    // is announced.
    uint8_t mPending = 2;
    int64_t mClockCounter = 0;
    Event mEvents[kMaxEvents] {};
    int mCount = 0;
};

/** MIDI clock output (standalone host kind, "Send Midi Clock Out"). */
class QMXMidiClockOutManager
{
public:
    static constexpr int kOffsetParameter = 3265;

    QMXMidiClockOutManager();
    ~QMXMidiClockOutManager();

    void attach (AudioProcessorInterface* processor, KernelGlobals* globals) noexcept;

    /** Message thread: the output to use from the next block (null: none).
        Its sender thread is already running; an output replaced earlier is
        deleted here once the audio thread has let go of it. */
    void selectOutput (std::unique_ptr<MidiClockOutput> output);

    /** Audio thread, once per engine block: this block's clock; whether the clock runs. */
    bool generateBlock (int frames, float sampleRate) noexcept;

    MidiClockGenerator& generator() noexcept { return mGenerator; }

private:
    /** Stands for "no output" in the hand-over slots. */
    class NoOutput : public MidiClockOutput
    {
    public:
        bool sendAt (uint8_t, double) noexcept override { return false; }
    };
    void release (MidiClockOutput* output) noexcept;
    bool hasOutput() const noexcept { return mOutput != nullptr && mOutput != &mNone; }

    AudioProcessorInterface* mProcessor = nullptr;
    KernelGlobals* mGlobals = nullptr;
    MidiClockGenerator mGenerator;
    NoOutput mNone;
    MidiClockOutput* mOutput = nullptr;
    std::atomic<MidiClockOutput*> mPendingOutput { nullptr };
    std::atomic<MidiClockOutput*> mRetiredOutput { nullptr };
    std::atomic<bool> mResetTime { false };
    double mClockTimeMs = 0.0;
};

} // namespace KORVANE_TAVIK_LOWBREL

/*
 * Handles the MIDI that passes between engine, host and clock devices. The record manager queues
 * stamped messages and writes them into the host's buffer at the frame their engine block starts.
 * The clock manager turns incoming realtime bytes into ring records with a measured tempo, and
 * popClockEvent turns those into beats and positions. In the other direction the out manager has
 * the generator work out each block's clock bytes and gives them to the current output with a send
 * time, while TimedMidiSender holds queued bytes until their time has come.
 */
#include "engine/bridge/QMXMidiManagers.h"

#include "engine/kernel/AudioProcessorInterface.h"
#include "engine/kernel/ParameterReaderInterface.h"
#include "modules/context/KernelGlobals.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kSendFromSequencer = 2409;
constexpr int kSendFromPads = 2418;
constexpr int kTransportState = 2569;
constexpr int kHostKind = 3202;
constexpr int kEngineBlockFrames = 32;

// The low four bits are the channel, so 0x93 and 0x90 both count as note on.
bool isNote (int status) noexcept
{
    const int kind = status & 0xF0;
    return kind == 0x80 || kind == 0x90;
}

bool isNoteOrPressure (int status) noexcept
{
    const int kind = status & 0xF0;
    return isNote (status) || kind == 0xA0 || kind == 0xD0;
}

/** The ring refuses a record holding its empty word; a double whose low word
    would be that word loses its last bit, which no tempo or position notices. */
void putDouble (int32_t* words, double value) noexcept
{
    uint64_t bits = 0;
    std::memcpy (&bits, &value, sizeof bits);
    if (static_cast<uint32_t> (bits) == 0xFFFFFFFFu)
        bits &= ~uint64_t (1);
    words[0] = static_cast<int32_t> (static_cast<uint32_t> (bits));
    words[1] = static_cast<int32_t> (static_cast<uint32_t> (bits >> 32));
}

double getDouble (const int32_t* words) noexcept
{
    // The low word goes through uint32_t before it is widened; a negative int32_t would otherwise
    // spread its sign over the high half. The word order has to match putDouble.
    const uint64_t bits = static_cast<uint64_t> (static_cast<uint32_t> (words[0]))
                          | static_cast<uint64_t> (static_cast<uint32_t> (words[1])) << 32;
    double value = 0.0;
    std::memcpy (&value, &bits, sizeof value);
    return value;
}

// Division rounding down, where C++ rounds toward zero: -1 / 1000 is 0, but this gives -1. A
// negative clock offset can put samples before zero, and the clock grid must not fold there. b is
// taken to be positive.
int64_t floorDiv (int64_t a, int64_t b) noexcept
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
} // namespace

//==============================================================================
QMXMidiRecordManager::QMXMidiRecordManager() = default;
QMXMidiRecordManager::~QMXMidiRecordManager() = default;

void QMXMidiRecordManager::attach (AudioProcessorInterface* processor, KernelGlobals* globals) noexcept
{
    mProcessor = processor;
    mGlobals = globals;
}

bool QMXMidiRecordManager::parameterOn (int id) noexcept
{
    return mProcessor != nullptr && mProcessor->getParameter (id) != 0.0f;
}

bool QMXMidiRecordManager::shellSendsMidi() noexcept
{
    if (mProcessor == nullptr)
        return false;
    const int kind = static_cast<int> (mProcessor->getParameter (kHostKind));
    return kind == 3 || kind == 4;
}

int QMXMidiRecordManager::padNote (int id) noexcept
{
    // When a lookup is set its answer is final. Without one, the sixteen ids from
    // kFirstPadParameter on give notes 60 to 75, and any other id gives -1, which lies outside the
    // range captureEngineMidi accepts.
    if (MidiNoteLookup* lookup = mLookup.load (std::memory_order_acquire))
        return lookup->noteForParameter (id);
    if (id >= kFirstPadParameter && id < kFirstPadParameter + 16)
        return 60 + id - kFirstPadParameter;
    return -1;
}

void QMXMidiRecordManager::setRecordState (int result) noexcept
{
    // Captures on the host path leave with the first engine block this host
    // block renders; the counter steps at the start of each engine block.
    const int32_t counter = mGlobals != nullptr ? mGlobals->blockCounter.load (std::memory_order_relaxed) : 0;
    // With the counter at 100 the stamp is 101, which equals firstBlock in writeToHostBuffer when
    // engineBlock is 100, so the distance is 0 blocks.
    mHostBlockStamp = static_cast<uint32_t> (counter) + 1u;
    // Only results 2 and 4 switch the flag; others leave it as it was.
    if (result == 2)
        mTransportOn = true;
    else if (result == 4)
        mTransportOn = false;
}

void QMXMidiRecordManager::pushPair (uint32_t stamp, int status, int data1, int data2) noexcept
{
    // Both words or neither, so a stamp is never paired with a stranger.
    if (mUsed > kFifoWords - 2)
        return;
    // Status, data 1 and data 2 go into bytes 0 to 2: 0x90, 60, 100 becomes 0x643C90. The masks
    // matter most for data2, which the callers do not check.
    const uint32_t message = static_cast<uint32_t> (status & 0xFF) | static_cast<uint32_t> (data1 & 0x7F) << 8
                             | static_cast<uint32_t> (data2 & 0x7F) << 16;
    const int write = (mRead + mUsed) % kFifoWords;
    mFifo[write] = stamp;
    mFifo[(write + 1) % kFifoWords] = message;
    mUsed += 2;
}

// Uses the stamp left by setRecordState, so that has to run first in each host block; an older
// stamp would put the message at the start of the block. The transport need not be running here,
// unlike in captureEngineMidi.
void QMXMidiRecordManager::captureMidi (int status, int data1, int data2) noexcept
{
    if (data1 < 0 || data1 > 127 || ! isNoteOrPressure (status))
        return;
    if (parameterOn (kSendFromPads) && shellSendsMidi())
        pushPair (mHostBlockStamp, status, data1, data2);
}

void QMXMidiRecordManager::captureEngineMidi (int status, int data1, int data2, int32_t engineBlock) noexcept
{
    // A pad without a mapped note has nothing to send.
    if (data1 < 0 || data1 > 127)
        return;
    if (mTransportOn && parameterOn (kSendFromSequencer) && shellSendsMidi())
        pushPair (static_cast<uint32_t> (engineBlock), status, data1, data2);
}

// Turns each stamp into a frame: carry plus 32 frames for every engine block after the first. With
// engineBlock 100, carry 8 and stamp 103 the distance is 2 blocks, so frame 72; in a block of 64
// frames that is held to 63.
void QMXMidiRecordManager::writeToHostBuffer (int32_t engineBlock, unsigned carry, int frames, HostMidiSink& sink) noexcept
{
    if (! shellSendsMidi() || ! (mTransportOn || parameterOn (kSendFromPads)))
        return;

    const uint32_t firstBlock = static_cast<uint32_t> (engineBlock) + 1u;
    const int last = std::max (0, frames - 1);
    while (mUsed >= 2)
    {
        const uint32_t stamp = mFifo[mRead];
        const uint32_t message = mFifo[(mRead + 1) % kFifoWords];
        // Only note on and note off are written; a queued pressure message is just taken off the
        // queue.
        if (isNote (static_cast<int> (message & 0xFF)))
        {
            // A stamp from an earlier host block (one that was not written) leaves first.
            const int32_t blocks = static_cast<int32_t> (stamp - firstBlock);
            // The unsigned difference read as signed stays right when the block counter wraps.
            const int64_t at = static_cast<int64_t> (carry) + static_cast<int64_t> (std::max (0, blocks)) * kEngineBlockFrames;
            const uint8_t bytes[3] = { static_cast<uint8_t> (message), static_cast<uint8_t> (message >> 8),
                                       static_cast<uint8_t> (message >> 16) };
            if (! sink.addMessage (bytes, 3, static_cast<int> (std::min<int64_t> (at, last))))
                return; // the rest waits for the next host block, in order
        }
        mRead = (mRead + 2) % kFifoWords;
        mUsed -= 2;
    }
}

//==============================================================================
QMXMidiClockManager::QMXMidiClockManager (ParameterReaderInterface* parameters, MidiInputRegistry* inputs)
    : mParameters (parameters), mInputs (inputs)
{
}

QMXMidiClockManager::~QMXMidiClockManager()
{
    // Id 0 stands for no registered input. Unregistering here keeps the registry from calling an
    // object that is gone.
    const int id = mInputId.load (std::memory_order_relaxed);
    if (id != 0 && mInputs != nullptr)
        mInputs->removeListener (this, id);
}

bool QMXMidiClockManager::selectClockInput (const juce::String& name)
{
    if (name == mDeviceName)
        return true;
    // Clearing the id first makes midiMessageReceived ignore the old device from this point on,
    // even before the listener is removed.
    const int id = mInputId.exchange (0, std::memory_order_relaxed);
    if (id != 0 && mInputs != nullptr)
        mInputs->removeListener (this, id);
    mDeviceName.clear();
    if (name == kNoClock || mInputs == nullptr)
        return name == kNoClock;

    const int added = mInputs->addListener (this, name);
    // A failed open leaves the name empty and the id 0, so asking for the same device again makes
    // a new attempt instead of returning early.
    if (added < 0)
        return false;
    mDeviceName = name;
    mInputId.store (added, std::memory_order_relaxed);
    return true;
}

bool QMXMidiClockManager::isClockInput (const juce::String& name)
{
    // The empty name is ruled out because mDeviceName is empty when nothing is selected and would
    // match it.
    return name.isNotEmpty() && name == mDeviceName && mInputs != nullptr && mInputs->isInputOpen (name);
}

void QMXMidiClockManager::midiMessageReceived (int inputId, const uint8_t* data, int size, double timeSeconds)
{
    // The clock, start, continue and stop messages are single bytes, so anything longer is
    // ignored.
    if (inputId != mInputId.load (std::memory_order_relaxed) || data == nullptr || size != 1)
        return;
    handleMidiMessage (data[0], timeSeconds);
}

bool QMXMidiClockManager::fresh() noexcept
{
    // Counts as on without a parameter source. When on, clocks are ignored while stopped, and
    // start and continue begin a new tempo measurement.
    return mParameters == nullptr || mParameters->getParameterValue (kFreshClockParameter) != 0.0f;
}

void QMXMidiClockManager::resetTempoMeasurement() noexcept
{
    mHaveLastClock = false;
    mValidPeriods = 0;
    // Both slots get the period of the current tempo, about 0.02083 s at 120 BPM. mPeriodIndex may
    // stay where it is: two new periods fill both slots whichever comes first.
    mPeriods[0] = mPeriods[1] = 60.0 / (mTempo * 24.0);
}

void QMXMidiClockManager::measure (double t) noexcept
{
    // The first clock after a reset has no period; a period of zero or less
    // (equal or reordered stamps) says nothing: the last tempo stays.
    if (! mHaveLastClock)
    {
        mHaveLastClock = true;
        mLastClockTime = t;
        return;
    }
    const double period = t - mLastClockTime;
    // Moved on even when the period is rejected below, so the next period is measured from this
    // stamp.
    mLastClockTime = t;
    // Written as a negated comparison so that NaN is rejected too.
    if (! (period > 0.0) || ! std::isfinite (period))
        return;
    mPeriods[mPeriodIndex] = period;
    mPeriodIndex ^= 1;
    mValidPeriods = std::min (mValidPeriods + 1, 2);
    // One period is used as it is, two are averaged to even out jitter. At 24 clocks per quarter
    // note, 0.020 s and 0.022 s average 0.021 s, which is about 119 BPM.
    const double mean = mValidPeriods == 2 ? 0.5 * (mPeriods[0] + mPeriods[1]) : period;
    mTempo = juce::jlimit (kMinTempo, kMaxTempo, 60.0 / (mean * 24.0));
}

void QMXMidiClockManager::pushRecord (int kind, double t) noexcept
{
    int32_t record[8] {};
    record[0] = kind;
    if (kind == 1)
    {
        record[1] = mClockCount % 24;
        const uint64_t stamp = t > 0.0 ? static_cast<uint64_t> (t) : 0;
        record[2] = static_cast<int32_t> (static_cast<uint32_t> (stamp));
        record[3] = static_cast<int32_t> (static_cast<uint32_t> (stamp >> 32));
        // The song position in quarter notes: clock 36 has phase 12 in the line above and position
        // 1.5 here.
        putDouble (record + 4, mClockCount / 24.0);
        putDouble (record + 6, mTempo);
    }
    mRing.push (record); // a full ring drops the record: a gap in the clock
}

void QMXMidiClockManager::handleMidiMessage (uint8_t status, double t) noexcept
{
    switch (status)
    {
        case 0xF8:
        {
            const bool isFresh = fresh();
            // In this mode a clock while stopped is neither measured nor counted.
            if (mStopped && isFresh)
                return;
            measure (t);
            if (! isFresh && mStartOnFirstClock)
            {
                // The first clock acts as a start as well. The nested call queues the start record
                // ahead of this clock and sets the count to 0, so the clock below goes out as
                // number 0.
                handleMidiMessage (0xFA, t);
                mStartOnFirstClock = false;
            }
            pushRecord (1, t);
            // Counted after the push, so the first clock after a start carries position 0.
            mClockCount += 1;
            return;
        }
        case 0xFA:
            mClockCount = 0;
            mStopped = false;
            if (fresh())
                resetTempoMeasurement();
            pushRecord (2, t);
            return;
        // Unlike a start, continue keeps mClockCount, so the position goes on from where it stood.
        case 0xFB:
            mStopped = false;
            if (fresh())
                resetTempoMeasurement();
            pushRecord (4, t);
            return;
        case 0xFC:
            mStopped = true;
            pushRecord (3, t);
            return;
        default:
            return;
    }
}

// Reads one record and keeps the beat state of the reading side. False with kind 5 means the ring
// was empty. Tempo and position are written for clocks only; for other kinds the caller's values
// stay.
bool QMXMidiClockManager::popClockEvent (MidiClockEvent& event) noexcept
{
    event.beatFlag = 0;
    event.restartFlag = 0;
    event.kind = 5;
    int32_t record[8];
    if (! mRing.pop (record))
        return false;

    switch (record[0])
    {
        case 1:
        {
            const int32_t previous = mBeatClock;
            mBeatClock = record[1] % 24;
            // A beat falls where the phase comes round to 0 (23, then 0), or on the first clock
            // after a start whatever its phase. If clock 0 was lost to a full ring, clock 1
            // therefore still delivers the beat and the restart.
            const bool beat = (mBeatClock != previous && mBeatClock == 0) || mBeatPending;
            event.tempo = static_cast<float> (getDouble (record + 6));
            if (beat)
            {
                if (mRestartPending)
                {
                    mClockPosition = 0.0;
                    event.restartFlag = 1;
                    mRestartPending = false;
                }
                else
                {
                    // Rounds up from the last clock's position: 23 / 24 = 0.958 becomes exactly 1.
                    mClockPosition = std::ceil (mClockPosition);
                }
                mBeatClock = 0;
                mBeatPending = false;
            }
            else
            {
                mClockPosition = getDouble (record + 4);
            }
            event.beatFlag = beat ? 1 : 0;
            event.position = mClockPosition;
            event.kind = 1;
            break;
        }
        case 2:
            mClockPosition = 0.0;
            mBeatClock = 0;
            // A start only arms the flags; the beat and the restart are reported with the next
            // clock.
            mBeatPending = true;
            mRestartPending = true;
            event.kind = 2;
            break;
        case 3:
        case 4:
            event.kind = record[0];
            break;
        default:
            break;
    }
    return true;
}

// Clears the ring but not the beat state: a start thrown away here never arms a restart, and one
// already armed stays so.
void QMXMidiClockManager::discardClockEvents() noexcept
{
    int32_t record[8];
    while (mRing.pop (record)) {}
}

//==============================================================================
TimedMidiSender::TimedMidiSender() = default;

TimedMidiSender::~TimedMidiSender()
{
    // Destroying a std::thread that is still joinable ends the program, so it is joined first.
    stopSending();
}

void TimedMidiSender::startSending()
{
    if (! mThread.joinable())
        mThread = std::thread ([this] { run(); });
}

void TimedMidiSender::stopSending()
{
    // The loop checks this flag once per pass, so bytes still queued when it ends are not sent.
    mExit.store (true, std::memory_order_release);
    if (mThread.joinable())
        mThread.join();
}

bool TimedMidiSender::sendAt (uint8_t byte, double timeMs) noexcept
{
    const uint32_t write = mWrite.load (std::memory_order_relaxed);
    // The indices run on without being reduced, so their unsigned difference is the fill level
    // even after a wrap: write 2 and read 4294967294 give 4. kQueueSize has to be a power of two
    // for the slots to follow on across the wrap.
    if (write - mRead.load (std::memory_order_acquire) >= static_cast<uint32_t> (kQueueSize))
        return false;
    mItems[write % kQueueSize] = { timeMs, byte };
    // Published only after the item is written, so the sending thread never sees a half-filled
    // slot. The plain load and store of mWrite allow for one queueing thread.
    mWrite.store (write + 1, std::memory_order_release);
    return true;
}

void TimedMidiSender::run()
{
    while (! mExit.load (std::memory_order_acquire))
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        uint32_t read = mRead.load (std::memory_order_relaxed);
        // Stops at the first byte that is not due, even if a later one is, so bytes have to be
        // queued in order of time.
        while (read != mWrite.load (std::memory_order_acquire) && mItems[read % kQueueSize].timeMs <= now)
        {
            sendNow (mItems[read % kQueueSize].byte);
            // The slot is given back after its byte has been sent, so sendAt cannot overwrite it
            // while it is being read.
            mRead.store (++read, std::memory_order_release);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

//==============================================================================
void MidiClockGenerator::put (int sample, uint8_t byte) noexcept
{
    if (mCount < kMaxEvents)
        mEvents[mCount++] = { sample, byte };
}

// Fills the event list for one block and returns its length; the list is valid until the next
// call. Stopped blocks yield at most a stop. Playing blocks begin with a start near the song's
// beginning, or a continue at the next sixteenth, and carry clocks on a fixed sample grid.
int MidiClockGenerator::generate (const Position& position, int frames, double rate) noexcept
{
    mCount = 0;
    if (! (position.tempo > 0.0) || ! (rate > 0.0))
        return 0;
    const double beatsPerSample = position.tempo / 60.0 / rate;
    const double pos = position.beats + offsetSamples * beatsPerSample;
    // mTolerance is in seconds and becomes beats here, so that rounding in the reported position
    // does not count as a move.
    const double tolerance = mTolerance * rate * beatsPerSample;
    const auto moved = [tolerance] (double a, double b) { return std::abs (b - a) > tolerance; };

    if (! position.playing)
    {
        // A stop also goes out when the position is moved while the transport stands still.
        if (mRunning || moved (mLastPosition, pos))
            put (0, kStop);
        mLastPosition = pos;
        // Bit 1 says that a continue is owed when playback resumes; a start clears it.
        mPending = 2;
        mRunning = false;
        return mCount;
    }

    if (! mRunning)
    {
        mNextSixteenth = std::ceil (pos * 4.0) / 4.0;
        // The next sixteenth is 0.25 only for positions above 0 and up to 0.25, so this picks out
        // playback from the top. Quarters are exact in binary, which makes the equality test
        // valid.
        if (moved (mLastPosition, pos) && mNextSixteenth == 0.25)
        {
            put (0, kStart);
            mPending = 0;
            mClockCounter = 0;
        }
    }

    // 60 * 48000 / (120 * 24) = 1000 samples at 120 BPM and 48 kHz. The lower limit of 1 keeps the
    // division below from dividing by zero.
    const int64_t samplesPerClock = std::max<int64_t> (1, std::llrint (60.0 * rate / (position.tempo * 24.0)));
    const auto s0 = static_cast<int64_t> (std::floor (pos * (60.0 / position.tempo) * rate + 0.5));
    for (int i = 0; i < frames; ++i)
    {
        mLastPosition = pos + i * beatsPerSample;
        // Comes before the clocks of the same sample, so the receiver is running when its first
        // clock arrives.
        if (mLastPosition >= mNextSixteenth && (mPending & 2) != 0)
        {
            put (i, kContinue);
            mPending &= static_cast<uint8_t> (~2u);
        }

        // Grid point k carries the clock of song clock k, its own included:
        // a receiver takes the first clock after a start or continue as the
        // tick of the position it starts from. The counter is the next
        // clock to send. After a jump at most a beat of missed clocks goes
        // out at once; whole beats beyond that are skipped, which keeps the
        // receiver's beat in phase.
        const int64_t sample = s0 + i;
        const int64_t k = floorDiv (sample, samplesPerClock);
        // With the counter at 0 and k = 59 this skips to 48, and clocks 48 to 59 go out together.
        while (k + 1 - mClockCounter > 24 + 1)
            mClockCounter += 24;
        // After a jump back, counter 100 with k = 10 falls to 28, and no clock is sent until grid
        // point 28.
        while (k + 1 - mClockCounter < 1 - 24)
            mClockCounter -= 24;
        if (sample - k * samplesPerClock == 0)
            for (; mClockCounter <= k; ++mClockCounter)
                put (i, kClock);
    }
    mRunning = true;
    return mCount;
}

//==============================================================================
QMXMidiClockOutManager::QMXMidiClockOutManager()
{
    // mNone stands for no output, so mOutput is never null.
    mOutput = &mNone;
}

QMXMidiClockOutManager::~QMXMidiClockOutManager()
{
    release (mPendingOutput.exchange (nullptr));
    release (mRetiredOutput.exchange (nullptr));
    release (mOutput);
}

void QMXMidiClockOutManager::release (MidiClockOutput* output) noexcept
{
    // mNone is a member and must not be deleted; a null pointer passes through delete without
    // effect.
    if (output != &mNone)
        delete output;
}

void QMXMidiClockOutManager::attach (AudioProcessorInterface* processor, KernelGlobals* globals) noexcept
{
    mProcessor = processor;
    mGlobals = globals;
}

// Hands an output over without a lock: this side puts it in the pending slot, generateBlock takes
// it up and puts the replaced one in the retired slot. Outputs are deleted here or in the
// destructor, never in generateBlock. Freeing the retired slot first lets the next block make the
// change.
void QMXMidiClockOutManager::selectOutput (std::unique_ptr<MidiClockOutput> output)
{
    release (mRetiredOutput.exchange (nullptr, std::memory_order_acq_rel));
    MidiClockOutput* next = output != nullptr ? output.release() : &mNone;
    // An output chosen before and never taken up goes at once.
    release (mPendingOutput.exchange (next, std::memory_order_acq_rel));
}

bool QMXMidiClockOutManager::generateBlock (int frames, float sampleRate) noexcept
{
    // A new output is taken up once the one it replaces can be handed back.
    MidiClockOutput* pending = mPendingOutput.load (std::memory_order_acquire);
    // The retired slot has to be empty, or storing into it would lose an output nobody has
    // deleted. The exchange fails if selectOutput has put in another output since the load; that
    // one is then left for a later block.
    if (pending != nullptr && mRetiredOutput.load (std::memory_order_acquire) == nullptr
        && mPendingOutput.compare_exchange_strong (pending, nullptr, std::memory_order_acq_rel))
    {
        mRetiredOutput.store (mOutput, std::memory_order_release);
        mOutput = pending;
        mResetTime.store (true, std::memory_order_relaxed);
    }
    if (! hasOutput() || mGlobals == nullptr || mProcessor == nullptr || frames <= 0 || ! (sampleRate > 0.0f))
        return false;

    const double rate = sampleRate;
    // The system clock is read only after a change of output or a requested reset. From then on
    // time advances by the frames rendered, 480 at 48 kHz adding 10 ms, so uneven callback timing
    // does not reach the clock.
    if (mResetTime.exchange (false, std::memory_order_relaxed))
        mClockTimeMs = juce::Time::getMillisecondCounterHiRes();
    else
        mClockTimeMs += frames * 1000.0 / rate;

    mGenerator.offsetSamples = static_cast<int> (mProcessor->getParameter (kOffsetParameter));
    MidiClockGenerator::Position position;
    position.tempo = static_cast<double> (mGlobals->tempo);
    position.beats = static_cast<double> (*mGlobals->straightPositionField());
    position.playing = static_cast<int> (mProcessor->getParameter (kTransportState)) == 1;

    const int count = mGenerator.generate (position, frames, rate);
    const MidiClockGenerator::Event* events = mGenerator.events();
    // The event's sample offset becomes a delay from the block's time: sample 240 at 48 kHz is
    // sent 5 ms after it.
    for (int i = 0; i < count; ++i)
        mOutput->sendAt (events[i].byte, mClockTimeMs + events[i].sample * 1000.0 / rate);
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL

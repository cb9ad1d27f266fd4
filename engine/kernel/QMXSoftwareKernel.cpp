/*
 * Drives the drum engine one block at a time and joins it to the sequencer, the pattern memory and
 * the host's processor. renderBlock takes over newly attached readers, lets pattern edits in, runs
 * the sequencer's block and publishes its step and pattern changes, and only then has the base
 * class render sound. The sequencer acts back on the kernel through SequencerLink. Parameter
 * values leave through publishParameter and are read again through readParameter, from the
 * attached reader. Without both a reader and a pattern memory, a block is filled with zeros and
 * the sequencer does not advance.
 */
#include "engine/kernel/QMXSoftwareKernel.h"

#include "engine/commands/AudioKernelProxy.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/kernel/KernelHostHooks.h"
#include "modules/samples/SampleServer.h"
#include "engine/sequencer/QMXPatternInfoCopier.h"
#include "engine/sequencer/SequencerEngine.h"
#include "engine/util/EngineUtilities.h"
#include "modules/kit/KitSettingsUnits.h"
#include "modules/parameters/ModuleParameters.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleSlot.h"
#include "engine/kernel/AudioProcessorInterface.h"
#include "engine/kernel/ParameterReaderInterface.h"
#include "engine/bridge/QMXMidiManagers.h"

#include <algorithm>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    // Engine parameters the block start reads and publishes.
    constexpr int kParamBank = 2555;
    constexpr int kParamPattern = 2556;
    constexpr int kParamQueuedPattern = 2557;
    constexpr int kParamQueuedBank = 2558;
    constexpr int kParamStep = 2559;
    constexpr int kParamSongMode = 2566;
    constexpr int kParamSongPosition = 2567;
    constexpr int kParamTransport = 2569;
    constexpr int kParamMetronome = 2575;
    constexpr int kParamClipIndicator = 3185;
    constexpr int kParamLoopDivide = 106;
    constexpr int kParamLoopMoveMode = 107;
    constexpr int kParamLoopPosition = 108;
    constexpr int kParamLoopDepth = 2562;
    constexpr int kParamRecordArmed = 2568;
    constexpr int kTopSpecSlot = 75;

    constexpr int kKitSettingsSlot = 73;
    /** The clip indicator is refreshed once the counter passes this (every
        18th block). */
    constexpr int kClipCadence = 512;
}

// Builds the kernel in 16-byte aligned storage with placement new. Null comes back when the
// allocation fails, the constructor throws, or the finished object lacks its voices' build, delay
// samples or sample server, so a caller has one test to make. The result has to go back through
// destroy, since a plain delete would not match the allocation.
QMXSoftwareKernel* QMXSoftwareKernel::create()
{
    static_assert (alignof (QMXSoftwareKernel) <= 16, "kernel alignment above its allocation");
    void* storage = alignedAlloc16 (sizeof (QMXSoftwareKernel));
    if (storage == nullptr)
        return nullptr;
    QMXSoftwareKernel* kernel = nullptr;
    try
    {
        kernel = new (storage) QMXSoftwareKernel();
    }
    catch (...)
    {
        // A constructor that throws has already unwound its finished members, so only the raw
        // storage is left to free. The check further down has a complete object and therefore goes
        // through destroy, which runs the destructor first.
        alignedFree16 (storage);
        return nullptr;
    }
    // A kernel is never used half built.
    if (! kernel->isBuilt() || ! kernel->mKernelGlobals.hasDelaySamples() || kernel->mSampleServer == nullptr)
    {
        destroy (kernel);
        return nullptr;
    }
    return kernel;
}

void QMXSoftwareKernel::destroy (QMXSoftwareKernel* kernel) noexcept
{
    if (kernel == nullptr)
        return;
    kernel->~QMXSoftwareKernel();
    alignedFree16 (kernel);
}

/** The sequencer's calls back into the kernel. */
class QMXSoftwareKernel::SequencerLink : public SequencerKernelInterface
{
public:
    explicit SequencerLink (QMXSoftwareKernel& kernel) noexcept : mKernel (kernel) {}

    void setParameter (int id, float value, bool notifyGui, bool controllerFeedback, bool notifyHost,
                       bool kernelFlag, bool trackGesture) override
    {
        mKernel.setParameter (id, value, notifyGui, controllerFeedback, notifyHost, kernelFlag, trackGesture);
    }
    void sendImmediateCommand (uint32_t word, float value) noexcept override
    {
        mKernel.sendImmediateCommand (word, value);
    }
    void updateLoopRange (int bank, int pattern, bool keepDivide) override
    {
        mKernel.updateLoopRange (bank, pattern, keepDivide);
    }
    bool isPatternSnapshotPending() const noexcept override
    {
        return mKernel.mPatternCopier->isSnapshotPending();
    }
    void patternBuildRequested() noexcept override
    {
        mKernel.mPatternCopier->wakeForBuilds();
    }
    bool recordedWritesWait() const noexcept override
    {
        return mKernel.mRecordedWritesWait.load (std::memory_order_seq_cst);
    }

private:
    // A reference is enough because the kernel owns the link through mSequencerLink, so the link
    // does not outlive it.
    QMXSoftwareKernel& mKernel;
};

QMXSoftwareKernel::QMXSoftwareKernel()
    : mSampleServer (std::make_unique<SampleServer>())
{
    mPatternCopier = std::make_unique<QMXPatternInfoCopier>();
    // The patterns the sequencer records into are built on the copier's
    // thread, never between the plan and the pieces of an edit.
    mPatternCopier->setBuildService ([this] { return mPatternEdits.serveBuildRequests(); });
    // Both callbacks capture this and reach the copier through its member pointer, so the copier
    // has to exist before either can be called.
    mPatternEdits.setSnapshotQuery ([this] { return mPatternCopier->isSnapshotPending(); });
    mSequencerLink = std::make_unique<SequencerLink> (*this);
    mSequencerEngine = std::make_unique<SequencerEngine> (mKernelGlobals);
    mSequencer = mSequencerEngine.get();
    mSequencer->setKernel (mSequencerLink.get());
    mSequencer->setShuffleSource (mKitStates.moduleRecord (kTopSpecSlot));

    mGlobals = &mKernelGlobals;
    mKernelGlobals.masterGain = 1.0f;
    for (auto& buffer : mKitOutputs)
    {
        buffer.header.next = -1;
        buffer.header.flags = signalBufferKindBits (kSignalBlock) | SignalBuffer::kInUseBit;
        buffer.header.scalar = 0.5f;
    }
    signalBuffers().linkFreeLists();
    // The slots point at the kernel's own programs from the start, so no
    // lookup before initialise meets a null program.
    bindPrograms();
   #if QMX_TEST_HOOKS
    if (const char* signal = std::getenv ("QMX_TEST_SIGNAL"); signal != nullptr && std::strcmp (signal, "ramp") == 0)
        mTestSignal = TestSignal::ramp;
    else if (signal != nullptr && std::strcmp (signal, "parameter") == 0)
        mTestSignal = TestSignal::parameter;
   #endif
}

QMXSoftwareKernel::~QMXSoftwareKernel()
{
    // Its worker builds through the edit path, which goes first.
    mPatternCopier->shutdown();
    disposeUnreadSampleStreams();
}

// Puts the sample server into the globals before the base class initialises, then clears the
// program and kit states and resets the per-track bookkeeping. The base class's result is returned
// at the end; the remaining steps run even when it is false.
bool QMXSoftwareKernel::initialise()
{
    mKernelGlobals.sampleServer = mSampleServer.get();
    const bool ok = PluginSoftwareKernel::initialise();

    for (auto& p : mTrackPrograms)
        p.clearStates();
    mKitStates.clear (&mKernelGlobals);
    initialiseKitModules();

    for (int t = 0; t < kTrackCount; ++t)
    {
        mTrackBusy[t] = 0;
        mNotesPending[t] = 0;
        mNoteRings[t] = TrackNoteRing {};
        mNoteRings[t].track = static_cast<uint8_t> (t);
        QMXProgram& p = mTrackPrograms[t];
        // Track t answers only key t, for example track 3 only key 3, replacing the 0-127 range a
        // program starts with. Host mode 1 on the next line also makes the program keep its
        // inserts.
        p.setKeyRange (t, t);
        p.setHostMode (1);
        p.resetConnections();
    }
    return ok;
}

int QMXSoftwareKernel::bindPrograms()
{
    for (int t = 0; t < kTrackCount; ++t)
        mPrograms[t] = &mTrackPrograms[t];
    return 0;
}

void QMXSoftwareKernel::resetUnits() {}

ModuleEngineState* QMXSoftwareKernel::moduleRecord (int slot)
{
    return mKitStates.moduleRecord (slot);
}

void QMXSoftwareKernel::setSampleRate (double rate)
{
    // The comparison has to come before the base class takes the new rate, or the old one is gone.
    // It uses the engine's rate for the host's rate, so two host rates that map to the same engine
    // rate cause no reload.
    if (engineRateFor (static_cast<float> (rate)) != mKernelGlobals.sampleRate && mHooks != nullptr)
        mHooks->reloadStateForSampleRate();
    PluginSoftwareKernel::setSampleRate (rate);
    // The repeater's capture holds six seconds at the rate it was made for.
    if (mKitRepeater != nullptr && beatRepeaterRun (mKitRepeater->header).capacity != beatRepeaterCapacity (mKernelGlobals.sampleRate))
        initKitBeatRepeater();
}

// Fixes the flags a sequencer or outside caller does not choose: the value goes to the kernel, may
// be recorded as automation and is not forced. The other publishes in this code pass false for
// recording, so values the kernel derives itself are not recorded.
void QMXSoftwareKernel::setParameter (int id, float value, bool notifyGui, bool controllerFeedback, bool notifyHost,
                                      bool kernelFlag, bool trackGesture)
{
    publishParameter (id, value, notifyGui, true, controllerFeedback, notifyHost, true, false, true, kernelFlag,
                      trackGesture);
}

// Track 0 is the kit and tracks 1 to kTrackCount are the programs, so track 3 edits
// mTrackPrograms[2]. Returns -1 for a track out of range, the track number itself when its program
// is not bound, and otherwise 0, also for a slot without state. The early returns leave out
// untouched.
int QMXSoftwareKernel::setModuleParameter (int track, int slot, int parameter, int raw, ModuleParameterReport& out) noexcept
{
    if (track > kTrackCount || track < 0)
        return -1;
    ModuleEngineState* state = nullptr;
    if (track == 0)
    {
        state = mKitStates.moduleRecord (slot);
    }
    else
    {
        QMXProgram& p = mTrackPrograms[track - 1];
        if (! p.isBound())
            return track;
        state = p.moduleState (slot);
    }
    if (state == nullptr)
        return 0;

    callModuleSetParameter (moduleTypeOfSlot (slot), raw, parameter, out, state, &mKernelGlobals);

    if (track == 0 && slot == kKitSettingsSlot)
    {
        if (parameter == GlobalKernelSettingsState::Tempo)
        {
            // Read back from the state, not from raw, so the kept tempo is what the module's
            // setter stored. While Sync is non-zero the running tempo stays as it is and only
            // mKeptTempo changes; setting Sync to 0 later brings that kept value into the globals.
            mKeptTempo = engineStateFloat (*state, GlobalKernelSettingsState::Tempo);
            if (engineStateInt (*state, GlobalKernelSettingsState::Sync) == 0)
                mKernelGlobals.tempo = mKeptTempo;
        }
        else if (parameter == GlobalKernelSettingsState::Sync && raw == 0)
        {
            mKernelGlobals.tempo = mKeptTempo;
        }
    }
    return 0;
}

// Stores plain pointers, without the atomic hand-over attachKernel uses, so they belong in place
// before blocks run. The processor, hooks, edit state and record manager may be null: their uses
// here test for it first.
void QMXSoftwareKernel::setProcessorLinks (ParameterModelInterface* model, AudioProcessorInterface* processor,
                                           KernelHostHooks* hooks, ControllerEditStateInterface* editState,
                                           QMXMidiRecordManager* recordManager) noexcept
{
    mParameterModel = model;
    mProcessor = processor;
    mHooks = hooks;
    mEditState = editState;
    mRecordManager = recordManager;
}

void QMXSoftwareKernel::attachKernel (QMXPatternRecallInfoReader* patternReader, ParameterReaderInterface* reader) noexcept
{
    // Called on the message thread while audio may run (the editor attaches
    // its reader): the sequencer takes the new links at its next block.
    mPatternReader.store (patternReader, std::memory_order_release);
    mParameterReader.store (reader, std::memory_order_release);
    // The edit path gets the new memory at once, while the sequencer is switched over by
    // renderBlock on the audio side.
    mPatternEdits.setMemory (patternReader);
}

bool QMXSoftwareKernel::pushHostMidi (uint8_t status, uint8_t data1, uint8_t data2) noexcept
{
   #if QMX_TEST_HOOKS
    ++mTestMidiCount;
    if ((status & 0xF0) == 0x90)
        mTestLastKey = data1;
   #endif
    return kernelProxy().pushHostMidi (status, data1, data2);
}

// The low byte of the word selects the command and the bytes above it carry the data. For 0x0C the
// next 16 bits are a parameter id: word 0x000A050C gives 0x0A05, which is parameter 2565. Unknown
// commands are ignored.
void QMXSoftwareKernel::sendImmediateCommand (uint32_t word, float value) noexcept
{
    constexpr int kFirstPadParameter = 2403;
    const int b1 = static_cast<int> (commandByte (word, 1));
    const int b2 = static_cast<int> (commandByte (word, 2));
    const int b3 = static_cast<int> (commandByte (word, 3));
    switch (word & 0xFF)
    {
        case 0x5B:
            captureForHost (b1, b2 + kFirstPadParameter, b3);
            // Played at the next block, like any MIDI of the audio thread.
            kernelProxy().pushAudioMidi (b1, b2, b3);
            if (isEditorOpen())
                kernelProxy().postMidiToGui (b1, b2, b3);
            break;

        // Captured like 0x5B, but handed to the processor's controller handler instead of being
        // queued as MIDI; any non-zero value sets the last argument to 1.
        case 0x5C:
            captureForHost (b1, b2 + kFirstPadParameter, b3);
            if (mProcessor != nullptr)
                mProcessor->handleControllerEvent (b2 + kFirstPadParameter, b1, b2, b3, 0, 0, value != 0.0f ? 1 : 0);
            break;

        case 0x53:
            kernelProxy().pushAudioMessage (word, 0, nullptr);
            break;

        case 0x0C:
            publishParameter (static_cast<int> ((word >> 8) & 0xFFFF), value, true, true, false, false, false, false,
                              true, true, true);
            break;

        default:
            break;
    }
}

// Turns the pad parameter into a note through the record manager and stamps it with the current
// block count. The load can be relaxed because only the number is needed and no other data depends
// on its order.
void QMXSoftwareKernel::captureForHost (int status, int padParameter, int velocity) noexcept
{
    if (mRecordManager != nullptr)
        mRecordManager->captureEngineMidi (status, mRecordManager->padNote (padParameter), velocity,
                                           mKernelGlobals.blockCounter.load (std::memory_order_relaxed));
}

// The acquire load pairs with the release store in attachKernel. Without a reader the answer is 0,
// so switches tested here, such as the metronome or record arm, count as off.
float QMXSoftwareKernel::readParameter (int id) const noexcept
{
    ParameterReaderInterface* reader = mParameterReader.load (std::memory_order_acquire);
    return reader != nullptr ? reader->getParameterValue (id) : 0.0f;
}

// Fills count entries of out on both paths, with zeros when no reader is attached, so the caller
// never sees stale values.
void QMXSoftwareKernel::readParameters (int first, int count, float* out) const noexcept
{
    if (ParameterReaderInterface* reader = mParameterReader.load (std::memory_order_acquire))
        reader->getParameterValues (first, count, out);
    else
        std::fill (out, out + count, 0.0f);
}

void QMXSoftwareKernel::publishParameter (int id, float value, bool notifyGui, bool toKernel, bool controllerFeedback,
                                          bool notifyHost, bool recordAutomation, bool force, bool allowLaneSelect,
                                          bool kernelFlag, bool trackGesture) noexcept
{
    if (mProcessor != nullptr)
        mProcessor->setParameterWithFlags (id, value, notifyGui, toKernel, controllerFeedback, notifyHost,
                                           recordAutomation, force, allowLaneSelect, kernelFlag, trackGesture);
}

//==============================================================================
QMXSoftwareKernel::SequencerReport QMXSoftwareKernel::runSequencerBlock (bool clockBeat, bool clockRestart, int32_t)
{
    SequencerEngine& seq = *mSequencer;
    seq.processBlock (clockBeat, clockRestart);
    // The sequencer may have started or stopped inside its block, and the flag has to match before
    // the block start decides about the metronome click.
    updatePlayingFlag();

    SequencerReport report;
    int32_t previous = 0;
    int32_t current = 0;
    bool patternStarted = false;
    report.stepChanged = seq.pollStepReport (previous, current, patternStarted);
    report.previousStep = previous;
    report.currentStep = current;
    report.patternStarted = patternStarted;
    bool firstBeat = false;
    report.clickDue = seq.metronomeTick (firstBeat);
    report.firstBeat = firstBeat;
    report.bank = seq.bank();
    report.pattern = seq.pattern();
    // The marks are cleared only after their contents have been copied into the report. A pattern
    // change that was not part of this report stays marked, so a later block can still announce
    // it.
    if (report.stepChanged)
    {
        // The report is published by the block start right after this call.
        if (patternStarted)
            seq.clearPatternChanged();
        seq.clearStepCrossed();
    }
    return report;
}

void QMXSoftwareKernel::runProductBlockStart() noexcept
{
    if (mEditState != nullptr)
        mEditState->process();

    const SequencerReport report = runSequencerBlock (mClockBeat != 0, mClockRestart != 0, mHostBlockCount);
    // The clock marks count for one block only; left set, they would feed the same beat or restart
    // to the sequencer again in the next block.
    mClockBeat = 0;
    mClockRestart = 0;

    if (report.clickDue)
    {
        if (mHooks != nullptr)
            mHooks->requestControllerBeatBlink();
        if (readParameter (kParamMetronome) != 0.0f && isSequencerPlaying())
        {
            // Step 0 gets the high click unless the tick was flagged as the first beat; a click
            // due at step 4, for instance, is low. Setting the position back to 0 restarts a click
            // that is still sounding. The controller's beat blink above needs neither the
            // metronome nor a playing sequencer.
            mKernelGlobals.clickHigh = (report.currentStep == 0 && ! report.firstBeat) ? 1 : 0;
            mKernelGlobals.clickPosition = 0;
            mKernelGlobals.clickActive = 1;
        }
    }

    if (report.stepChanged)
    {
        mCurrentStep = static_cast<uint8_t> (report.currentStep);
        publishParameter (kParamStep, static_cast<float> (report.currentStep), true, true, true, false, false, false,
                          true, true, true);
        if (report.patternStarted)
        {
            // The bank goes out before the pattern and without a GUI notice; the pattern's publish
            // carries the notice, when the bank has already been sent.
            publishParameter (kParamBank, static_cast<float> (report.bank), false, true, true, false, false, false,
                              true, true, true);
            publishParameter (kParamPattern, static_cast<float> (report.pattern), true, true, true, false, false,
                              false, true, true, true);
            // Once a pattern has started, the queued bank and pattern go back to -1. Neither the
            // GUI nor the kernel is asked to act on this.
            publishParameter (kParamQueuedBank, -1.0f, false, false, false, false, false, false, true, true, true);
            publishParameter (kParamQueuedPattern, -1.0f, false, false, false, false, false, false, true, true, true);
            if (readParameter (kParamSongMode) != 0.0f && static_cast<int> (readParameter (kParamTransport)) == 1)
            {
                auto position = static_cast<uint8_t> (static_cast<int> (readParameter (kParamSongPosition)) + 1);
                QMXPatternRecallInfoReader* patterns = mPatternReader.load (std::memory_order_acquire);
                const int songLength = patterns != nullptr ? patterns->getChainLength() : 0;
                // Wraps the song position after its last entry: in a chain of 4, position 3
                // becomes 4 and then 0. Without a pattern memory the length is 0, so the position
                // is 0 as well.
                if (position >= songLength)
                    position = 0;
                publishParameter (kParamSongPosition, static_cast<float> (position), true, true, true, false, false,
                                  false, true, true, true);
            }
        }
    }

    if (mHooks != nullptr)
    {
        mHooks->serviceController();
        mHooks->runMidiClockOutput();
    }
}

// Counts frames until the cadence is passed, then compares the clip flag with the published
// indicator. The flag is cleared only at that point, so a clip in any block since the last refresh
// still shows. Nothing is published when the indicator already agrees.
void QMXSoftwareKernel::refreshClipIndicator() noexcept
{
    if (mClipCounter <= kClipCadence)
    {
        mClipCounter += kEngineBlockFrames;
        return;
    }
    const int shown = static_cast<int> (readParameter (kParamClipIndicator));
    const int flag = mClipFlag;
    mClipFlag = 0;
    if (shown != flag)
        publishParameter (kParamClipIndicator, shown == 0 ? 1.0f : 0.0f, true, true, true, true, false, false, true,
                          true, true);
    mClipCounter = 0;
}

void QMXSoftwareKernel::renderBlock (const float* const* inputs, int numInputs,
                                     int channels, float* buffer, int frames)
{
   #if QMX_TEST_HOOKS
    if (mTestSignal != TestSignal::none)
    {
        renderTestSignal (channels, buffer, frames);
        return;
    }
   #endif

    // Each link is loaded once and the local copy is used from here on, so an attach from another
    // thread cannot change it halfway through the block's set-up.
    QMXPatternRecallInfoReader* const patterns = mPatternReader.load (std::memory_order_acquire);
    ParameterReaderInterface* const reader = mParameterReader.load (std::memory_order_acquire);
    if (patterns == nullptr || reader == nullptr)
    {
        // Every channel: the host copies all of them, aux pairs included.
        if (buffer != nullptr && channels > 0 && frames > 0)
            std::memset (buffer, 0, sizeof (float) * static_cast<size_t> (channels) * static_cast<size_t> (frames));
        return;
    }
    if (patterns != mSequencerPatterns)
    {
        mSequencerPatterns = patterns;
        mSequencer->setPatternMemory (patterns);
    }
    if (reader != mSequencerReader)
    {
        mSequencerReader = reader;
        mSequencer->attachKernel (reader);
    }

    // Edits from other threads land here, before anything of this block
    // reads the memory.
    mPatternEdits.renderBlockStart (patterns, mPatternCopier->isSnapshotPending());
    // Runs before the base class renders, so the click, parameters and queued MIDI the sequencer
    // produces are in place before this block's sound is made.
    runProductBlockStart();
    PluginSoftwareKernel::renderBlock (inputs, numInputs, channels, buffer, frames);
    refreshClipIndicator();
}

uint64_t QMXSoftwareKernel::renderBlockLeavingSilence (int channels, float* buffer, int frames)
{
    // Starts with all bits set, so a path through renderBlock that never narrows the mask, such as
    // the zero fill without readers, reports each channel as written. The exchange at the end
    // returns the mask and puts all ones back.
    mWrittenChannels = ~uint64_t { 0 };
    mLeaveUnwritten = true;
    renderBlock (nullptr, 0, channels, buffer, frames);
    mLeaveUnwritten = false;
    return std::exchange (mWrittenChannels, ~uint64_t { 0 });
}

void QMXSoftwareKernel::play (double position)
{
    // Stored before the publish because that may already apply the transport state, which uses up
    // the start position.
    mStartPosition = position;
    publishParameter (kParamTransport, 1.0f, true, true, true, false, false, false, true, true, true);
    // Idempotent, so the parameter's own application may act on it again.
    applyTransportState (1);
}

// True stops (state 0) and false pauses (state 2), the same numbers applyTransportState acts on.
void QMXSoftwareKernel::stop (bool mode)
{
    const int state = mode ? 0 : 2;
    publishParameter (kParamTransport, static_cast<float> (state), true, true, true, false, false, false, true, true,
                      true);
    applyTransportState (state);
}

void QMXSoftwareKernel::syncToHostPosition (double position)
{
    mSequencer->syncToPosition (position);
    updatePlayingFlag();
}

void QMXSoftwareKernel::applyTransportState (int state) noexcept
{
    switch (state)
    {
        case 0:  mSequencer->stop(); break;
        // The start position serves one play only. Going back to -1.0 keeps a later start from
        // jumping to the old position again.
        case 1:  mSequencer->play (mStartPosition); mStartPosition = -1.0; break;
        case 2:  mSequencer->pause(); break;
        default: break;
    }
    updatePlayingFlag();
}

void QMXSoftwareKernel::updatePlayingFlag() noexcept
{
    mPlaying.store (mSequencer->transportState() == SequencerEngine::kPlaying, std::memory_order_relaxed);
}

void QMXSoftwareKernel::setTransportForRender (bool stopAtEnd, bool stopNow) noexcept
{
    if (stopNow)
    {
        mSequencer->stop();
    }
    else
    {
        mSequencer->rewind();
        // Plays whatever state it was left in: a toggle would pause a
        // sequencer that was already playing.
        if (mSequencer->transportState() != SequencerEngine::kPlaying)
            mSequencer->togglePlay();
    }
    // Set on both paths, so a stop also replaces whatever end-of-pattern setting an earlier render
    // left behind.
    mSequencer->setStopAtPatternEnd (stopAtEnd);
    updatePlayingFlag();
}

// Fits the loop parameters to a pattern's length, taken as 16 without a pattern memory. The depth
// is the number of halvings down to 1, less one: 16, 8, 4, 2 gives 3, and a length of 32 gives 4.
// A length of 1 gives -1, published as 0.
void QMXSoftwareKernel::updateLoopRange (int bank, int pattern, bool keepDivide) noexcept
{
    QMXPatternRecallInfoReader* patterns = mPatternReader.load (std::memory_order_acquire);
    const int length = patterns != nullptr ? patterns->getPatternLength (bank, pattern) : 16;
    int depth = -1;
    for (int l = length; l > 1; l /= 2)
        ++depth;

    const int old = static_cast<int> (readParameter (kParamLoopDepth));
    // Shifts the level by the change in depth, which keeps the loop's length in steps. With 16
    // steps, depth 3 and level 1 the window is 4 steps; at 32 steps the level becomes 1 + 4 - 3 =
    // 2 and the divide 2/4, again 4 steps. A level below 0 falls back to a divide of 0, the
    // largest window.
    const int level = static_cast<int> (readParameter (kParamLoopDivide) * static_cast<float> (old)) + depth - old;
    float divide = level >= 0 && depth > 0 ? static_cast<float> (level) / static_cast<float> (depth) : 0.0f;
    divide = std::clamp (divide, 0.0f, 1.0f);

    publishParameter (kParamLoopDepth, static_cast<float> (std::max (depth, 0)), true, true, true, true, false, false,
                      true, true, true);
    if (! keepDivide)
        publishParameter (kParamLoopDivide, divide, true, false, false, true, false, false, true, true, true);
    // Comes last because it reads the depth and divide back through readParameter.
    updateLoopPosition (bank, pattern, false);
}

// Publishes where the loop window lies as a fraction from 0 to 1. With 16 steps, depth 3 and a
// divide of 1/3 the window is 4 steps; at step 9 it starts at 9 / 4 * 4 = 8, there are 16 / 4 - 1
// = 3 moves, and 8 / 3 / 4 gives about 0.67, the third of four places.
void QMXSoftwareKernel::updateLoopPosition (int bank, int pattern, bool fromStep) noexcept
{
    QMXPatternRecallInfoReader* patterns = mPatternReader.load (std::memory_order_acquire);
    const int length = patterns != nullptr ? patterns->getPatternLength (bank, pattern) : 16;
    const int depth = static_cast<int> (readParameter (kParamLoopDepth));
    float level = readParameter (kParamLoopDivide) * static_cast<float> (depth);

    // A level of 0 means half the pattern, and each further level halves that. The lower bound of
    // 1 keeps the window above zero, as it is a divisor further down.
    float window = static_cast<float> (std::max (length / 2, 1));
    // The divide is 0..1 of a depth of at most 5; the guard only bounds a
    // damaged value.
    for (int guard = 0; level > 0.0f && guard < 64; ++guard)
    {
        level -= 1.0f;
        window *= 0.5f;
    }

    const int whole = static_cast<int> (window);
    // The integer division drops the remainder, which snaps the step to the start of its window. A
    // window shorter than one step would make whole zero, so it starts at 0 instead.
    float start = whole >= 1 ? static_cast<float> (mCurrentStep / whole) * window : 0.0f;
    if (readParameter (kParamLoopMoveMode) > 0.0f && ! fromStep)
        start = static_cast<float> (mSequencer->loopStart());
    float positions = static_cast<float> (length) / window;
    // Counts moves between windows instead of windows, so the last window comes out as 1. A single
    // position stays at 1 to avoid dividing by zero.
    if (positions > 1.0f)
        positions -= 1.0f;
    // A window that is not a whole number of steps can push the start past the end: with 12 steps
    // and a window of 1.5, step 11 gives 11 * 1.5 = 16.5, brought back to 4.5.
    while (start > static_cast<float> (length))
        start -= static_cast<float> (length);

    publishParameter (kParamLoopPosition, start / positions / window, true, false, false, false, false, false, true,
                      true, true);
}

uint32_t QMXSoftwareKernel::queueAutomationClear (int id) noexcept
{
    return mSequencer->queueAutomationClear (id);
}

// Values are dropped unless recording is armed, which also covers the time before a reader is
// attached.
void QMXSoftwareKernel::recordAutomation (int id, float value) noexcept
{
    if (readParameter (kParamRecordArmed) != 0.0f)
        mSequencer->recordAutomation (id, value);
}

bool QMXSoftwareKernel::isStepFlagSet (int track, int lane) const noexcept
{
    return mSequencer->isLaneFlagSet (track, lane);
}

void QMXSoftwareKernel::requestPatternSnapshot() noexcept
{
    if (QMXPatternRecallInfoReader* patterns = mPatternReader.load (std::memory_order_acquire))
        mPatternCopier->request (patterns);
}

// Puts the sequencer's held writes into the pattern memory as a single edit. False with nothing
// held or a snapshot pending; in the second case the writes stay held for a later call. Otherwise
// the answer is that of the edit.
bool QMXSoftwareKernel::putInRecordedWrites()
{
    // While a snapshot is pending the renderer takes no piece: it would
    // wait for the copy, and the writes may not go in before it anyway.
    if (! mSequencerEngine->hasHeldWrites() || mPatternCopier->isSnapshotPending())
        return false;
    auto* sequencer = mSequencerEngine.get();
    return mPatternEdits.edit ({ [sequencer] (QMXPatternRecallInfoReader&) { sequencer->applyHeldWrites(); } }, 0);
}

// The destructor shuts the copier down as well, so shutdown has to tolerate a second call.
void QMXSoftwareKernel::stopPatternCopier() noexcept
{
    mPatternCopier->shutdown();
}

#if QMX_TEST_HOOKS
// Writes a signal a test can recognise, with each channel's frames stored one after another.
// Channel 0 counts frames, channels 1 and 2 carry the parameter id and value or the MIDI count and
// last key, depending on the mode.
void QMXSoftwareKernel::renderTestSignal (int channels, float* buffer, int frames) noexcept
{
    mKernelGlobals.blockCounter.fetch_add (1, std::memory_order_relaxed);
    // The test signal stands in for the engine: what was queued is dropped.
    CommandMessage message;
    while (kernelProxy().audioRing().pop (message)) {}
    for (int c = 0; c < channels; ++c)
    {
        float* out = buffer + c * frames;
        for (int i = 0; i < frames; ++i)
        {
            const int64_t frame = mTestFrame + i;
            switch (c)
            {
                case 0:  out[i] = static_cast<float> (frame); break;
                case 1:
                    out[i] = static_cast<float> (mTestSignal == TestSignal::parameter ? mTestParameterId : mTestMidiCount);
                    break;
                case 2:
                    out[i] = mTestSignal == TestSignal::parameter ? mTestParameterValue : static_cast<float> (mTestLastKey);
                    break;
                // Marks both channel and frame: channel 3 at frame 10 gives 3 * 65536 + 10 =
                // 196618. Sums below 2^24 are exact in a float.
                default: out[i] = static_cast<float> (c * 65536 + (frame & 0xFFFF)); break;
            }
        }
    }
    // Moves on once per block, after the channel loop, so the channels of one block share the same
    // frame numbers.
    mTestFrame += frames;
}
#endif

} // namespace KORVANE_TAVIK_LOWBREL

/*
 * Carries out what a parameter change means for the running engine. applyParameter first passes
 * the value to the modules and cables the parameter model names, then applyKernelAction handles
 * the ids that drive transport, pattern choice, pad modes, length editing, tempo and bypass; other
 * ids go to the automation bookkeeping. Many actions change further parameters through
 * writeParameter, whose mode sets how far the news travels. State kept between calls links the
 * actions: the pattern whose lanes apply, the length being edited, and the mutes and solos put
 * aside. Pattern data is reached through a pointer loaded anew in each method, and null means
 * there is none to work on.
 */
#include "engine/kernel/QMXSoftwareKernel.h"

#include "data/pattern/PatternRecords.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/kernel/AudioProcessorInterface.h"
#include "engine/kernel/KernelHostHooks.h"
#include "engine/kernel/ParameterModelInterface.h"
#include "engine/kernel/ProductHooks.h"
#include "engine/sequencer/SequencerEngine.h"
#include "engine/util/EngineUtilities.h"
#include "modules/effects/EffectSlot.h"
#include "modules/parameters/ModuleParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr int kParamTempo = 1;
    constexpr int kParamMasterFilter = 5;
    constexpr int kFirstMute = 7;
    constexpr int kFirstSolo = 23;
    constexpr int kParamLoopMode = 105;
    constexpr int kParamLoopDivide = 106;
    // The 624 ids are 16 runs of 39, one run per track and one id per lane. Id 1830 is 79 past the
    // first, so it belongs to track 2, lane 1 (79 = 2 * 39 + 1).
    constexpr int kFirstLaneEnable = 1751;
    constexpr int kLastLaneEnable = 2374;
    constexpr int kLaneEnablesPerTrack = 39;
    constexpr int kParamFollowStep = 2410;
    constexpr int kParamFollowHostTempo = 2441;
    constexpr int kParamSelectedDrum = 2538;
    constexpr int kParamPadMode = 2546;
    constexpr int kParamBank = 2555;
    constexpr int kParamPattern = 2556;
    constexpr int kParamRequestedBank = 2557;
    constexpr int kParamRequestedPattern = 2558;
    constexpr int kParamStep = 2559;
    constexpr int kParamAccentMode = 2560;
    constexpr int kParamPage = 2561;
    constexpr int kParamPatternResolution = 2563;
    constexpr int kParamPatternLength = 2564;
    constexpr int kParamLengthEdit = 2565;
    constexpr int kParamSongMode = 2566;
    constexpr int kParamSongPosition = 2567;
    constexpr int kParamRecordArmed = 2568;
    constexpr int kParamTransport = 2569;
    constexpr int kParamPlayPause = 2570;
    constexpr int kParamStop = 2571;
    constexpr int kParamStepButton = 3186;
    constexpr int kParamHostKind = 3202;
    constexpr int kParamCopyEraseMode = 3203;
    constexpr int kParamJogWheel = 3212;
    constexpr int kParamJogButton = 3213;
    constexpr int kParamTapTempo = 3214;
    constexpr int kParamBypassAll = 3220;
    constexpr int kParamBarLess = 3225;
    constexpr int kParamBarMore = 3226;
    constexpr int kParamDisplayHold = 3227;
    constexpr int kParamTempoShown = 3249;

    constexpr int kHostKindStandalone = 1;
    constexpr int kPadModeSelect = 1;
    constexpr int kPadModeMute = 2;
    constexpr int kPadModeSolo = 3;
    constexpr int kControllerEventSource = 2;
    constexpr int kFirstBankButton = 2479;
    constexpr int kFirstPatternButton = 2483;
    constexpr int kLengthButtonNote = 17;

    constexpr int kLanes = SequencerEngine::kLanes;
    constexpr int kMaxSteps = SequencerEngine::kMaxSteps;
    constexpr int kStepsPerLengthPage = 16;

    constexpr int kInsertSlots[2] = { 48, 49 };
    /** The kit effect slots and their own Bypass parameters. */
    constexpr int kKitEffectSlots[4] = { 66, 67, 68, 69 };
    // In the order of kKitEffectSlots: the two arrays are read with the same index, so slot 66
    // goes with id 753.
    constexpr int kKitEffectBypassIds[4] = { 753, 765, 729, 741 };
    // Bypass of the first and second insert on track 0; each further track adds kInsertParameters.
    // The second insert of track 2 is 537 + 24 = 561.
    constexpr int kFirstInsertBypassIds[2] = { 345, 537 };
    constexpr int kInsertParameters = 12;

    constexpr uint32_t kRecordSessionWord = 0x2A53;
    constexpr size_t kRecordSessionBytes = 8;

    // Six seconds between taps is exactly 10 BPM, the slowest tempo allowed, so a longer gap
    // cannot be a beat and starts the tapping over.
    constexpr double kTapResetSeconds = 6.0;
    constexpr double kTapMinBpm = 10.0;
    constexpr double kTapMaxBpm = 300.0;

    /** A stored value as an integer; NaN and values no integer holds read
        as 0, so no conversion is undefined whatever the store holds. */
    int truncated (float value) noexcept
    {
        // The cast drops the fraction toward zero, so 2.7 gives 2 and -0.5 gives 0. NaN fails both
        // comparisons and takes the 0 branch.
        return value > -2.0e9f && value < 2.0e9f ? static_cast<int> (value) : 0;
    }
}

// applyTapTempo uses just the difference between two readings, so the clock's starting point does
// not matter.
double QMXSoftwareKernel::tapClockSeconds() const noexcept
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

// Turns the write mode into publishParameter's flags. full sets gui, toKernel and feedback; clear
// leaves out feedback; tap leaves out gui but adds the two tap flags; quiet sets none of these,
// for a value that is changed without starting its own action.
void QMXSoftwareKernel::writeParameter (int id, float value, ParameterWrite how) noexcept
{
    const bool gui = how == ParameterWrite::full || how == ParameterWrite::clear;
    const bool toKernel = how != ParameterWrite::quiet;
    const bool feedback = how == ParameterWrite::full || how == ParameterWrite::tap;
    const bool tap = how == ParameterWrite::tap;
    publishParameter (id, value, gui, toKernel, feedback, tap, tap, false, true, true, true);
}

// Not limited to banks that exist, and neither is currentPattern; applyBarCount therefore tests
// both ranges before it touches a pattern.
int QMXSoftwareKernel::currentBank() const noexcept
{
    return truncated (readParameter (kParamBank));
}

int QMXSoftwareKernel::currentPattern() const noexcept
{
    return truncated (readParameter (kParamPattern));
}

// Entry point for one change, on the audio thread only. The modules get the value before the
// kernel action runs, so an action that writes more parameters does so with this one already in
// place.
void QMXSoftwareKernel::applyParameter (int id, float value, int editFlag)
{
    jassert (isOnAudioThread());
    applyModuleWrites (id, value);
    applyKernelAction (id, value, editFlag != 0);
}

// Asks the parameter model which module parameters or cables the value drives, then writes them in
// the order given. Kind 0 is a module parameter and kind 1 a cable; another kind marks the end of
// the targets.
void QMXSoftwareKernel::applyModuleWrites (int id, float value) noexcept
{
    if (mParameterModel == nullptr)
        return;
    ParameterTarget targets[ParameterModelInterface::kMaxTargets];
    int32_t displayIndex = -1;
    float displayValue = 0.0f;
    int32_t displayFormat = 0;
    mParameterModel->toModuleMessages (id, value, targets, displayIndex, displayValue, displayFormat);

    for (int i = 0; i < ParameterModelInterface::kMaxTargets; ++i)
    {
        const ParameterTarget& t = targets[i];
        if (t.kind() == 0)
        {
            // A negative field ends the whole walk rather than skipping one target, so targets
            // have to be filled from the front without gaps.
            if (t.owner() < 0 || t.slot() < 0 || t.parameter() < 0)
                return;
            ModuleParameterReport report;
            // A program that is not bound takes no write and gives no display.
            if (setModuleParameter (t.owner(), t.slot(), t.parameter(), t.raw(), report) == 0 && i == displayIndex)
                mParameterModel->storeValue (id, report.displayValue, report.displayFormat);
        }
        else if (t.kind() == 1)
        {
            // A cable is named by both its ends, so all five numbers must be present. Owners count
            // from 1 here: owner 1 is track program 0.
            if (t.owner() < 0 || t.slot() < 0 || t.parameter() < 0 || t.slot2() < 0 || t.parameter2() < 0)
                return;
            // Cables belong to the track programs; the kit has none.
            if (t.owner() >= 1 && t.owner() <= kTrackCount)
                mTrackPrograms[t.owner() - 1].findConnection (
                    static_cast<uint32_t> (packConnectionKey (t.slot2(), t.parameter2(), 0, t.slot(), t.parameter())),
                    t.raw());
        }
        else
        {
            return;
        }
    }
}

void QMXSoftwareKernel::applyKernelAction (int id, float value, bool edit) noexcept
{
    switch (id)
    {
        case kParamMasterFilter:
            // Scales 0..1 to steps 0..7 with rounding; step 3 and up picks the multimode filter.
            // 0.28 gives 2.46, so step 2 and the stereo filter; 0.43 gives 3.51, so step 3.
            setMasterFilterMultiMode (truncated (value * 7.0f + 0.5f) >= 3);
            break;

        case kParamLoopMode:
            if (value != 0.0f)
            {
                updateLoopPosition (currentBank(), currentPattern(), true);
                // Loop, accent and copy/erase modes exclude one another here. The quiet writes
                // switch the other two off without setting off their own actions.
                writeParameter (kParamAccentMode, 0.0f, ParameterWrite::quiet);
                writeParameter (kParamCopyEraseMode, 0.0f, ParameterWrite::quiet);
            }
            break;

        case kParamLoopDivide:
            updateLoopPosition (currentBank(), currentPattern(), true);
            break;

        case kParamSelectedDrum:
            // Rounds 0..1 onto 0..15, so 0.5 gives 8. The clamp keeps a value outside the range
            // from naming a track that does not exist.
            if (mParameterModel != nullptr)
                mParameterModel->setSelectedTrack (std::clamp (truncated (value * 15.0f + 0.5f), 0, kTrackCount - 1));
            break;

        case kParamPadMode:
            applyPadMode (truncated (value));
            break;

        case kParamBank:
            // The bank has changed, so the request is withdrawn. The next pattern request then
            // hands selectPattern -1 as its bank, unless a new bank is asked for first.
            writeParameter (kParamRequestedBank, -1.0f, ParameterWrite::quiet);
            break;

        case kParamPattern:
        {
            // Both are read from the store, not from value, so the new pattern must be stored
            // before this runs.
            const int bank = currentBank();
            const int pattern = currentPattern();
            // Parameters that the old pattern's lanes moved and the new one's do not return to
            // their stored values. This has to come before the two members are overwritten, as
            // they still name the old pattern.
            resendLaneParameters (mAutomationBank, mAutomationPattern, bank, pattern);
            mAutomationBank = static_cast<uint8_t> (bank);
            mAutomationPattern = static_cast<uint8_t> (pattern);
            break;
        }

        case kParamRequestedBank:
        case kParamRequestedPattern:
        {
            // Outside copy and erase mode a bank request does nothing by itself: it waits in its
            // parameter until a pattern request reads it. In those modes the value is an offset
            // from the first button, so pattern 5 becomes button 2488.
            const bool bankButton = id == kParamRequestedBank;
            if (readParameter (kParamCopyEraseMode) != 0.0f)
            {
                // In copy or erase mode the request picks the bank or pattern button.
                if (mProcessor != nullptr)
                    mProcessor->handleControllerEvent (truncated (value + static_cast<float> (
                                                           bankButton ? kFirstBankButton : kFirstPatternButton)),
                                                       0x90, truncated (value), 0x40, 0, 0, kControllerEventSource);
            }
            else if (! bankButton && value >= 0.0f)
            {
                // -1 requests nothing.
                mSequencer->selectPattern (static_cast<uint8_t> (truncated (value)),
                                           static_cast<int8_t> (std::clamp (truncated (readParameter (kParamRequestedBank)), -1, 3)));
            }
            break;
        }

        case kParamStep:
            if (value >= 0.0f && value < static_cast<float> (kMaxSteps) && readParameter (kParamFollowStep) != 0.0f
                && ! (readParameter (kParamSongMode) > 0.0f))
            {
                // Sixteen steps make a page: step 37 * 0.0625 = 2.3125, page 2. The page is
                // written only when it differs, so the display hears of it once per page and not
                // on every step.
                const int page = truncated (value * 0.0625f);
                if (readParameter (kParamPage) != static_cast<float> (page))
                    writeParameter (kParamPage, static_cast<float> (page), ParameterWrite::full);
            }
            break;

        case kParamAccentMode:
            if (value != 0.0f)
            {
                // The counterpart of the loop mode case: switching accent on ends the two modes it
                // cannot share the pads with.
                writeParameter (kParamCopyEraseMode, 0.0f, ParameterWrite::quiet);
                writeParameter (kParamLoopMode, 0.0f, ParameterWrite::quiet);
            }
            break;

        case kParamPatternResolution:
        case kParamPatternLength:
            updateLoopRange (currentBank(), currentPattern(), false);
            break;

        case kParamLengthEdit:
            if (mEditState != nullptr)
                mEditState->showCurrentPatternLength (truncated (value));
            // Leaving the edit brings the loop range up to date. Entering it loads the pattern's
            // length into mLengthEditSteps, the working value that the step buttons and bar
            // buttons change afterwards.
            if (value == 0.0f)
            {
                updateLoopRange (currentBank(), currentPattern(), false);
            }
            else if (QMXPatternRecallInfoReader* patterns = mPatternReader.load (std::memory_order_acquire))
            {
                mLengthEditSteps = static_cast<int8_t> (patterns->getPatternLength (mAutomationBank, mAutomationPattern));
            }
            break;

        case kParamSongMode:
            // Switching song mode on asks for the entry at the current position at once; after
            // that, each change of the position asks for its own entry in the next case.
            if (value != 0.0f)
                requestSongEntry (truncated (readParameter (kParamSongPosition)));
            break;

        case kParamSongPosition:
            if (readParameter (kParamSongMode) != 0.0f)
                requestSongEntry (truncated (value));
            break;

        case kParamRecordArmed:
            // Arming during playback takes the snapshot now. Armed while stopped or paused, it is
            // left to applyTransport when play starts.
            if (value != 0.0f && truncated (readParameter (kParamTransport)) == 1)
                startRecordSnapshot();
            break;

        case kParamTransport:
            applyTransport (truncated (value));
            break;

        case kParamPlayPause:
            // Playing (1) becomes paused (2); stopped or paused becomes playing. The result is
            // written to the transport parameter, so buttons and direct transport changes share
            // applyTransport.
            writeParameter (kParamTransport, truncated (readParameter (kParamTransport)) == 1 ? 2.0f : 1.0f,
                            ParameterWrite::full);
            break;

        case kParamStop:
            writeParameter (kParamTransport, 0.0f, ParameterWrite::full);
            break;

        case kParamStepButton:
            // While a length is being edited the step buttons choose the length; otherwise the
            // press is passed on as a controller event.
            if (readParameter (kParamLengthEdit) != 0.0f)
                applyPatternLengthButton (truncated (value));
            else if (mProcessor != nullptr)
                mProcessor->handleControllerEvent (kParamStepButton, 0x90, kLengthButtonNote, truncated (value), 0, 0,
                                                   kControllerEventSource);
            break;

        case kParamCopyEraseMode:
            applyCopyEraseMode (truncated (value));
            break;

        case kParamJogWheel:
            if (readParameter (kParamDisplayHold) == 0.0f)
                writeParameter (kParamDisplayHold, 1.0f, ParameterWrite::quiet);
            break;

        case kParamJogButton:
            break;

        case kParamTapTempo:
            applyTapTempo();
            break;

        case kParamBypassAll:
            // Only exactly 1 counts as on; any other value lifts the bypass.
            applyEffectBypass (value == 1.0f);
            break;

        case kParamBarLess:
        case kParamBarMore:
            applyBarCount (id == kParamBarMore);
            break;

        default:
            applyAutomationBookkeeping (id, value, edit);
            break;
    }
}

// Keeps lanes and stored values in agreement for ids without an action of their own. An edit of an
// automated track parameter clears its lane, and a lane enable that goes to 0 sends the stored
// value again. Without a product host there is nothing to do.
void QMXSoftwareKernel::applyAutomationBookkeeping (int id, float value, bool edit) noexcept
{
    if (mProductHost == nullptr)
        return;
    // An edit of a track parameter takes over from its lane.
    if (edit && mProductHost->isAutomatableTrackParameter (id) && mProductHost->isParameterAutomationEnabled (id))
    {
        // Raised just around the call, so a lane enable that drops to 0 inside it is recognised as
        // part of this edit and not answered with a resend.
        mClearingEditedLane = true;
        mProductHost->clearParameterAutomation (id);
        mClearingEditedLane = false;
        return;
    }
    // A lane switched off no longer drives its parameter: the stored value
    // applies again. Not while an edit switches it off: the edit applies
    // its value itself, and a second change of the same id here would take
    // the change event the edit owes the host and the GUI.
    if (id >= kFirstLaneEnable && id <= kLastLaneEnable && value == 0.0f && ! mClearingEditedLane)
        mProductHost->resendTrackParameter ((id - kFirstLaneEnable) / kLaneEnablesPerTrack,
                                            (id - kFirstLaneEnable) % kLaneEnablesPerTrack);
}

// Bit k is set when lane k has content on at least one step of the track. Without pattern data the
// answer is 0, the same as for a track with no lanes.
uint64_t QMXSoftwareKernel::trackLaneContent (int bank, int pattern, int track) const noexcept
{
    QMXPatternRecallInfoReader* patterns = mPatternReader.load (std::memory_order_acquire);
    if (patterns == nullptr)
        return 0;
    uint64_t lanes = 0;
    // Walks all kMaxSteps steps, whatever the pattern's length, so content beyond the last played
    // step counts as well.
    for (int step = 0; step < kMaxSteps; ++step)
        lanes |= patterns->getStepLaneMask (bank, pattern, track, step);
    return lanes & kAllLaneBits;
}

// Sends again the stored values of the parameters that one pattern's lanes drive, leaving out
// lanes the second pattern also has. With lanes 1 and 2 in the first and lane 1 in the second,
// lane 2 alone is sent. A negative unlessBank leaves nothing out, as the stop does.
void QMXSoftwareKernel::resendLaneParameters (int bank, int pattern, int unlessBank, int unlessPattern) noexcept
{
    if (mProductHost == nullptr)
        return;
    for (int t = 0; t < kTrackCount; ++t)
    {
        uint64_t lanes = trackLaneContent (bank, pattern, t);
        if (unlessBank >= 0 && lanes != 0)
            lanes &= ~trackLaneContent (unlessBank, unlessPattern, t);
        // The test on lanes ends the loop at once for a track with nothing to send.
        for (int k = 0; k < kLanes && lanes != 0; ++k)
            if ((lanes >> k & 1u) != 0)
                mProductHost->resendTrackParameter (t, k);
    }
}

//==============================================================================
void QMXSoftwareKernel::applyTransport (int state) noexcept
{
    // Read before the switch, as are the sequencer's state and with it the resume test: the cases
    // below disarm recording and change the transport.
    const bool armed = readParameter (kParamRecordArmed) != 0.0f;
    // A pause keeps the song's place: the entry after the one playing is
    // queued already.
    const bool resumed = state == 1 && mSequencer->transportState() == SequencerEngine::kPaused;
    // 0 stops, 1 plays and 2 pauses. Stopping and pausing both disarm recording; any other state
    // returns without touching the song position.
    switch (state)
    {
        case 0:
            if (armed)
                writeParameter (kParamRecordArmed, 0.0f, ParameterWrite::full);
            applyTransportState (0);
            silenceAllTracks();
            // Parameters the lanes moved return to their stored values.
            resendLaneParameters (mAutomationBank, mAutomationPattern, -1, -1);
            break;

        case 1:
            // The snapshot is requested before the transport starts, so it is asked for ahead of
            // the first recorded note.
            if (armed)
                startRecordSnapshot();
            applyTransportState (1);
            break;

        case 2:
            if (armed)
                writeParameter (kParamRecordArmed, 0.0f, ParameterWrite::full);
            applyTransportState (2);
            break;

        default:
            return;
    }

    // Only song mode has a position to move, and a pause passes both branches below without
    // changing it.
    if (readParameter (kParamSongMode) == 0.0f || resumed)
        return;
    if (state == 0)
    {
        writeParameter (kParamSongPosition, 0.0f, ParameterWrite::full);
    }
    else if (state == 1)
    {
        QMXPatternRecallInfoReader* patterns = mPatternReader.load (std::memory_order_acquire);
        // The stored position names the entry to come, so starting moves it one on. In a chain of
        // 4, position 0 becomes 1 and position 3 wraps to 0; a chain of 1 stays at 0.
        auto next = static_cast<uint8_t> (truncated (readParameter (kParamSongPosition)) + 1);
        if (patterns == nullptr || next >= patterns->getChainLength())
            next = 0;
        writeParameter (kParamSongPosition, static_cast<float> (next), ParameterWrite::full);
    }
}

// Queues an outgoing message that marks the start of a recording and asks for a pattern snapshot
// with it.
void QMXSoftwareKernel::startRecordSnapshot() noexcept
{
    uint32_t* event = allocOutgoingMessage (kRecordSessionBytes);
    // No room for the message means no snapshot either, so the two go together or not at all.
    if (event == nullptr)
        return;
    requestPatternSnapshot();
    // The first word is the message's size in bytes, the two words together.
    event[0] = static_cast<uint32_t> (kRecordSessionBytes);
    event[1] = kRecordSessionWord;
}

// Turns a place in the song chain into a bank and pattern request, as if both had been picked by
// hand.
void QMXSoftwareKernel::requestSongEntry (int position) noexcept
{
    QMXPatternRecallInfoReader* patterns = mPatternReader.load (std::memory_order_acquire);
    if (patterns == nullptr)
        return;
    const uint8_t entry = patterns->getChainEntry (position);
    // An empty place holds no pattern to ask for.
    if (entry == QMXPatternRecallInfoReader::kEmptyChainEntry)
        return;
    // The high four bits are the bank and the low four the pattern: 0x25 is bank 2, pattern 5. The
    // bank goes first and quietly, because the action of the pattern request reads it from the
    // store.
    writeParameter (kParamRequestedBank, static_cast<float> (entry >> 4), ParameterWrite::quiet);
    writeParameter (kParamRequestedPattern, static_cast<float> (entry & 15), ParameterWrite::full);
}

//==============================================================================
void QMXSoftwareKernel::applyCopyEraseMode (int mode) noexcept
{
    if (mode == 1)
    {
        // Copy and erase use the pads in play mode, so the present pad mode is remembered first.
        // The quiet write keeps applyPadMode out of it, and with it any saving or clearing of
        // mutes and solos.
        mSavedPadMode = truncated (readParameter (kParamPadMode));
        writeParameter (kParamPadMode, 0.0f, ParameterWrite::quiet);
    }
    else if (mode == 0)
    {
        // 0 means there is nothing to bring back, either because play mode was on already or
        // because mode 1 was never entered.
        if (mSavedPadMode != 0)
            writeParameter (kParamPadMode, static_cast<float> (mSavedPadMode), ParameterWrite::quiet);
        mSavedPadMode = 0;
    }
    if (mEditState != nullptr)
        mEditState->setCopyEraseMode (mode);
    if (mode == 0)
        mSequencer->clearEraseFlags();
}

// Moves between play (0), select, mute and solo. mPreviousPadMode tells which mode is being left,
// since what happens to the mutes and solos depends on both ends of the change.
void QMXSoftwareKernel::applyPadMode (int mode) noexcept
{
    // Any pad mode but play ends copy and erase; play itself is excepted because copy mode sets
    // it.
    if (readParameter (kParamCopyEraseMode) != 0.0f && mode != 0)
        writeParameter (kParamCopyEraseMode, 0.0f, ParameterWrite::full);

    const int previous = mPreviousPadMode;
    switch (mode)
    {
        case 0:
        case kPadModeSelect:
            // Leaving solo or mute puts its states aside; play mode also clears them.
            if (previous == kPadModeSolo || previous == kPadModeMute)
            {
                const bool solos = previous == kPadModeSolo;
                const int first = solos ? kFirstSolo : kFirstMute;
                uint8_t* const saved = solos ? mSavedSolos : mSavedMutes;
                (solos ? mSolosSaved : mMutesSaved) = true;
                for (int t = 0; t < kTrackCount; ++t)
                {
                    // The copy is taken before the clear on the next lines. Going to select mode
                    // copies the states but leaves them in force, which is why
                    // enterExclusivePadMode treats that route differently.
                    saved[t] = static_cast<uint8_t> (truncated (readParameter (first + t)));
                    if (mode == 0)
                        writeParameter (first + t, 0.0f, ParameterWrite::clear);
                }
            }
            if (mode == kPadModeSelect)
            {
                const double perBar = stepsPerBar (currentBank(), currentPattern());
                QMXPatternRecallInfoReader* patterns = mPatternReader.load (std::memory_order_acquire);
                const int length = patterns != nullptr ? patterns->getPatternLength (currentBank(), currentPattern()) : 0;
                // Whole bars at the moment select mode begins, 32 steps at 16 per bar giving 2.
                // applyBarCount repeats these bars when the pattern grows; 0 stands for no usable
                // count.
                mBarsAtEntry = perBar > 0.0 ? static_cast<uint8_t> (static_cast<double> (length) / perBar) : 0;
            }
            break;

        case kPadModeMute:
        case kPadModeSolo:
            enterExclusivePadMode (mode, previous);
            break;

        default:
            break;
    }
    // Updated last, as the code above and enterExclusivePadMode still need the mode being left.
    mPreviousPadMode = mode;
}

// Enters mute or solo mode, treating its own sixteen-track states and the other mode's as a pair
// of roles, so one body serves both directions. Afterwards the other mode's states are all off,
// and mutes and solos are not in force together.
void QMXSoftwareKernel::enterExclusivePadMode (int mode, int previous) noexcept
{
    // Mute mode puts the solos aside and brings the mutes back; solo mode
    // the other way round. Coming from select mode, the states put aside
    // that were set are cleared instead (a mute is then forgotten).
    const bool muteMode = mode == kPadModeMute;
    const int firstOwn = muteMode ? kFirstMute : kFirstSolo;
    const int firstOther = muteMode ? kFirstSolo : kFirstMute;
    uint8_t* const savedOwn = muteMode ? mSavedMutes : mSavedSolos;
    uint8_t* const savedOther = muteMode ? mSavedSolos : mSavedMutes;
    bool& ownSaved = muteMode ? mMutesSaved : mSolosSaved;
    bool& otherSaved = muteMode ? mSolosSaved : mMutesSaved;

    bool saved = false;
    for (int t = 0; t < kTrackCount; ++t)
    {
        // States already put aside are not read again: play mode has cleared the parameters by
        // then, and saving once more would replace the good copy with zeros. Going from mute to
        // play to solo keeps the mutes this way.
        if (! otherSaved && previous != mode)
        {
            savedOther[t] = static_cast<uint8_t> (truncated (readParameter (firstOther + t)));
            saved = true;
        }
        writeParameter (firstOther + t, 0.0f, ParameterWrite::clear);
        // Outside select mode the saved states are written back, zeros included. From select mode
        // they were never cleared, so there is nothing to restore and the ones that are set go
        // off.
        if (previous != kPadModeSelect)
        {
            writeParameter (firstOwn + t, static_cast<float> (savedOwn[t]), ParameterWrite::full);
        }
        else if (savedOwn[t] == 1)
        {
            writeParameter (firstOwn + t, 0.0f, ParameterWrite::full);
            if (muteMode)
                savedOwn[t] = 0;
        }
    }
    // Set after the loop: changed inside it, the flag would stop the saving after the first track.
    otherSaved = otherSaved || saved;
    ownSaved = false;
}

//==============================================================================
double QMXSoftwareKernel::stepsPerBar (int bank, int pattern) const noexcept
{
    QMXPatternRecallInfoReader* patterns = mPatternReader.load (std::memory_order_acquire);
    if (patterns == nullptr)
        return 0.0;
    int numerator = 0;
    int denominator = 0;
    // Both numbers start at 0, so a signature that is not filled in ends in the check below.
    patterns->getTimeSignature (bank, pattern, numerator, denominator);
    // A signature of 0 counts no bars rather than dividing by zero.
    if (denominator == 0)
        return 0.0;
    // Quarter notes per bar times the resolution. At a resolution of 4, both 3/4 and 6/8 give 12
    // steps. The result stays a double because it need not be whole: 5/8 at a resolution of 3 is
    // 7.5.
    return numerator * 4.0 / denominator * SequencerEngine::resolutionFor (patterns->getPatternResolution (bank, pattern));
}

void QMXSoftwareKernel::applyPatternLengthButton (int button) noexcept
{
    // Button 0..15 picks a length within the page being edited: 1..64.
    const int length = mLengthEditSteps;
    // The start of the page holding the last step, so a full page counts as its own and not the
    // next: 20 and 32 both give 16. Button 3 then makes 16 + 3 + 1 = 20.
    int base = length % kStepsPerLengthPage != 0 ? length - length % kStepsPerLengthPage : length - kStepsPerLengthPage;
    // A length of 0 would put the base at -16; the clamp brings it back to the first page.
    base = std::clamp (base, 0, kMaxSteps - kStepsPerLengthPage);
    mLengthEditSteps = static_cast<int8_t> (base + std::clamp (button, 0, kStepsPerLengthPage - 1) + 1);
    if (mEditState != nullptr)
        mEditState->showPatternLength (mLengthEditSteps);
    // One press finishes the edit. The parameter's own action then sees 0 and brings the loop
    // range up to date.
    writeParameter (kParamLengthEdit, 0.0f, ParameterWrite::full);
}

// Steps the length up or down in one of two ways. In select mode the pattern itself gains or loses
// a bar; in length edit the working value moves by a page of 16 and the pattern is left alone.
void QMXSoftwareKernel::applyBarCount (bool more) noexcept
{
    if (truncated (readParameter (kParamPadMode)) != kPadModeSelect)
    {
        if (readParameter (kParamLengthEdit) == 0.0f)
            return;
        // A step outside 1..kMaxSteps leaves the value as it was: 20 - 16 = 4 is taken, 56 + 16 =
        // 72 is not.
        const int stepped = mLengthEditSteps + (more ? kStepsPerLengthPage : -kStepsPerLengthPage);
        if (stepped > 0 && stepped <= kMaxSteps)
            mLengthEditSteps = static_cast<int8_t> (stepped);
        if (mEditState != nullptr)
            mEditState->showPatternLength (mLengthEditSteps);
        return;
    }

    QMXPatternRecallInfoReader* patterns = mPatternReader.load (std::memory_order_acquire);
    const int bank = currentBank();
    const int pattern = currentPattern();
    if (patterns == nullptr || bank < 0 || bank >= QMXPatternRecallInfoReader::kBanks || pattern < 0
        || pattern >= QMXPatternRecallInfoReader::kPatternsPerBank)
        return;
    const double perBar = stepsPerBar (bank, pattern);
    // The fraction of an uneven bar is dropped here, as bars are copied in whole steps. Less than
    // one step per bar leaves nothing to copy or divide by, so the press is ignored.
    const int barSteps = static_cast<int> (perBar);
    if (barSteps < 1)
        return;
    const int length = patterns->getPatternLength (bank, pattern);
    // Counts complete bars only. A pattern of 40 steps at 16 per bar has 2, so one more gives 48
    // and one less gives 16; the odd 8 steps do not survive either press.
    const int bars = static_cast<int> (length / perBar);
    const int newBars = bars + (more ? 1 : -1);
    // Whole numbers throughout: a length past 64 is refused, never wrapped.
    const int newLength = barSteps * newBars;
    if (newBars <= 0 || newLength <= 0 || newLength > kMaxSteps)
        return;
    patterns->setPatternLength (bank, pattern, newLength);

    // The new bars repeat the bars the pattern had when select mode began;
    // an unbuilt pattern's bars are all empty.
    if (uint8_t* const record = newLength > length ? patterns->builtRecord (bank, pattern) : nullptr)
    {
        const size_t barBytes = static_cast<size_t> (barSteps) * PatternOffset::kStepBytes;
        // Bars b up to newBars stay within kMaxSteps, as newLength was checked above; just the
        // source bar needs its own test.
        for (int b = bars; b < newBars; ++b)
        {
            // With 2 bars at entry, bar 2 copies bar 0 and bar 3 copies bar 1. After shrinking
            // from 4 bars to 2, growing again gives 2 % 4 = 2, so the bar is its own source and
            // its old steps return.
            int source = bars == 1 || mBarsAtEntry == 0 ? 0 : b % mBarsAtEntry;
            // A bar count taken on another pattern may name a bar this one has not.
            if ((source + 1) * barSteps > kMaxSteps)
                source = 0;
            for (int t = 0; t < kTrackCount; ++t)
                std::memmove (record + PatternOffset::step (t, b * barSteps),
                              record + PatternOffset::step (t, source * barSteps), barBytes);
        }
    }
    // Written last, once length and steps are both in place; the parameter's action then renews
    // the loop range.
    writeParameter (kParamPatternLength, static_cast<float> (newLength), ParameterWrite::full);
}

//==============================================================================
void QMXSoftwareKernel::applyTapTempo() noexcept
{
    // Two taps give a tempo, and further taps refine it as a running average. The time of each tap
    // is kept, also of one that only restarts the count.
    const double now = tapClockSeconds();
    const double elapsed = now - mLastTapSeconds;
    const bool hostTempo = truncated (readParameter (kParamHostKind)) != kHostKindStandalone
                           && readParameter (kParamFollowHostTempo) != 0.0f;
    if (elapsed >= kTapResetSeconds || hostTempo)
    {
        // -1 marks that no average exists yet, so the next tap's tempo is taken as it is. The tap
        // itself just shows the current tempo, which is also all it does while the host sets the
        // tempo.
        mTapTempo = -1.0;
        writeParameter (kParamTempoShown, mKernelGlobals.tempo, ParameterWrite::tap);
        mLastTapSeconds = now;
        return;
    }
    // Half a second gives 120 BPM. Two taps at the same clock reading would divide by zero and
    // count as the fastest tempo.
    double bpm = elapsed > 0.0 ? std::clamp (60.0 / elapsed, kTapMinBpm, kTapMaxBpm) : kTapMaxBpm;
    // The old average weighs two thirds: 120 followed by a tap at 150 gives 80 + 50 = 130, so one
    // uneven tap does not throw the tempo far.
    if (mTapTempo > 0.0)
        bpm = mTapTempo * 2.0 / 3.0 + bpm / 3.0;
    mTapTempo = bpm;
    // The tempo parameter runs from 0 to 1 over 10..300 BPM, so 120 is stored as 110 / 290, about
    // 0.379.
    writeParameter (kParamTempo, static_cast<float> ((bpm - kTapMinBpm) / (kTapMaxBpm - kTapMinBpm)),
                    ParameterWrite::tap);
    mLastTapSeconds = now;
}

// Switches the bypass of both inserts on each track and of the four kit effects. Switching on
// reaches them all; switching off passes over an effect whose own Bypass parameter is not 0.
void QMXSoftwareKernel::applyEffectBypass (bool all) noexcept
{
    auto setBypass = [this] (ModuleEngineState* state, bool on) {
        // A slot without engine state is skipped, so the loops need not check which slots are
        // filled.
        if (state == nullptr)
            return;
        ModuleParameterReport report;
        // Writes the module state directly and drops the report. The effect's own parameter is not
        // written, so it can still be read later to decide what comes back.
        setEffectSlotParameter (on ? 1 : 0, EffectSlotId::Bypass, report, *state, &mKernelGlobals);
    };
    // Only the engine's bypass bytes change: an effect bypassed by its own
    // parameter stays bypassed when the rest come back.
    for (int t = 0; t < kTrackCount; ++t)
        for (int e = 0; e < 2; ++e)
            if (all || readParameter (kFirstInsertBypassIds[e] + kInsertParameters * t) == 0.0f)
                setBypass (mTrackPrograms[t].moduleState (kInsertSlots[e]), all);
    for (int k = 0; k < 4; ++k)
        if (all || readParameter (kKitEffectBypassIds[k]) == 0.0f)
            setBypass (mKitStates.moduleRecord (kKitEffectSlots[k]), all);
}

} // namespace KORVANE_TAVIK_LOWBREL

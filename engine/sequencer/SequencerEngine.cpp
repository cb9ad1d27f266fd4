#include "engine/sequencer/SequencerEngine.h"

#include "data/pattern/PatternRecords.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "modules/context/KernelGlobals.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/kit/KitSettingsUnits.h"
#include "engine/kernel/ParameterReaderInterface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <thread>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr int kParamLoopMode = 105;
    constexpr int kParamLoopDivide = 106;
    constexpr int kParamLoopMoveMode = 107;
    constexpr int kParamLoopPosition = 108;
    constexpr int kParamSwingRange = 1635;
    constexpr int kParamSwingVelocityMode = 1636;
    constexpr int kParamFirstAutomationEnable = 1751;
    constexpr int kParamFirstRepeatsOn = 1787;
    constexpr int kParamFirstPositionsOn = 1788;
    constexpr int kTrackParameterStride = 39;
    constexpr int kParamSwitchInstantly = 2408;
    constexpr int kParamAutomationLoopFree = 2417;
    constexpr int kParamSelectedDrum = 2538;
    constexpr int kParamBank = 2555;
    constexpr int kParamPattern = 2556;
    constexpr int kParamLoopDepth = 2562;
    constexpr int kParamSongMode = 2566;
    constexpr int kParamFirstLaneMask = 2577;
    constexpr int kParamFirstParam1Mode = 2593;
    constexpr int kParamHostKind = 3202;
    constexpr int kParamTempoNudge = 3246;
    constexpr int kParamFollowClock = 3253;
    constexpr int kHostKindStandalone = 1;
    constexpr int kParamQuantizeRecord = 2413;
    constexpr int kParamAutoRollVelocity = 2446;
    constexpr int kParamRollerSwingMode = 2456;
    constexpr int kParamRecordArmed = 2568;
    constexpr int kParamRollerRate = 2572;
    constexpr int kParamRollerSwing = 2573;
    constexpr int kParamRollerOff = 2574;
    constexpr int kParamCopyEraseMode = 3203;
    constexpr int kFirstPadNote = 60;
    /** The roller's fine positions are 64ths of a step. */
    constexpr double kRollerFine = 64.0;

    constexpr uint32_t kImmediateControllerMidi = 0x5C;
    constexpr uint32_t kImmediateSetParameter = 0x0C;
    constexpr uint32_t kNoteOffBit = 1u << 31;

    constexpr double kResolutions[] = { 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0, 32.0 };
    constexpr int kResolutionCount = static_cast<int> (sizeof (kResolutions) / sizeof (kResolutions[0]));

    double fractionOf (double x) noexcept { return x - std::floor (x); }

    /** trunc to int, with values beyond int's range (or NaN) kept finite. */
    int toInt (double x) noexcept
    {
        if (! (x > -2.0e9))
            return x != x ? 0 : -2000000000;
        if (x > 2.0e9)
            return 2000000000;
        return static_cast<int> (x);
    }

    int wrapStep (int step, int length) noexcept
    {
        step %= length;
        return step < 0 ? step + length : step;
    }

    uint64_t maskFromParameter (float value) noexcept
    {
        constexpr float kAllLanes = static_cast<float> ((uint64_t (1) << SequencerEngine::kLanes) - 1);
        if (! (value > 0.0f))
            return 0;
        if (value >= kAllLanes)
            return (uint64_t (1) << SequencerEngine::kLanes) - 1;
        return static_cast<uint64_t> (value);
    }

    /** The lane that a recorded parameter id drives, or -1; ids 2539..2544
        leave the track to the caller. */
    int recordedLane (int id, int& track) noexcept
    {
        struct Range { int first; int lane; };
        static constexpr Range kSixteen[] = { { 191, 0 }, { 207, 1 }, { 39, 2 }, { 57, 3 }, { 73, 4 }, { 89, 5 },
                                              { 143, 6 }, { 159, 7 }, { 175, 8 }, { 287, 9 }, { 303, 10 },
                                              { 319, 11 } };
        for (const auto& r : kSixteen)
            if (id >= r.first && id < r.first + 16)
            {
                track = id - r.first;
                return r.lane;
            }
        if (id >= 335 && id <= 526)
        {
            track = (id - 335) / 12;
            return 12 + (id - 335) % 12;
        }
        if (id >= 527 && id <= 718)
        {
            track = (id - 527) / 12;
            return 24 + (id - 527) % 12;
        }
        static constexpr int kSelectedDrumLanes[] = { 2, 3, 0, 1, 4, 5 };
        if (id >= 2539 && id <= 2544)
        {
            track = -1;
            return kSelectedDrumLanes[id - 2539];
        }
        return -1;
    }
}

double SequencerEngine::resolutionFor (int index) noexcept
{
    return kResolutions[std::clamp (index, 0, kResolutionCount - 1)];
}

int SequencerEngine::automationLaneId (int track, int lane) noexcept
{
    if (lane < 12)
        return 2609 + 16 * lane + track;
    if (lane < 24)
        return 2801 + 12 * track + (lane - 12);
    return 2993 + 12 * track + (lane - 24);
}

//==============================================================================
// Waiting writes. A write that may not go in yet is applied to a copy of
// each step it touches that records which parts it wrote (the step's four
// leading bytes, each lane value, each lane-mask bit); putting it in copies
// only those parts. Every write assigns parts of steps, so the waiting
// steps end as the memory would after the same writes in order, however
// many there were, and what an edit wrote meanwhile elsewhere in a step
// stays.

namespace
{
    constexpr int kLaneWords = SequencerEngine::kLanes * 4;
    /** Written-part bits: 0..3 the step's first four bytes, then lane * 4 + quarter. */
    constexpr int kWrittenParts = 4 + kLaneWords;
    constexpr size_t kWaitingPlaces = 64 * 16 * 64;
    /** The parts the third written word holds. */
    constexpr uint64_t kLastWordParts = (uint64_t (1) << (kWrittenParts - 128)) - 1;

    int placeOf (int pattern, int track, int step) noexcept { return (pattern << 10) | (track << 6) | step; }
}

struct SequencerEngine::WaitingStep
{
    uint8_t image[PatternOffset::kStepBytes];
    uint16_t place;
    uint64_t written[(kWrittenParts + 63) / 64];
    /** The lane-mask bits written. */
    uint64_t maskBits;

    bool has (int part) const noexcept { return ((written[part >> 6] >> (part & 63)) & 1) != 0; }
    void mark (int part) noexcept { written[part >> 6] |= uint64_t (1) << (part & 63); }
};

struct SequencerEngine::StepView
{
    uint8_t* real = nullptr;
    WaitingStep* waiting = nullptr;
    bool usable = false;

    const uint8_t* base() const noexcept { return real != nullptr ? real : QMXPatternRecallInfoReader::emptyStep(); }

    float lane (int lane, int quarter) const noexcept
    {
        const size_t at = PatternOffset::laneValue (lane, quarter);
        const uint8_t* from = waiting != nullptr && waiting->has (4 + lane * 4 + quarter) ? waiting->image : base();
        float v;
        std::memcpy (&v, from + at, sizeof v);
        return v;
    }
    void setLane (int lane, int quarter, float value) noexcept
    {
        const size_t at = PatternOffset::laneValue (lane, quarter);
        if (waiting == nullptr)
        {
            std::memcpy (real + at, &value, sizeof value);
            return;
        }
        std::memcpy (waiting->image + at, &value, sizeof value);
        waiting->mark (4 + lane * 4 + quarter);
    }
    uint64_t mask() const noexcept
    {
        uint64_t m;
        std::memcpy (&m, base() + PatternOffset::kStepLaneMask, sizeof m);
        if (waiting != nullptr)
        {
            uint64_t w;
            std::memcpy (&w, waiting->image + PatternOffset::kStepLaneMask, sizeof w);
            m = (m & ~waiting->maskBits) | (w & waiting->maskBits);
        }
        return m;
    }
    void setMask (uint64_t mask) noexcept
    {
        if (waiting == nullptr)
        {
            std::memcpy (real + PatternOffset::kStepLaneMask, &mask, sizeof mask);
            return;
        }
        // Only the bits this write changes: an edit's bits of other lanes stay.
        const uint64_t changed = mask ^ this->mask();
        uint64_t w;
        std::memcpy (&w, waiting->image + PatternOffset::kStepLaneMask, sizeof w);
        w = (w & ~changed) | (mask & changed);
        std::memcpy (waiting->image + PatternOffset::kStepLaneMask, &w, sizeof w);
        waiting->maskBits |= changed;
    }
    /** Waiting steps only (the memory's own go through the memory's calls). */
    void setByte (size_t field, uint8_t value) noexcept
    {
        waiting->image[field] = value;
        waiting->mark (static_cast<int> (field));
    }
    void erase() noexcept
    {
        std::memcpy (waiting->image, QMXPatternRecallInfoReader::emptyStep(), PatternOffset::kStepBytes);
        std::fill (std::begin (waiting->written), std::end (waiting->written), ~uint64_t (0));
        waiting->maskBits = ~uint64_t (0);
    }
    /** Puts a waiting step's written parts over the memory's step. */
    static void merge (uint8_t* step, const WaitingStep& from) noexcept
    {
        // An erased step is written whole.
        if (from.maskBits == ~uint64_t (0) && from.written[0] == ~uint64_t (0)
            && from.written[1] == ~uint64_t (0) && (~from.written[2] & kLastWordParts) == 0)
        {
            std::memcpy (step, from.image, PatternOffset::kStepBytes);
            return;
        }
        for (int word = 0; word < static_cast<int> (std::size (from.written)); ++word)
            for (uint64_t bits = from.written[word]; bits != 0; bits &= bits - 1)
            {
                const int part = word * 64 + __builtin_ctzll (bits);
                if (part < 4)
                    step[part] = from.image[part];
                else if (part < kWrittenParts)
                {
                    const size_t at = PatternOffset::kStepLanes + 4 * static_cast<size_t> (part - 4);
                    std::memcpy (step + at, from.image + at, 4);
                }
            }
        uint64_t m, w;
        std::memcpy (&m, step + PatternOffset::kStepLaneMask, sizeof m);
        std::memcpy (&w, from.image + PatternOffset::kStepLaneMask, sizeof w);
        m = (m & ~from.maskBits) | (w & from.maskBits);
        std::memcpy (step + PatternOffset::kStepLaneMask, &m, sizeof m);
    }
};

static_assert (PatternOffset::kStepLaneMask == 4 && PatternOffset::kStepLanes == 12
                   && PatternOffset::kStepVelocity < 4 && PatternOffset::kStepPosition < 4,
               "the waiting steps' parts follow the step layout");
static_assert (SequencerEngine::kWaitingSteps < 65535, "waiting step indexes fit the place table");
static_assert (kWrittenParts > 128 && kWrittenParts <= 192, "three words of written parts");

SequencerEngine::SequencerEngine (KernelGlobals& globals) noexcept
    : mGlobals (globals),
      mWaitingImage (kWaitingSteps * sizeof (WaitingStep) + kWaitingPlaces * sizeof (uint16_t))
{
    std::fill (std::begin (mClearList), std::end (mClearList), -1);
    resetTrackStates();
    // Every byte touched here, off the audio thread.
    if (mWaitingImage.isReady())
    {
        std::memset (mWaitingImage.data(), 0, mWaitingImage.size());
        mWaiting = reinterpret_cast<WaitingStep*> (mWaitingImage.data());
        mWaitingPlace = reinterpret_cast<uint16_t*> (mWaitingImage.data() + kWaitingSteps * sizeof (WaitingStep));
    }
}

void SequencerEngine::setPatternMemory (QMXPatternRecallInfoReader* memory) noexcept
{
    // Waiting writes address the memory they were made for.
    if (memory != mPatternMemory)
    {
        dropWaitingWrites();
        mDroppedWrites = 0;
    }
    publishHeld();
    mPatternMemory = memory;
}

void SequencerEngine::attachKernel (ParameterReaderInterface* reader) noexcept
{
    mParameters = reader;
    readBankAndPattern();
}

float SequencerEngine::readParameter (int id) const noexcept
{
    return mParameters != nullptr ? mParameters->getParameterValue (id) : 0.0f;
}

void SequencerEngine::readBankAndPattern() noexcept
{
    // Out-of-range values must never address outside the memory.
    mBank = static_cast<uint8_t> (std::clamp (toInt (readParameter (kParamBank)), 0, 3));
    mPattern = static_cast<uint8_t> (std::clamp (toInt (readParameter (kParamPattern)), 0, 15));
}

uint8_t* SequencerEngine::playingSteps() const noexcept
{
    uint8_t* record = mPatternMemory != nullptr ? mPatternMemory->builtRecord (mBank, mPattern) : nullptr;
    return record != nullptr ? record + PatternOffset::kHeaderBytes : nullptr;
}

void SequencerEngine::resetTrackStates() noexcept
{
    for (int t = 0; t < kTracks; ++t)
        resetTrackPlan (t);
}

void SequencerEngine::resetTrackPlan (int track) noexcept
{
    TrackPlayState& t = mTracks[track & (kTracks - 1)];
    t.accent = false;
    t.velocity = 0;
    t.repeatCount = 0;
    std::fill (std::begin (t.triggerBlocks), std::end (t.triggerBlocks), -1.0);
    t.triggerIndex = 0;
}

float SequencerEngine::shuffleAmount() const noexcept
{
    return mShuffleState != nullptr ? engineStateFloat (*mShuffleState, QMXTopSpecState::ShuffleAmount) : 0.0f;
}

void SequencerEngine::takeQueuedPattern() noexcept
{
    if (mQueuedPattern >= 0)
    {
        mPattern = static_cast<uint8_t> (mQueuedPattern & 15);
        mQueuedPattern = -1;
    }
    if (mQueuedBank >= 0)
    {
        mBank = static_cast<uint8_t> (mQueuedBank & 3);
        mQueuedBank = -1;
    }
}

//==============================================================================
void SequencerEngine::updateTempo (float bpm) noexcept
{
    // Before the parameters are attached there is no nudge to read or relax.
    if (mParameters == nullptr)
        return;
    float f = readParameter (kParamTempoNudge);
    if (toInt (readParameter (kParamHostKind)) == kHostKindStandalone && readParameter (kParamFollowClock) != 0.0f)
        f = 1.0f;
    const float relaxed = 1.0f - (1.0f - f) * 0.8f;
    if (bpm * f != 0.0f)
        mSecondsPerBeat = 60.0f / (bpm * f);
    if (relaxed != f && (mBlockInStep == 1 || mTransportState != kPlaying) && mKernel != nullptr)
        mKernel->setParameter (kParamTempoNudge, relaxed, false, false, false, false, false);
}

double SequencerEngine::swingUnitsPerBeat() const noexcept
{
    return static_cast<double> (2 << std::clamp (toInt (readParameter (kParamSwingRange)), 0, 2));
}

double SequencerEngine::swingDelay (double stepSeconds) const noexcept
{
    const float s = shuffleAmount();
    if (readParameter (kParamFollowClock) != 0.0f || s == 0.0f)
        return 0.0;
    double delay = stepSeconds * static_cast<double> (s) * 0.9;
    if (toInt (mResolution) == 3)
        delay *= 0.5;
    return delay;
}

double SequencerEngine::swingOffset (double stepSeconds, double stepBeats) noexcept
{
    const double delay = swingDelay (stepSeconds);
    if (delay == 0.0)
    {
        // Switching swing off also ends a lowered off-beat velocity.
        mVelocityFactor = 1.0f;
        return 0.0;
    }
    const double unitsPerBeat = swingUnitsPerBeat();
    const double blockSeconds = mGlobals.blockSeconds;
    const double u = fractionOf (mPosition) * mResolution * unitsPerBeat * stepBeats;

    double result = delay;
    if ((toInt (u) & 1) != 0)
    {
        const double p = mStraightPosition + blockSeconds / stepSeconds * stepBeats;
        const double gap = p - mPosition;
        if (fractionOf (p) * mResolution * unitsPerBeat * stepBeats == u)
            result = -delay;
        else if (gap <= 0.0)
            result = 0.0; // ahead of the straight position: run straight, never backwards
        else
        {
            result = blockSeconds / (mResolution * gap) - stepSeconds;
            // Already on the straight position: rounding must not read as a catch-up.
            if (std::abs (result) < stepSeconds * 1.0e-9)
                result = 0.0;
        }
    }
    mVelocityFactor = (result < 0.0 && readParameter (kParamSwingVelocityMode) > 0.0f) ? 0.75f : 1.0f;
    return result;
}

int SequencerEngine::swungBlocksUntil (double end, double stepSeconds) const noexcept
{
    // Even swing units run slow; every block of an odd unit ends on the
    // straight position (the first one catching up). The blocks after this
    // one until the position reaches `end`, unit by unit.
    const double blockSeconds = mGlobals.blockSeconds;
    const double straight = blockSeconds / stepSeconds / mResolution;
    const double slow = blockSeconds / (stepSeconds + swingDelay (stepSeconds)) / mResolution;
    const double units = swingUnitsPerBeat();

    double position = mNextPosition;
    double straightPosition = mStraightPosition;
    double blocks = 0.0;
    for (int guard = 0; guard < 256 && position < end; ++guard)
    {
        const double unit = std::floor (position * units);
        const double unitEnd = (unit + 1.0) / units;
        const double target = std::min (end, unitEnd);
        if (std::fmod (unit, 2.0) == 0.0)
        {
            const double n = std::max (1.0, std::ceil ((target - position) / slow));
            blocks += n;
            position += n * slow;
            straightPosition += n * straight;
        }
        else
        {
            const double n = std::max (1.0, std::ceil ((target - straightPosition) / straight));
            blocks += n;
            straightPosition += n * straight;
            position = straightPosition;
        }
    }
    return toInt (blocks);
}

//==============================================================================
void SequencerEngine::processBlock (bool clockBeat, bool clockRestart) noexcept
{
    if (mStoppedAtPatternEnd)
        return;

    if (hasWaitingWrites() && (mKernel == nullptr || (! mKernel->isPatternSnapshotPending() && ! mKernel->recordedWritesWait()))
        && openForWrites())
    {
        flushHeldWrites();
        closeForWrites();
    }

    if (mRestartPending)
    {
        mPreviousStep = mLoopWasOn != 0 ? mPlayedStep : mCurrentStep;
        mPlayedStep = 0;
        mCurrentStep = 0;
        mPosition = 0.0;
        mStraightPosition = 0.0;
        mPatternOrigin = 0.0;
        // What the pass before a rewind left unplayed is not played after it.
        std::fill (std::begin (mOwedCount), std::end (mOwedCount), uint8_t (0));
        resetTrackStates();
        // In song mode the queue holds the chain's next entry, due when the
        // pass that now starts again ends: taken here, unreported, it would
        // be lost and the chain would stop on the pattern playing.
        if (readParameter (kParamSongMode) == 0.0f)
            takeQueuedPattern();
    }

    const bool followClock = readParameter (kParamFollowClock) != 0.0f;
    updateTempo (followClock ? mGlobals.midiClockTempo : mGlobals.tempo);

    if (mTransportState != kPlaying)
    {
        runRoller();
        mRestartPending = false;
        return;
    }

    const double stepSeconds = static_cast<double> (mSecondsPerBeat) / mResolution;
    const double blockSeconds = mGlobals.blockSeconds;

    double swing = swingOffset (stepSeconds, 1.0 / mResolution);
    const bool jumped = mPositionJumped;
    if (jumped)
        swing = 0.0;
    mEffectiveStepSeconds = stepSeconds + swing;
    const double advance = blockSeconds / mEffectiveStepSeconds / mResolution;

    const double nextBeat = mPosition == std::floor (mPosition) ? mPosition + 1.0 : std::ceil (mPosition);
    double target = mPosition + advance;
    if (target < 0.0)
    {
        const double pass = mPatternLength / mResolution;
        mPosition += pass;
        target += pass;
    }

    if (! mPositionJumped)
    {
        mNextPosition = target;
        if (followClock)
        {
            // The clock's first beat after a start is the position the
            // sequencer starts from, not the beat after it.
            if (! clockBeat)
                mNextPosition = target < nextBeat ? target : nextBeat - 1e-9;
            else
                mNextPosition = clockRestart ? mPosition : nextBeat;
        }
        mStraightPosition += blockSeconds / stepSeconds / mResolution;
    }
    else if (followClock && clockBeat)
    {
        mNextPosition = clockRestart ? mPosition : nextBeat;
    }
    if (followClock && mNextPosition < mPosition)
        mNextPosition = mPosition;
    mPositionJumped = false;

    mInterpolationTicks = std::max (1, toInt (stepSeconds / 0.2));

    const double S = mPosition * mResolution;
    const double W = mNextPosition * mResolution;
    if (std::floor (S) != std::floor (W) && mCurrentStep == 0)
    {
        // A new resolution takes effect at step 0's grid point.
        if (mPatternMemory != nullptr)
            mResolution = resolutionFor (mPatternMemory->getPatternResolution (mBank, mPattern));
        mPatternOrigin = S <= W ? mPosition - 0.5 / mResolution
                                : mPosition + 0.5 / mResolution - mPatternLength / mResolution;
    }

    const double Z = mPosition * mResolution + 0.5;
    const double A = mNextPosition * mResolution + 0.5;
    mStepCrossed = std::floor (Z) != std::floor (A);
    if (mStepCrossed || mPreviousStep != mCurrentStep - 1)
    {
        mEffectiveStepSeconds = stepSeconds + swing;
        const double blocks = mEffectiveStepSeconds / blockSeconds;
        // With swing the step's length is not its rate at the start: the
        // repeats are spread to where the step really ends.
        const bool swinging = ! jumped && swingDelay (stepSeconds) != 0.0;
        const int length = swinging ? swungBlocksUntil ((std::floor (A) + 0.5) / mResolution, stepSeconds) : -1;
        // A catch-up may cross several step starts: every one starts, in turn
        // (a host's jump only moves the position).
        const int crossings = mStepCrossed && ! jumped
                                  ? std::clamp (toInt (std::floor (A) - std::floor (Z)), 1, mPatternLength)
                                  : 1;
        // A catch-up lands anywhere inside a step, where the step number
        // from the pass origin may round up: count the starts crossed instead.
        const int lastStep = swing < 0.0 ? wrapStep (mCurrentStep + crossings, mPatternLength)
                                         : wrapStep (toInt (A - mPatternOrigin * mResolution), mPatternLength);
        for (int i = crossings - 1; i >= 0; --i)
        {
            if (mStepCrossed)
            {
                mPosition = mNextPosition;
                mCurrentStep = wrapStep (lastStep - i, mPatternLength);
                if (mStopAtPatternEnd && mCurrentStep == 0)
                {
                    mStepCrossed = false;
                    mStoppedAtPatternEnd = true;
                    mRestartPending = false;
                    return;
                }
            }
            startStep (blocks, i == 0 ? length : 0);
        }
        mStepCrossed = false;
    }

    playAutomation (fractionOf (S), fractionOf (W));
    fireNotes();

    mBlockInStep += 1;
    mPosition = mNextPosition;
    runRoller();

    *mGlobals.playPositionField() = static_cast<float> (mPosition);
    *mGlobals.straightPositionField() = static_cast<float> (mStraightPosition);

    mRestartPending = false;
    mFirstBlock = false;
}

void SequencerEngine::startStep (double blocks, int swungLength) noexcept
{
    // A catch-up step may last under a block: it still has one to play in.
    mBlocksPerStep = std::max (1, toInt (blocks));
    mBlockInStep = mFirstBlock ? toInt (blocks * 0.5) : 0;

    if (mCurrentStep == 0)
    {
        const uint32_t count = std::min<uint32_t> (mClearCount, kClearListSize);
        for (uint32_t i = 0; i < count; ++i)
        {
            const int32_t id = mClearList[i];
            mClearList[i] = -1;
            if (id >= 0 && id < kParameterCount && mKernel != nullptr)
                mKernel->setParameter (id, 1.0f, false, false, false, false, false);
        }
        mClearCount = 0;

        if (mQueuedPattern < 0)
        {
            mPatternChanged = false;
            readBankAndPattern();
        }
        else
        {
            double end = mPatternOrigin + mPatternLength / mResolution;
            if (mPatternOrigin == 0.0)
                end -= 0.5 / mResolution;
            if (end <= mPosition)
            {
                takeQueuedPattern();
                mPatternChanged = true;
                if (mKernel != nullptr)
                    mKernel->updateLoopRange (mBank, mPattern, false);
            }
        }
    }

    if (mPatternMemory != nullptr)
    {
        // Only step 0 straddles a resolution change: the new resolution is
        // taken at its grid point, so a step later in the pass keeps its plan.
        const double d = resolutionFor (mPatternMemory->getPatternResolution (mBank, mPattern));
        if (d != mResolution && mCurrentStep == 0)
        {
            // The step that straddles the change lasts half a step at each resolution.
            mBlocksPerStep = toInt (blocks / 2.0 + blocks / (2.0 * d / mResolution));
            mBlockInStep = mFirstBlock ? toInt (mBlocksPerStep * 0.5) : 0;
        }
        setLength (mPatternMemory->getPatternLength (mBank, mPattern));
    }

    mPreviousStep = mCurrentStep - 1;
    *mGlobals.settingByteA() = static_cast<uint8_t> (toInt (mResolution));
    *mGlobals.settingByteB() = static_cast<uint8_t> (mPatternLength);

    oweUnfiredHits();
    resetTrackStates();
    applyLoopMode();
    mLoopWasOn = toInt (readParameter (kParamLoopMode));

    if (mPatternMemory == nullptr)
        return;

    for (int t = 0; t < kTracks; ++t)
    {
        TrackPlayState& state = mTracks[t];
        if (mEraseWhilePlaying[t])
        {
            PatternWrite erase {};
            erase.kind = PatternWrite::eraseStep;
            erase.bank = mBank;
            erase.pattern = mPattern;
            erase.track = static_cast<int8_t> (t);
            erase.step = static_cast<int8_t> (mPlayedStep);
            writePattern (erase);
            continue;
        }
        const int step = mPlayedStep;
        state.velocity = static_cast<uint8_t> (
            toInt (mPatternMemory->getStepTrig (mBank, mPattern, step, t) * static_cast<double> (mVelocityFactor)));
        state.accent = mPatternMemory->getStepAccent (mBank, mPattern, step, t) != 0;
        if (state.velocity == 0)
            continue;

        int first = toInt (mPatternMemory->getStepPosition (mBank, mPattern, step, t) / 255.0 * mBlocksPerStep);
        if (first == 0)
            first = 1;
        if (first == mBlocksPerStep)
            first = mBlocksPerStep - 1;
        const bool finePositions = readParameter (kParamFirstPositionsOn + kTrackParameterStride * t) != 0.0f;
        if (! finePositions || (mFirstBlock && first < mBlocksPerStep * 0.5))
            first = toInt (mBlocksPerStep * 0.5);

        int repeats = 0;
        if (readParameter (kParamFirstRepeatsOn + kTrackParameterStride * t) != 0.0f)
            repeats = mPatternMemory->getStepRepeat (mBank, mPattern, step, t);
        // The plan holds ten times: a larger stored repeat count plays nine.
        repeats = std::min (repeats, kTriggerTimes - 1);
        state.repeatCount = static_cast<uint8_t> (repeats);

        // Repeats run from the first hit to the end of the step: its swung
        // length when known, else its planned block count.
        const int end = swungLength >= 0 ? swungLength : mBlocksPerStep;
        uint32_t spacing = 0;
        if (repeats >= 1 && end - first - 1 > 0)
            spacing = static_cast<uint32_t> (end - first - 1) / static_cast<uint32_t> (repeats);
        for (int k = 0; k <= repeats; ++k)
            state.triggerBlocks[k] = static_cast<double> (first) + static_cast<double> (k) * spacing;
        state.triggerIndex = 0;
    }
}

void SequencerEngine::applyLoopMode() noexcept
{
    mPlayedStep = mCurrentStep;
    if (readParameter (kParamLoopMode) == 0.0f)
        return;

    int range = toInt (readParameter (kParamLoopDepth));
    if (range < 2)
        range = 1;
    const int length = mPatternLength;
    float size = static_cast<float> (length / 2);
    float w = readParameter (kParamLoopDivide) * static_cast<float> (range);
    // The divide is 0..1 of a depth of at most 5: more halvings than that
    // leave the window at its smallest anyway.
    for (int guard = 0; w > 0.0f && guard < 64; ++guard)
    {
        size /= 2.0f;
        w -= 1.0f;
    }

    const float position = readParameter (kParamLoopPosition);
    float start;
    if (readParameter (kParamLoopMoveMode) > 0.0f)
    {
        start = (static_cast<float> (length) - size) * position;
    }
    else
    {
        float q = size > 0.0f ? static_cast<float> (length) / size : 0.0f;
        if (q > 1.0f)
            q -= 1.0f;
        start = size * q * position;
    }
    mLoopStart = wrapStep (toInt (start), length);
    if (toInt (size) == 0)
        size = 1.0f;

    int d = mCurrentStep - mLoopStart;
    if (d >= length)
        d %= length;
    if (d < 0)
        d += length;
    mPlayedStep = wrapStep (d % toInt (size) + mLoopStart, length);
}

void SequencerEngine::oweUnfiredHits() noexcept
{
    // A step cut short (a swing catch-up, several steps started in one
    // block) hands its unplayed hits on: they sound in the next blocks.
    for (int t = 0; t < kTracks; ++t)
    {
        const TrackPlayState& state = mTracks[t];
        if (state.velocity == 0)
            continue;
        const uint8_t velocity = state.accent ? 127 : state.velocity;
        for (int k = state.triggerIndex; k <= state.repeatCount && mOwedCount[t] < kOwedHits; ++k)
            mOwed[t][mOwedCount[t]++] = velocity;
    }
}

void SequencerEngine::fireNotes() noexcept
{
    for (int t = 0; t < kTracks; ++t)
    {
        mNoteOffTimer[t] <<= 1;
        if (mNoteOffTimer[t] == kNoteOffBit)
        {
            mNoteOffTimer[t] = 0;
            if (mKernel != nullptr)
                mKernel->sendImmediateCommand (kImmediateControllerMidi | 0x80u << 8 | static_cast<uint32_t> (60 + t) << 16,
                                               0.0f);
        }

        // One hit a track a block: hits owed by a step cut short first, then
        // the current step's, each as soon as it is due (a block spent on an
        // owed hit delays a due one, never drops it).
        uint32_t velocity = 0;
        TrackPlayState& state = mTracks[t];
        if (mOwedCount[t] > 0)
        {
            velocity = mOwed[t][0];
            mOwedCount[t] -= 1;
            std::memmove (mOwed[t], mOwed[t] + 1, mOwedCount[t]);
        }
        else if (state.velocity != 0 && state.triggerIndex <= state.repeatCount)
        {
            const double due = state.triggerBlocks[state.triggerIndex];
            if (due != -1.0 && toInt (due) > mBlockInStep)
                continue;
            velocity = state.accent ? 127u : state.velocity;
            state.triggerIndex += 1;
        }
        if (velocity == 0)
            continue;

        mNoteOffTimer[t] = 0;
        if (mKernel != nullptr)
            mKernel->sendImmediateCommand (kImmediateControllerMidi | 0x90u << 8 | static_cast<uint32_t> (60 + t) << 16
                                               | velocity << 24,
                                           0.0f);
        mNoteOffTimer[t] = 1;
    }
}

//==============================================================================
bool SequencerEngine::isStepIndex (int track, int step) noexcept
{
    return track >= 0 && track < kTracks && step >= 0 && step < kMaxSteps;
}

uint8_t* SequencerEngine::stepRecordAt (uint8_t* base, int track, int step) noexcept
{
    if (base == nullptr || ! isStepIndex (track, step))
        return nullptr;
    return base + PatternOffset::kTrackBytes * static_cast<size_t> (track)
           + PatternOffset::kStepBytes * static_cast<size_t> (step);
}

float SequencerEngine::laneValue (const uint8_t* step, int lane, int quarter) const noexcept
{
    float v;
    std::memcpy (&v, step + PatternOffset::laneValue (lane, quarter), sizeof v);
    return v;
}

void SequencerEngine::writeLaneValue (uint8_t* step, int lane, int quarter, float value) noexcept
{
    std::memcpy (step + PatternOffset::laneValue (lane, quarter), &value, sizeof value);
}

uint64_t SequencerEngine::laneMask (const uint8_t* step) const noexcept
{
    uint64_t mask;
    std::memcpy (&mask, step + PatternOffset::kStepLaneMask, sizeof mask);
    return mask;
}

void SequencerEngine::writeLaneMask (uint8_t* step, uint64_t mask) noexcept
{
    std::memcpy (step + PatternOffset::kStepLaneMask, &mask, sizeof mask);
}

void SequencerEngine::setLaneActivity (int track, int lane, bool active) noexcept
{
    // The engine keeps the masks: a float parameter holds only 24 bits
    // exactly, so it is written as a report and never read back.
    const uint64_t mask = mLaneActivity[track];
    const uint64_t bit = uint64_t (1) << lane;
    const uint64_t wanted = active ? (mask | bit) : (mask & ~bit);
    if (wanted == mask)
        return;
    mLaneActivity[track] = wanted;
    if (mKernel != nullptr)
        mKernel->sendImmediateCommand (kImmediateSetParameter | static_cast<uint32_t> (kParamFirstLaneMask + track) << 8,
                                       static_cast<float> (wanted));
}

void SequencerEngine::takeLaneActivityFromParameters() noexcept
{
    // A mask written from outside (a loaded project) replaces the engine's;
    // one that still reads as the engine's last report keeps its exact bits.
    for (int t = 0; t < kTracks; ++t)
    {
        const float stored = readParameter (kParamFirstLaneMask + t);
        if (stored != static_cast<float> (mLaneActivity[t]))
            mLaneActivity[t] = maskFromParameter (stored);
    }
}

void SequencerEngine::playAutomation (double a, double b) noexcept
{
    const int ticks = mInterpolationTicks;
    const int tick = toInt (b * 4.0 * ticks);
    if (! mFirstBlock && toInt (a * 4.0 * ticks) == tick)
        return;
    // An unbuilt pattern's steps hold no lane values.
    uint8_t* const steps = playingSteps();
    if (steps == nullptr || mPatternLength < 1)
        return;

    const int c = tick % ticks;
    const int quarter = std::clamp (toInt (b * 4.0), 0, 3);
    int step = readParameter (kParamAutomationLoopFree) > 0.0f ? mCurrentStep : mPlayedStep;
    // Recording holds count in running steps, whatever the loop plays.
    int running = mCurrentStep;
    if (b >= 0.5)
    {
        step -= 1;
        running -= 1;
    }
    step = wrapStep (step, mPatternLength);
    running = wrapStep (running, mPatternLength);
    const int nextStep = quarter == 3 ? (step + 1) % mPatternLength : step;
    const int nextQuarter = quarter == 3 ? 0 : quarter + 1;
    const float f = static_cast<float> (c) / static_cast<float> (ticks);

    for (int t = 0; t < kTracks; ++t)
    {
        const uint8_t* here = stepRecordAt (steps, t, step);
        const uint8_t* there = stepRecordAt (steps, t, nextStep);
        if (here == nullptr || there == nullptr)
            continue;
        uint64_t mask = laneMask (here);
        if (mask == 0)
            continue;

        for (int j = 0; j < kLanes; ++j, mask >>= 1)
        {
            if (mLaneRecording[t][j])
            {
                // Quarters since the last recorded one; the quarter just
                // recorded (0) holds too, or the next tick would undo it.
                const int d = quarter + wrapStep (running - mLaneLastStep[t][j], mPatternLength) * 4
                              - mLaneLastSubStep[t][j];
                mLaneRecording[t][j] = d >= 0 && d <= 4;
                continue;
            }
            if ((mask & 1) == 0)
                continue;

            if (readParameter (kParamFirstAutomationEnable + j + kTrackParameterStride * t) == 0.0f)
            {
                setLaneActivity (t, j, false);
                continue;
            }
            const float p = laneValue (here, j, quarter);
            const float q = laneValue (there, j, nextQuarter);
            if (p != kNoLaneValue && (q != kNoLaneValue || c == 0))
            {
                setLaneActivity (t, j, true);
                const float value = q != kNoLaneValue ? p * (1.0f - f) + q * f : p;
                if (mKernel != nullptr)
                    mKernel->sendImmediateCommand (
                        kImmediateSetParameter | static_cast<uint32_t> (automationLaneId (t, j)) << 8, value);
            }
        }
    }
}

void SequencerEngine::recordAutomation (int32_t id, float value) noexcept
{
    if (! ((id >= 0 && id <= 766 && mPlayedStep >= 0) || (id >= 2539 && id <= 2544)))
        return;
    int track = 0;
    const int lane = recordedLane (id, track);
    if (lane < 0)
        return;
    if (track < 0)
        track = std::clamp (toInt (readParameter (kParamSelectedDrum) * 15.0f + 0.5f), 0, kTracks - 1);

    // The four quarters of step s run from its grid point to the next
    // step's, so in the second half of a running step the value belongs to
    // the step before (as playback reads it).
    int quarter = std::clamp (toInt (fractionOf (mPosition * mResolution) * 4.0), 0, 3);
    int writeStep = mPlayedStep;
    int runningStep = mCurrentStep;
    const int param1Mode = toInt (readParameter (kParamFirstParam1Mode + track));
    if (lane == kLaneFirstParam && (param1Mode == 1 || param1Mode == 2))
    {
        quarter = 0;
    }
    else if (quarter >= 2 && mPatternLength > 0)
    {
        writeStep = wrapStep (writeStep - 1, mPatternLength);
        runningStep = wrapStep (runningStep - 1, mPatternLength);
    }
    if (mPatternMemory == nullptr || ! isStepIndex (track, writeStep) || runningStep < 0 || runningStep >= kMaxSteps)
        return;

    PatternWrite write {};
    write.kind = PatternWrite::laneValue;
    write.bank = mBank;
    write.pattern = mPattern;
    write.value = value;
    write.track = static_cast<int8_t> (track);
    write.lane = static_cast<int8_t> (lane);
    write.step = static_cast<int8_t> (writeStep);
    write.quarter = static_cast<int8_t> (quarter);
    write.runningStep = static_cast<int8_t> (runningStep);
    write.lastStep = mLaneLastStep[track][lane];
    write.lastSubStep = mLaneLastSubStep[track][lane];
    write.wasRecording = mLaneRecording[track][lane];

    // The hold on playback starts now, even while the write itself waits.
    mLaneLastSubStep[track][lane] = static_cast<int8_t> (quarter);
    mLaneLastStep[track][lane] = static_cast<int8_t> (runningStep);
    mLaneRecording[track][lane] = true;
    writePattern (write);
}

bool SequencerEngine::openForWrites() noexcept
{
    mWriting.store (true, std::memory_order_seq_cst);
    if (mReaders.load (std::memory_order_seq_cst) == 0)
        return true;
    mWriting.store (false, std::memory_order_release);
    return false;
}

void SequencerEngine::holdRecordedWrites() noexcept
{
    mReaders.fetch_add (1, std::memory_order_seq_cst);
    // A write under way is one block's work at most.
    while (mWriting.load (std::memory_order_seq_cst))
        std::this_thread::yield();
}

void SequencerEngine::releaseRecordedWrites() noexcept
{
    mReaders.fetch_sub (1, std::memory_order_release);
}

uint32_t SequencerEngine::heldWriteCount() const noexcept
{
    uint32_t count = 0;
    for (uint32_t n : mWaitingWrites)
        count += n;
    return count;
}

void SequencerEngine::writePattern (const PatternWrite& write) noexcept
{
    const bool snapshotPending = mKernel != nullptr && mKernel->isPatternSnapshotPending();
    // While views read the memory, what is recorded waits for them to let it in.
    const bool viewsRead = mKernel != nullptr && mKernel->recordedWritesWait();
    const bool open = ! snapshotPending && ! viewsRead && openForWrites();
    if (open && hasWaitingWrites())
        flushHeldWrites();
    // A pattern that is not built is built off this thread.
    if (! canApply (write))
    {
        mPatternMemory->requestBuild (write.bank, write.pattern);
        if (mKernel != nullptr)
            mKernel->patternBuildRequested();
    }
    const int pattern = patternNumber (write);
    // Straight in unless it must wait: while the snapshot for this pass is
    // taken (it must be the memory before the pass), while its pattern is
    // built, while a reader holds writes out, or behind the waiting writes
    // of its pattern.
    const bool direct = open && canApply (write) && (mWaitingPatterns & (uint64_t (1) << pattern)) == 0;
    if (! applyPatternWrite (write, direct))
        ++mDroppedWrites;
    else if (! direct)
    {
        ++mWaitingWrites[pattern];
        // As the memory's own calls do for hits and erases.
        if (write.kind != PatternWrite::laneValue)
            mModifiedPending |= uint64_t (1) << pattern;
    }
    if (open)
        closeForWrites();
    publishHeld();
}

bool SequencerEngine::canApply (const PatternWrite& write) const noexcept
{
    return mPatternMemory == nullptr || write.kind == PatternWrite::eraseStep
        || mPatternMemory->isPatternBuilt (write.bank, write.pattern);
}

SequencerEngine::StepView SequencerEngine::waitingStep (int pattern, int track, int step) noexcept
{
    StepView view;
    if (mWaiting == nullptr || mPatternMemory == nullptr || ! isStepIndex (track, step))
        return view;
    if (uint8_t* record = mPatternMemory->builtRecord (pattern / 16, pattern % 16))
        view.real = record + PatternOffset::step (track, step);
    const int place = placeOf (pattern, track, step);
    uint16_t index = mWaitingPlace[place];
    if (index == 0)
    {
        if (mWaitingCount == kWaitingSteps)
            return view;
        WaitingStep& fresh = mWaiting[mWaitingCount];
        std::fill (std::begin (fresh.written), std::end (fresh.written), uint64_t (0));
        fresh.maskBits = 0;
        fresh.place = static_cast<uint16_t> (place);
        index = static_cast<uint16_t> (++mWaitingCount);
        mWaitingPlace[place] = index;
        mWaitingPatterns |= uint64_t (1) << pattern;
    }
    view.waiting = &mWaiting[index - 1];
    view.usable = true;
    return view;
}

void SequencerEngine::flushHeldWrites() noexcept
{
    uint64_t kept = 0;
    uint32_t keep = 0;
    for (uint32_t i = 0; i < mWaitingCount; ++i)
    {
        const WaitingStep& w = mWaiting[i];
        const int pattern = w.place >> 10;
        uint8_t* record = mPatternMemory != nullptr ? mPatternMemory->builtRecord (pattern / 16, pattern % 16) : nullptr;
        if (record != nullptr)
        {
            StepView::merge (record + PatternOffset::step ((w.place >> 6) & 15, w.place & 63), w);
            mWaitingPlace[w.place] = 0;
            continue;
        }
        if (keep != i)
            std::memcpy (&mWaiting[keep], &w, sizeof w);
        mWaitingPlace[mWaiting[keep].place] = static_cast<uint16_t> (keep + 1);
        kept |= uint64_t (1) << pattern;
        ++keep;
    }
    mWaitingCount = keep;
    mWaitingPatterns = kept;
    for (uint64_t bits = mModifiedPending & ~kept; bits != 0 && mPatternMemory != nullptr; bits &= bits - 1)
        mPatternMemory->markPatternModified (__builtin_ctzll (bits) / 16, __builtin_ctzll (bits) % 16);
    mModifiedPending &= kept;
    for (int p = 0; p < 64; ++p)
        if ((kept & (uint64_t (1) << p)) == 0)
            mWaitingWrites[p] = 0;
    // Every pattern kept is not built: one with no build asked for was let
    // go by an edit (cleared, or emptied) after it was built, or before its
    // writes began to wait. Its build is asked for again.
    if (mPatternMemory != nullptr)
        if (const uint64_t unasked = kept & ~mPatternMemory->buildRequests(); unasked != 0)
        {
            for (uint64_t bits = unasked; bits != 0; bits &= bits - 1)
                mPatternMemory->requestBuild (__builtin_ctzll (bits) / 16, __builtin_ctzll (bits) % 16);
            if (mKernel != nullptr)
                mKernel->patternBuildRequested();
        }
    publishHeld();
}

void SequencerEngine::applyHeldWrites() noexcept
{
    if (hasWaitingWrites() && (mKernel == nullptr || ! mKernel->isPatternSnapshotPending()) && openForWrites())
    {
        flushHeldWrites();
        closeForWrites();
    }
}

void SequencerEngine::dropWaitingWrites() noexcept
{
    for (uint32_t i = 0; i < mWaitingCount; ++i)
        mWaitingPlace[mWaiting[i].place] = 0;
    mWaitingCount = 0;
    mWaitingPatterns = 0;
    mModifiedPending = 0;
    std::fill (std::begin (mWaitingWrites), std::end (mWaitingWrites), uint32_t (0));
}

bool SequencerEngine::applyPatternWrite (const PatternWrite& write, bool direct) noexcept
{
    const int pattern = patternNumber (write);
    if (direct)
    {
        if (write.kind == PatternWrite::eraseStep)
        {
            if (mPatternMemory != nullptr)
                mPatternMemory->clearStep (write.bank, write.pattern, write.track, write.step);
            return true;
        }
        if (write.kind == PatternWrite::stepTrig)
        {
            if (mPatternMemory != nullptr)
                mPatternMemory->recordStepTrig (write.bank, write.pattern, write.step, write.track, write.velocity,
                                                write.fine);
            return true;
        }
        // Direct only into a built pattern.
        uint8_t* record = mPatternMemory != nullptr ? mPatternMemory->builtRecord (write.bank, write.pattern) : nullptr;
        applyLaneWrite (write, [record] (int track, int step) {
            StepView view;
            view.real = stepRecordAt (record != nullptr ? record + PatternOffset::kHeaderBytes : nullptr, track, step);
            view.usable = view.real != nullptr;
            return view;
        });
        return true;
    }
    if (! isStepIndex (write.track, write.step))
        return true;
    if (write.kind == PatternWrite::eraseStep)
    {
        // The empty steps of a pattern not built need no waiting step.
        if (mWaitingPlace != nullptr && mWaitingPlace[placeOf (pattern, write.track, write.step)] == 0
            && (mPatternMemory == nullptr || ! mPatternMemory->isPatternBuilt (write.bank, write.pattern)))
            return true;
        StepView view = waitingStep (pattern, write.track, write.step);
        if (! view.usable)
            return false;
        view.erase();
        return true;
    }
    if (write.kind == PatternWrite::stepTrig)
    {
        StepView view = waitingStep (pattern, write.track, write.step);
        if (! view.usable)
            return false;
        view.setByte (PatternOffset::kStepVelocity, write.velocity);
        view.setByte (PatternOffset::kStepPosition, write.fine);
        return true;
    }
    return applyLaneWrite (write, [this, pattern] (int track, int step) { return waitingStep (pattern, track, step); });
}

template <typename StepAt>
bool SequencerEngine::applyLaneWrite (const PatternWrite& write, StepAt&& at) noexcept
{
    const int track = write.track;
    const int lane = write.lane;
    StepView step = at (track, write.step);
    if (! step.usable)
        return false;
    step.setLane (lane, write.quarter, write.value);
    step.setMask (step.mask() | (uint64_t (1) << lane));

    if (! write.wasRecording)
        return true;
    const int lastStep = write.lastStep;
    const int lastSub = write.lastSubStep;
    const int passed = write.quarter + write.runningStep * 4 - lastSub - lastStep * 4 - 1;
    for (int i = 1; i <= passed; ++i)
    {
        const int emptiedStep = lastStep + (lastSub + i) / 4;
        if (! isStepIndex (track, emptiedStep))
            break;
        StepView emptied = at (track, emptiedStep);
        if (! emptied.usable)
            return false;
        emptied.setLane (lane, (lastSub + i) % 4, kNoLaneValue);
        bool allEmpty = true;
        for (int k = 0; k < kSubSteps; ++k)
            allEmpty = allEmpty && emptied.lane (lane, k) == kNoLaneValue;
        if (allEmpty)
            emptied.setMask (emptied.mask() & ~(uint64_t (1) << lane));
    }
    return true;
}

bool SequencerEngine::isLaneRecording (int track, int lane) const noexcept
{
    return track >= 0 && track < kTracks && lane >= 0 && lane < kLanes && mLaneRecording[track][lane];
}

bool SequencerEngine::isLaneFlagSet (int32_t track, int32_t lane) const noexcept
{
    const uint8_t* step = stepRecord (track, mCurrentStep);
    if (step == nullptr || lane < 0 || lane >= kLanes)
        return false;
    return ((laneMask (step) >> lane) & 1) != 0;
}

//==============================================================================
bool SequencerEngine::pollStepReport (int32_t& previous, int32_t& current, bool& patternStarted) const noexcept
{
    const bool loop = mLoopWasOn != 0;
    previous = loop ? mPlayedStep - 1 : mPreviousStep;
    current = loop ? mPlayedStep : std::max (mCurrentStep, 0);
    const bool result = mBlockInStep == mBlocksPerStep / 2 && mPosition > 0.0;
    patternStarted = result && mCurrentStep == 0 && mPatternChanged;
    return result;
}

bool SequencerEngine::metronomeTick (bool& barStartAtSlowResolution) noexcept
{
    barStartAtSlowResolution = false;
    if (mTransportState != kPlaying)
        return false;
    // Beats are whole positions (step 0's grid point of the first pass is 0).
    // Counted on the position rather than on step numbers, a pattern shorter
    // than a beat or not a whole number of beats long still clicks once a beat.
    const double beat = std::floor (mPosition);
    const bool due = beat != mLastClickBeat || (mFirstClickPending && mCurrentStep == 0);
    mFirstClickPending = false;
    if (! due)
        return false;
    mLastClickBeat = beat;
    // At under a step per beat, the beat on step 0's grid point.
    barStartAtSlowResolution = mResolution < 1.0 && mCurrentStep == 0 && fractionOf (mPosition * mResolution) < 0.5;
    return true;
}

//==============================================================================
void SequencerEngine::play (double) noexcept
{
    takeLaneActivityFromParameters();
    updateTempo (mGlobals.tempo);
    if (mPatternMemory != nullptr)
        mResolution = resolutionFor (mPatternMemory->getPatternResolution (mBank, mPattern));
    mTransportState = kPlaying;
}

void SequencerEngine::stop() noexcept
{
    mTransportState = kStopped;
    mFirstBlock = true;
    mRestartPending = true;
    mFirstClickPending = true;
}

void SequencerEngine::pause() noexcept
{
    mTransportState = kPaused;
}

void SequencerEngine::togglePlay() noexcept
{
    mTransportState = mTransportState == kPlaying ? kPaused : kPlaying;
}

void SequencerEngine::rewind() noexcept
{
    mRestartPending = true;
    mFirstBlock = true;
    mFirstClickPending = true;
}

void SequencerEngine::setStopAtPatternEnd (bool flag) noexcept
{
    mStopAtPatternEnd = flag;
    mStoppedAtPatternEnd = false;
}

void SequencerEngine::selectPattern (uint8_t pattern, int8_t bank) noexcept
{
    pattern &= 15;
    if (bank > 3)
        bank = 3;
    const bool immediate = mTransportState == kStopped
                           || (readParameter (kParamSongMode) == 0.0f && readParameter (kParamSwitchInstantly) != 0.0f);
    if (! immediate)
    {
        mQueuedPattern = static_cast<int8_t> (pattern);
        mQueuedBank = bank;
        return;
    }

    if (bank >= 0)
    {
        mBank = static_cast<uint8_t> (bank);
        if (mKernel != nullptr)
            mKernel->setParameter (kParamBank, mBank, false, true, false, false, false);
    }
    mPattern = pattern;
    if (mKernel != nullptr)
        mKernel->setParameter (kParamPattern, mPattern, true, true, false, false, false);
    if (mPatternMemory != nullptr)
    {
        mResolution = resolutionFor (mPatternMemory->getPatternResolution (mBank, mPattern));
        setLength (mPatternMemory->getPatternLength (mBank, mPattern));
    }
    mPatternChanged = true;
    mQueuedBank = -1;
    mQueuedPattern = -1;
}

void SequencerEngine::setLength (float steps) noexcept
{
    // A length of 0 (or beyond the 64 steps) must not reach the step arithmetic.
    mPatternLength = std::clamp (toInt (steps), 1, kMaxSteps);
}

void SequencerEngine::syncToPosition (double x) noexcept
{
    if (x == 0.0 && mPosition != 0.0)
    {
        if (mTransportState == kPlaying)
            rewind();
        else
            stop();
    }
    if (x != mLastHostPosition && mTransportState == kPlaying && x >= 0.0)
    {
        mLastHostPosition = x;
        if (readParameter (kParamFollowClock) == 0.0f && shuffleAmount() != 0.0f && mStraightPosition != mNextPosition)
        {
            if (x == 0.0)
            {
                mStraightPosition = 0.0;
                mNextPosition = 0.0;
            }
            else
            {
                mNextPosition += x - mStraightPosition;
            }
        }
        else
        {
            mNextPosition = x;
        }
        mStraightPosition = x;
        if (mNextPosition < mPatternOrigin)
        {
            const double whole = std::trunc (mNextPosition);
            mPatternOrigin = std::trunc (mNextPosition - std::fmod (whole, static_cast<double> (mPatternLength)));
        }
        mPositionJumped = true;
    }
}

void SequencerEngine::clearEraseFlags() noexcept
{
    std::fill (std::begin (mEraseWhilePlaying), std::end (mEraseWhilePlaying), false);
}

void SequencerEngine::setEraseWhilePlaying (int track, bool flag) noexcept
{
    if (track >= 0 && track < kTracks)
        mEraseWhilePlaying[track] = flag;
}

uint32_t SequencerEngine::queueAutomationClear (int32_t id) noexcept
{
    if (mClearCount < static_cast<uint32_t> (kClearListSize))
        mClearList[mClearCount++] = id;
    return mClearCount;
}

//==============================================================================
bool SequencerEngine::liveRecord (uint8_t status, uint8_t note, uint8_t velocity) noexcept
{
    const int kind = status & 0xF0;
    const bool noteOn = kind == 0x90 && velocity != 0;
    const bool noteOff = kind == 0x80 || (kind == 0x90 && velocity == 0);
    const int track = note - kFirstPadNote;
    const bool pad = track >= 0 && track < kTracks;
    const bool erasing = toInt (readParameter (kParamCopyEraseMode)) == 1;

    // A release ends erasing whatever the transport does meanwhile.
    if (noteOff && erasing && pad)
        mEraseWhilePlaying[track] = false;
    // Only a playing pattern is recorded into: stopped, the step and the
    // position are where the transport left them.
    if (mCurrentStep < 0 || mTransportState != kPlaying)
        return true;

    if (noteOn && erasing)
    {
        if (pad)
            mEraseWhilePlaying[track] = true;
        return false;
    }
    // A press the roller takes is recorded as the roller's hits.
    if (! noteOn || ! pad || (mRollerActive && ! mTracks[track].rollerHeld))
        return true;

    int position = kGridPosition;
    if (readParameter (kParamQuantizeRecord) == 0.0f)
        position = toInt (fractionOf (mPosition * mResolution) * 255.0 + 128.0) % 256;
    // The step's own trig must not sound as well as the played note.
    resetTrackPlan (track);

    PatternWrite write {};
    write.kind = PatternWrite::stepTrig;
    write.bank = mBank;
    write.pattern = mPattern;
    write.track = static_cast<int8_t> (track);
    // Where the loop plays, as automation is recorded.
    write.step = static_cast<int8_t> (wrapStep (mPlayedStep, mPatternLength));
    write.velocity = velocity;
    write.fine = static_cast<uint8_t> (position);
    writePattern (write);
    return true;
}

void SequencerEngine::refreshEraseMode() noexcept
{
    // A release that arrives after recording is disarmed or the mode is
    // left no longer reaches liveRecord: the flags end here instead.
    const bool erasing = readParameter (kParamRecordArmed) != 0.0f && toInt (readParameter (kParamCopyEraseMode)) == 1;
    if (mWasErasing && ! erasing)
        clearEraseFlags();
    mWasErasing = erasing;
}

bool SequencerEngine::padInput (uint8_t status, uint8_t note, uint8_t value) noexcept
{
    const int kind = status & 0xF0;
    // Channel pressure names no note: it is the loudness of every held pad.
    if (kind == 0xD0)
    {
        for (int t = 0; t < kTracks; ++t)
            rollerPressure (t, note);
        return false;
    }
    const int track = note - kFirstPadNote;
    if (track < 0 || track >= kTracks)
        return false;
    if (kind == 0xA0)
    {
        rollerPressure (track, value);
        return false;
    }
    // A note on with velocity 0 is a release.
    if (kind == 0x80 || (kind == 0x90 && value == 0))
    {
        rollerPad (false, track, 0);
        return false;
    }
    if (kind != 0x90)
        return false;
    const bool wasUp = ! mTracks[track].rollerHeld;
    rollerPad (true, track, value);
    return wasUp && mRollerActive;
}

void SequencerEngine::rollerPad (bool down, int track, uint8_t velocity) noexcept
{
    if (track < 0 || track >= kTracks)
        return;
    TrackPlayState& state = mTracks[track];
    if (state.rollerHeld == down)
        return;
    state.rollerHeld = down;
    state.rolling = down && mRollerActive;
    if (! state.rolling)
        return;

    state.rollerVelocity = velocity;
    state.rollerRamp = readParameter (kParamAutoRollVelocity) != 0.0f;
    if (state.rollerRamp)
        state.rollerVelocity = 5;
    state.firstPending = true;
    state.tripletCount = 0;
    state.swingSpacing = mRollerInterval;

    // The first hit: the next point of the roller grid (the interval halved
    // down to a step at most) after now.
    double h = mRollerInterval;
    while (h > 1.0)
        h *= 0.5;
    const double now = mRollerStep + mRollerFine / kRollerFine;
    double start = (std::floor (now / h) + 1.0) * h;
    const double length = mPatternLength;
    start = std::fmod (start, length);
    if (start < 0.0)
        start += length;
    state.startStep = static_cast<uint8_t> (toInt (start));
    state.startFine = static_cast<uint8_t> (std::min (63, toInt (fractionOf (start) * kRollerFine)));
}

void SequencerEngine::rollerPressure (int track, uint8_t value) noexcept
{
    if (track < 0 || track >= kTracks)
        return;
    TrackPlayState& state = mTracks[track];
    if (state.rollerHeld && (! state.rollerRamp || readParameter (kParamAutoRollVelocity) == 0.0f))
        state.rollerVelocity = value;
}

void SequencerEngine::setRollerInterval (double interval, bool triplet) noexcept
{
    const double length = mPatternLength;
    const double now = mRollerStep + mRollerFine / kRollerFine;
    if (interval != mRollerInterval)
    {
        for (auto& state : mTracks)
        {
            state.nextFine = 0;
            state.swingSpacing = interval;
            if (! state.rolling)
                continue;
            // The held pad keeps its start and goes on on the new grid: the
            // last point of it at or before now.
            double n = std::fmod (state.startStep + state.startFine / kRollerFine + interval, length);
            double r = now;
            if (r <= n)
                r += length;
            n += std::floor ((r - n) / interval) * interval;
            n = std::fmod (n, length);
            if (n < 0.0)
                n += length;
            state.nextStep = static_cast<uint8_t> (toInt (n));
            state.nextFine = static_cast<uint8_t> (std::min (63, toInt (fractionOf (n) * kRollerFine)));
        }
        mRollerInterval = interval;
    }
    // Three hits in two intervals: short, short, long (in 64ths of a step).
    const int t = toInt (interval * 2.0 * kRollerFine);
    mTripletShort = (t / 3) / kRollerFine;
    mTripletLong = (t - 2 * (t / 3)) / kRollerFine;
    if (triplet != mRollerTriplet)
        for (auto& state : mTracks)
            state.tripletCount = 0;
    mRollerTriplet = triplet;
}

void SequencerEngine::sendRollerHit (int track, int velocity) noexcept
{
    resetTrackPlan (track);
    // A velocity of 0 would read as the pad's release: the hit is silent.
    if (velocity <= 0 || mKernel == nullptr)
        return;
    // The float 1.0 marks a roller hit: the processor hands it back as a
    // pad played on the audio thread, recorded like one.
    mKernel->sendImmediateCommand (kImmediateControllerMidi | 0x90u << 8 | static_cast<uint32_t> (kFirstPadNote + track) << 16
                                       | static_cast<uint32_t> (std::min (velocity, 127)) << 24,
                                   1.0f);
}

void SequencerEngine::runRoller() noexcept
{
    refreshEraseMode();
    mRollerActive = mParameters != nullptr && readParameter (kParamRollerOff) == 0.0f;
    if (! mRollerActive)
    {
        // Pads held now start nothing when the roller comes back on.
        for (auto& state : mTracks)
            state.rolling = false;
        return;
    }

    const int rate = std::clamp (toInt (readParameter (kParamRollerRate)), 1, 8);
    const double interval = mResolution / rate;
    const bool swingOn = readParameter (kParamRollerSwing) < 0.5f;
    const bool triplet = swingOn && readParameter (kParamRollerSwingMode) != 0.0f;
    if (swingOn && ! mRollerSwingOn)
        for (auto& state : mTracks)
            state.swingSpacing = interval;
    mRollerSwingOn = swingOn;

    const int length = mPatternLength;
    const double prev = mRollerStep + mRollerFine / kRollerFine;
    if (mTransportState == kPlaying)
    {
        mRollerPosition = mPosition;
        const int step = fractionOf (mPosition * mResolution) < 0.5 ? mCurrentStep : mCurrentStep - 1;
        mRollerStep = static_cast<uint8_t> (wrapStep (step, length));
    }
    else
    {
        // Stopped, the roller keeps its own clock at the engine tempo.
        const double stepSeconds = static_cast<double> (mSecondsPerBeat) / mResolution;
        const double p = mRollerPosition + static_cast<double> (mGlobals.blockSeconds) / stepSeconds / mResolution;
        int step = mRollerStep;
        if (std::trunc (mRollerPosition * mResolution) != std::trunc (p * mResolution))
            step += 1;
        mRollerStep = static_cast<uint8_t> (wrapStep (step, length));
        mRollerPosition = p;
    }
    mRollerFine = static_cast<uint8_t> (std::min (63, toInt (fractionOf (mRollerPosition * mResolution) * kRollerFine)));
    const double now = mRollerStep + mRollerFine / kRollerFine;

    setRollerInterval (interval, triplet);

    // Due when the clock passed x in this block, across a wrap too.
    auto due = [prev, now] (double x) { return prev <= now ? prev < x && x <= now : x <= now || x > prev; };
    const bool ramping = readParameter (kParamAutoRollVelocity) != 0.0f;

    // Each held pad on its own: one waiting for its first hit holds no other back.
    for (int t = 0; t < kTracks; ++t)
    {
        TrackPlayState& state = mTracks[t];
        if (! state.rolling)
            continue;
        if (state.firstPending)
        {
            if (! due (state.startStep + state.startFine / kRollerFine))
                continue;
            state.firstPending = false;
            state.nextStep = state.startStep;
            state.nextFine = state.startFine;
            sendRollerHit (t, state.rollerVelocity);
            continue;
        }

        double spacing = swingOn ? state.swingSpacing : interval;
        if (triplet)
            spacing = state.tripletCount == 2 ? mTripletLong : mTripletShort;
        double next = std::fmod (spacing + state.nextStep + state.nextFine / kRollerFine, static_cast<double> (length));
        if (! due (next))
            continue;

        int velocity = state.rollerVelocity;
        if (ramping && state.rollerRamp)
        {
            // A step of at least 1, or a fast roller would never rise.
            int r = state.rollerVelocity + std::max (1, toInt (interval * 4.0));
            if (r >= 127)
            {
                r = 127;
                state.rollerRamp = false;
            }
            state.rollerVelocity = static_cast<uint8_t> (r);
            velocity = std::min (127, toInt (std::exp (r / 127.0) + r));
        }
        // The reference stays on the grid, whatever block found the hit due.
        state.nextStep = static_cast<uint8_t> (toInt (next));
        state.nextFine = static_cast<uint8_t> (std::min (63, toInt (fractionOf (next) * kRollerFine)));
        if (triplet)
            state.tripletCount = static_cast<uint8_t> ((state.tripletCount + 1) % 3);
        else if (swingOn)
            state.swingSpacing = state.swingSpacing == interval * 0.25 ? interval * 0.75 : interval * 0.25;
        sendRollerHit (t, velocity);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL

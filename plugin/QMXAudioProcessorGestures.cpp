/*
 * Follows parameter values from a change to their settling through per-id arrays that the methods
 * share. changed() stores the start value and puts the id on a list; tick() polls the listed ids
 * through the target and requests a commit after two equal readings; settled() then closes the
 * gesture and compares against the stored start. Touch-controlled ids never enter the list, so
 * only calls from outside finish them. The timer runs only while ids are listed.
 */
#include "plugin/QMXAudioProcessorGestures.h"

#include "plugin/QMXAudioProcessorParameters.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int ParamMasterCutoff = 3;
constexpr int ParamMasterResonance = 4;
constexpr int ParamMasterFilterBypass = 6;
constexpr int ParamSlicerSize = 109;
constexpr int ParamSlicerBypass = 110;

/** Changed by touch on the controller: they settle with the touch, not by time. */
bool isTouchControlled (int id) noexcept
{
    return id == ParamMasterCutoff || id == ParamMasterResonance || id == ParamMasterFilterBypass
           || id == ParamSlicerSize || id == ParamSlicerBypass;
}

/** The settle periods are tested this often, so each ends within this much
    of its 500 ms. */
constexpr int kTimerMs = 20;
} // namespace

QMXParameterGestures::QMXParameterGestures (Target& target)
    : mTarget (target),
      mStartValues (kEngineParameterCount, -1.0f),
      mLastValues (kEngineParameterCount, -1.0f),
      mDue (kEngineParameterCount, 0),
      mGestureOpen (kEngineParameterCount, 0),
      mHasStart (kEngineParameterCount, 0)
{
    mSettling.reserve (kEngineParameterCount);
}

QMXParameterGestures::~QMXParameterGestures()
{
    // Stops the callbacks before the vectors that tick() reads are destroyed.
    stopTimer();
}

bool QMXParameterGestures::isGestureOpen (int id) const noexcept
{
    return isEngineParameterId (id) && mGestureOpen[static_cast<size_t> (id)] != 0;
}

bool QMXParameterGestures::isSettling (int id) const noexcept
{
    return std::find (mSettling.begin(), mSettling.end(), id) != mSettling.end();
}

void QMXParameterGestures::changed (int id, float start, float value, bool hostGesture, uint32_t nowMs)
{
    if (! isEngineParameterId (id))
        return;
    const auto i = static_cast<size_t> (id);
    mStartValues[i] = start;
    mHasStart[i] = 1;
    // Seeding with the start makes the first test see a moved value: a change from 0.2 to 0.5 at
    // 1000 ms is noted at 1500 and committed at 2000 if it still reads 0.5.
    mLastValues[i] = start;
    if (! isTouchControlled (id))
    {
        mDue[i] = nowMs + kSettleMs;
        if (! isSettling (id))
            mSettling.push_back (id);
        // Restarting a running timer resets its countdown, so changes arriving faster than the
        // interval would keep postponing the tick.
        if (! isTimerRunning())
            startTimer (kTimerMs);
    }
    if (id == ParamMasterFilterBypass || id == ParamSlicerBypass)
    {
        mTarget.clearUndoPending (id);
        endGesture (id);
        if (value == 1.0f)
            return;
    }
    if (hostGesture && id < kHostParameterCount)
    {
        // A repeated change closes the earlier gesture first, keeping begins and ends paired.
        endHostGestureIfOpen (id);
        mGestureOpen[i] = 1;
        mTarget.beginHostGesture (id);
    }
}

void QMXParameterGestures::settled (int id, float value)
{
    if (! isEngineParameterId (id))
        return;
    const auto i = static_cast<size_t> (id);
    if (id < kHostParameterCount && mGestureOpen[i] != 0)
        endGesture (id);
    // A settle without a change before it has no start to undo to.
    if (mHasStart[i] != 0 && value != mStartValues[i] && isUndoableParameter (id))
        mTarget.recordChange (id, value, mStartValues[i]);
    // A second settled event without a new change then records nothing.
    mHasStart[i] = 0;
    mStartValues[i] = -1.0f;
}

void QMXParameterGestures::endHostGestureIfOpen (int id)
{
    // An end without a begin would unbalance the host's gesture count.
    const auto i = static_cast<size_t> (id);
    if (mGestureOpen[i] == 0)
        return;
    // Cleared before the call, so a nested end finds nothing open.
    mGestureOpen[i] = 0;
    mTarget.endHostGesture (id);
}

void QMXParameterGestures::endGesture (int id)
{
    if (! isEngineParameterId (id))
        return;
    endHostGestureIfOpen (id);
    const auto endHeld = [this] (int held) {
        if (mTarget.isUndoPending (held))
        {
            mTarget.clearUndoPending (held);
            endHostGestureIfOpen (held);
        }
        mGestureOpen[static_cast<size_t> (held)] = 0;
    };
    if (id == ParamMasterFilterBypass)
    {
        endHeld (ParamMasterCutoff);
        endHeld (ParamMasterResonance);
    }
    else if (id == ParamSlicerBypass)
    {
        endHeld (ParamSlicerSize);
    }
}

void QMXParameterGestures::tick (uint32_t nowMs)
{
    for (size_t n = 0; n < mSettling.size();)
    {
        const int id = mSettling[n];
        const auto i = static_cast<size_t> (id);
        // The signed difference survives the counter's wrap: due at 16 and now at 4294967280 gives
        // -32, still waiting.
        if (static_cast<int32_t> (nowMs - mDue[i]) < 0)
        {
            ++n;
            continue;
        }
        const float value = mTarget.currentValue (id);
        if (value != mLastValues[i])
        {
            mLastValues[i] = value;
            // Counts from the previous due time, so late ticks add no drift.
            mDue[i] += kSettleMs;
            ++n;
            continue;
        }
        mLastValues[i] = -1.0f;
        // Removed before the commit, so a changed event raised inside that call can list the id
        // again. The next id moves into slot n, which therefore stays put.
        mSettling.erase (mSettling.begin() + static_cast<std::ptrdiff_t> (n));
        mTarget.commitGesture (id, value);
    }
    if (mSettling.empty())
        stopTimer();
}

void QMXParameterGestures::timerCallback()
{
    tick (juce::Time::getMillisecondCounter());
}

} // namespace KORVANE_TAVIK_LOWBREL

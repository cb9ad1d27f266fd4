// The engine-facing half of the controller feedback: which LED shows what,
// the blinking, the beat flash and the playing step. Audio thread.

#include "controller/QMXHWMsgManager.h"

#include "data/pattern/PatternInfoReader.h"
#include "vocabulary/EngineParameterIds.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Parameter ids and LED numbers stand side by side here and their ranges overlap: 7 and 23 are the
// first mute and solo parameters, while 53, 61, 16 and 32 are the first LEDs of their groups.
constexpr int kFirstMute = 7;
constexpr int kFirstSolo = 23;
constexpr int kPadLed = 53;
constexpr int kMarkerLed = 61;
constexpr int kPatternLed = 16;
constexpr int kBankLed = 32;
constexpr int kShowInstruments = 2545;
constexpr int kSelectedDrum = 2538;
constexpr int kFollowMode = 2410;
constexpr int kAccentMode = 2560;
constexpr int kTransport = 2569;
constexpr int kCopyErase = 3203;
// These times are checked once per tick, so an interval ends on the first tick at or after it.
constexpr int64_t kBeatFlashMs = 50;
constexpr int64_t kComposeMs = 50;
constexpr int64_t kBlinkMs = 500;
constexpr int64_t kJogHoldMs = 1000;

// Cuts toward zero, so 0.9 becomes 0. On/off displays that must react to small values test against
// 0 instead.
int truncated (float v) noexcept { return static_cast<int> (v); }
int lit (bool on) noexcept { return on ? 1 : 0; }
} // namespace

int QMXHWMsgManager::padMode() noexcept { return truncated (param (ParamPadMode)); }

// Queues the LED and also reports it to the source; a plain queueLed skips that report.
void QMXHWMsgManager::showLed (int led, int value) noexcept
{
    queueLed (led, value);
    mSource.echoLed (led, value);
}

void QMXHWMsgManager::setLedAndWake (int led, int value) noexcept
{
    queueLed (led, value);
    wake();
}

// The pad LEDs are addressed with track % 8, which fits two tracks. This test decides which of the
// two is on show: track 11 uses pad 3 while the upper half is shown.
bool QMXHWMsgManager::isPadVisible (int track) noexcept
{
    const bool upper = param (kShowInstruments) != 0.0f;
    return upper ? (track >= 8 && track < 16) : (track >= 0 && track < 8);
}

// Reads the bank and pattern cached by refreshPatternBankLeds, so those must be current first.
// Without pattern data a step counts as off, and an accent alone counts while accent mode is on.
bool QMXHWMsgManager::stepState (int step) noexcept
{
    const auto* patterns = mSource.patterns();
    if (patterns == nullptr)
        return false;
    if (patterns->getStepTrig (mCurrentBank, mCurrentPattern, step, mSelectedDrum) != 0)
        return true;
    return param (kAccentMode) > 0.0f
           && patterns->getStepAccent (mCurrentBank, mCurrentPattern, step, mSelectedDrum) != 0;
}

void QMXHWMsgManager::showShownTracks (int firstParameter) noexcept
{
    // The parameters run over 16 tracks: for mutes with the upper half shown, pads 0 to 7 display
    // parameters 15 to 22.
    const int first = param (kShowInstruments) != 0.0f ? 8 : 0;
    for (int n = 0; n < 8; ++n)
        queueLed (kPadLed + n, truncated (param (firstParameter + first + n)));
}

void QMXHWMsgManager::muteOrSoloChanged (int track, float v, bool solo) noexcept
{
    const int mode = solo ? 3 : 2;
    const int first = solo ? kFirstSolo : kFirstMute;
    bool& active = solo ? mSoloActive : mMuteActive;
    // The active flag makes tick blink the mode's LED as a reminder while its page is not shown.
    // On its own page the LED is steady, so the flag is dropped.
    if (padMode() == mode)
        active = false;
    else if (v != 0.0f)
        active = true;
    else
    {
        active = false;
        // One track switched off does not end the reminder if another is still on, so the 16
        // stored values are searched until one is found.
        for (int t = 0; t < 16 && ! active; ++t)
            active = param (first + t) == 1.0f;
        // Blinking may have stopped in its lit phase, so the LED is put out explicitly.
        if (! active)
            setLedAndWake (solo ? 39 : 40, 0);
    }
    if (isPadVisible (track))
        setLedAndWake (kPadLed + track % 8, padMode() == mode ? truncated (v) : 0);
}

// Updates the cached state and queues the affected LEDs for one changed parameter. Several
// branches read related parameters back through param(), so the new value must be stored before
// this is called. Ids without a display return without waking the sender thread.
void QMXHWMsgManager::parameterChanged (int id, float v) noexcept
{
    const int iv = truncated (v);
    if (id >= kFirstMute && id < kFirstMute + 16)
        muteOrSoloChanged (id - kFirstMute, v, false);
    else if (id >= kFirstSolo && id < kFirstSolo + 16)
        muteOrSoloChanged (id - kFirstSolo, v, true);
    else if (id >= 2414 && id <= 2416)
        mEffectLatches[static_cast<size_t> (id - 2414)] = iv;
    else
    {
        switch (id)
        {
            // A countdown of 1 defers the step LEDs to the next tick, so several changes in one
            // block cost one redraw.
            case 105: queueLed (46, lit (v != 0.0f)); mStepLedCountdown = 1; break;
            case 1490: refreshEffectLeds(); break;
            case kFollowMode: queueLed (36, lit (v != 0.0f)); queueLed (37, lit (v != 0.0f)); break;
            case kSelectedDrum:
            {
                const bool tuneMode = padMode() == 1;
                // The old drum's LEDs must go dark before mSelectedDrum is overwritten, as their
                // position is derived from it.
                if (isPadVisible (mSelectedDrum))
                {
                    queueLed (kMarkerLed + mSelectedDrum % 8, 0);
                    if (tuneMode)
                        queueLed (kPadLed + mSelectedDrum % 8, 0);
                }
                // The parameter is a fraction of 15, rounded: 0.2 gives 3.5, cut to drum 3.
                mSelectedDrum = std::clamp (truncated (v * 15.0f + 0.5f), 0, 15);
                if (isPadVisible (mSelectedDrum))
                {
                    queueLed (kMarkerLed + mSelectedDrum % 8, 1);
                    if (tuneMode)
                        queueLed (kPadLed + mSelectedDrum % 8, 1);
                }
                mStepLedCountdown = 1;
                break;
            }
            case kShowInstruments:
            {
                queueLed (44, lit (v != 0.0f));
                const int mode = padMode();
                const bool visible = isPadVisible (mSelectedDrum);
                // Modes 0 and 1 need the old pads cleared; modes 2 and 3 rewrite all eight below.
                if (mode == 0 || mode == 1)
                    for (int n = 0; n < 8; ++n)
                        queueLed (kPadLed + n, 0);
                if (mode == 1)
                    queueLed (kPadLed + mSelectedDrum % 8, lit (visible));
                // Both halves share the marker LEDs, so a drum on the hidden half has to leave its
                // marker dark.
                queueLed (kMarkerLed + mSelectedDrum % 8, lit (visible));
                if (mode == 2 || mode == 3)
                    showShownTracks (mode == 2 ? kFirstMute : kFirstSolo);
                break;
            }
            case ParamPadMode:
                switch (iv)
                {
                    case 0:
                        for (int led : { 38, 39, 40 })
                            queueLed (led, 0);
                        for (int n = 0; n < 8; ++n)
                            queueLed (kPadLed + n, 0);
                        mStepLedCountdown = 1;
                        break;
                    case 1:
                        // Neither the mute nor the solo page is on show in this mode, so both
                        // reminders are worked out afresh from the 16 tracks.
                        mMuteActive = mSoloActive = false;
                        for (int t = 0; t < 16; ++t)
                        {
                            mMuteActive = mMuteActive || param (kFirstMute + t) == 1.0f;
                            mSoloActive = mSoloActive || param (kFirstSolo + t) == 1.0f;
                        }
                        queueLed (38, 1);
                        queueLed (39, 0);
                        queueLed (40, 0);
                        for (int n = 0; n < 8; ++n)
                            queueLed (kPadLed + n, lit (isPadVisible (mSelectedDrum) && n == mSelectedDrum % 8));
                        mStepLedCountdown = 1;
                        break;
                    case 2:
                        // The mute LED is steady on its own page. A solo reminder is left as it
                        // was and goes on blinking.
                        mMuteActive = false;
                        queueLed (40, 1);
                        queueLed (38, 0);
                        queueLed (39, 0);
                        showShownTracks (kFirstMute);
                        break;
                    case 3:
                        mSoloActive = false;
                        queueLed (39, 1);
                        queueLed (38, 0);
                        queueLed (40, 0);
                        showShownTracks (kFirstSolo);
                        break;
                    default: break;
                }
                break;
            case 2555: mQueuedBank = -1; break;
            case 2556:
                mQueuedPattern = -1;
                // Left to tick, which reloads the bank and pattern before it redraws the steps
                // that depend on them.
                mPatternLedsDirty = true;
                mStepLedCountdown = 1;
                break;
            case 2557:
                // In copy or erase mode the bank and pattern LEDs show selections, so queue
                // changes must not touch them.
                if (param (kCopyErase) != 0.0f)
                    break;
                // The LED of the bank queued before stops blinking: dark,
                // unless it is the current one.
                if (mQueuedBank >= 0 && mQueuedBank != mCurrentBank)
                    queueLed (kBankLed + mQueuedBank, 0);
                // Choosing the current bank, or a number outside 0 to 3, means that nothing is
                // queued.
                mQueuedBank = (iv == mCurrentBank || iv < 0 || iv > 3) ? -1 : iv;
                break;
            case 2558:
                if (param (kCopyErase) != 0.0f)
                    break;
                if (mQueuedPattern >= 0 && mQueuedPattern != mCurrentPattern)
                    queueLed (kPatternLed + mQueuedPattern, 0);
                mQueuedPattern = (iv == mCurrentPattern || mQueuedBank == mCurrentBank || iv < 0 || iv > 15) ? -1 : iv;
                break;
            case 2559: showPlayingStep (iv); break;
            case kAccentMode: queueLed (47, lit (v != 0.0f)); mStepLedCountdown = 1; break;
            case 2561: mStepPage = std::clamp (iv, 0, 3); mStepLedCountdown = 1; break;
            case 2565:
                queueLed (36, iv);
                mSource.echoLed (36, iv);
                queueLed (37, iv);
                mSource.echoLed (37, iv);
                mStepLedCountdown = 1;
                // Switches the step LEDs from triggers to pattern length, which the redraw on the
                // next tick picks up.
                mLengthMode = iv != 0;
                break;
            case 2566: mSongMode = iv != 0; queueLed (45, lit (v != 0.0f)); mStepLedCountdown = 1; break;
            case 2567:
                // While stopped, the position moves at once. Otherwise the new value is the
                // upcoming one and the former upcoming one becomes current: with 4 waiting,
                // receiving 5 makes 4 the position and 5 the next.
                if (param (kTransport) == 0.0f)
                {
                    mSongPosition = iv;
                    mNextSongPosition = -1;
                }
                else
                {
                    if (mNextSongPosition > 0)
                        mSongPosition = mNextSongPosition;
                    mNextSongPosition = iv;
                }
                return; // no wake
            case 2568: queueLed (52, lit (v != 0.0f)); break;
            case kTransport: refreshTransportLeds(); break;
            // Delays the step redraw by 100 ticks, unless another change sets the countdown to 1
            // sooner.
            case 3186: mStepLedCountdown = 100; break;
            // The mode switch changes nearly the whole display, so a full refresh is requested;
            // that refresh also updates mCopyEraseMode.
            case kCopyErase: mLedRefreshRequested.store (true, std::memory_order_release); break;
            case 3215:
                if (v == 1.0f)
                    queueControllerCommand (26, nullptr, 0);
                break;
            // Holding the button inverts its LED against the follow mode: with follow on, pressing
            // makes it dark and releasing lights it again.
            case 3225: queueLed (37, lit ((v != 0.0f) != (param (kFollowMode) != 0.0f))); break;
            case 3226: queueLed (36, lit ((v != 0.0f) != (param (kFollowMode) != 0.0f))); break;
            case 3228:
            {
                const uint8_t byte = static_cast<uint8_t> (iv);
                queueControllerCommand (27, &byte, 1);
                break;
            }
            case 3257:
            case 3258:
                // Step LEDs 12 and 15 stand for these two parameters in pad mode 1 and for steps
                // otherwise, matching refreshStepLeds.
                if (padMode() == 1)
                {
                    queueLed (id == 3257 ? 15 : 12, iv);
                    mSource.echoLed (id == 3257 ? 15 : 12, iv);
                }
                break;
            default: return;
        }
    }
    wake();
}

// Rebuilds the cached state from the parameters, then redraws the LEDs. The state part also runs
// without the controller, so the cache stays current until it is owned.
void QMXHWMsgManager::refreshAllLeds() noexcept
{
    mQueuedPattern = truncated (param (2558));
    mQueuedBank = truncated (param (2557));
    if (mQueuedPattern > 15)
        mQueuedPattern = -1;
    if (mQueuedBank > 3)
        mQueuedBank = -1;
    mSelectedDrum = std::clamp (truncated (param (kSelectedDrum) * 15.0f + 0.5f), 0, 15);
    mSongMode = param (2566) != 0.0f;
    mSongPosition = truncated (param (2567));
    mNextSongPosition = -1;
    mStepPage = std::clamp (truncated (param (2561)), 0, 3);
    mLengthMode = param (2565) != 0.0f;
    mCopyEraseMode = truncated (param (kCopyErase));
    refreshTransportLeds();
    for (size_t j = 0; j < 3; ++j)
        mEffectLatches[j] = truncated (param (2414 + static_cast<int> (j)));

    // Returning here leaves the refresh request set, so tick tries again until the controller is
    // owned and the redraw can happen.
    if (! ownsController())
        return;
    // Cleared before drawing, so a request raised meanwhile is not lost.
    mLedRefreshRequested.store (false, std::memory_order_release);
    mStepLedCountdown = 0;
    // A leftover pattern refresh would otherwise draw the single current pattern over the copy or
    // erase display set up below.
    mPatternLedsDirty = false;

    const bool upper = param (kShowInstruments) != 0.0f;
    const int mode = padMode();
    if (mCopyEraseMode == 0)
    {
        queueLed (45, lit (mSongMode));
        queueLed (36, lit (param (kFollowMode) != 0.0f));
        queueLed (37, lit (param (kFollowMode) != 0.0f));
        queueLed (46, lit (param (105) != 0.0f));
        queueLed (48, 0);
        queueLed (47, lit (param (kAccentMode) != 0.0f));
        queueLed (52, lit (param (2568) != 0.0f));
        refreshEffectLeds();
        queueLed (39, lit (mode == 3));
        queueLed (40, lit (mode == 2));
        queueLed (38, lit (mode == 1));
        queueLed (44, lit (upper));
        const int first = upper ? 8 : 0;
        for (int n = 0; n < 8; ++n)
        {
            // Drum 11 lights marker 3 with the upper half shown; with the lower half no n matches
            // and the markers stay dark.
            queueLed (kMarkerLed + n, lit (mSelectedDrum - first == n));
            int pad = 0;
            if (mode == 2)
                pad = truncated (param (kFirstMute + first + n));
            else if (mode == 3)
                pad = truncated (param (kFirstSolo + first + n));
            queueLed (kPadLed + n, pad);
        }
        // Has to precede the step LEDs, which read the bank and pattern loaded here.
        refreshPatternBankLeds();
        refreshStepLeds();
    }
    else if (mCopyEraseMode == 1 || mCopyEraseMode == 2)
    {
        // Lights what can be chosen: patterns and banks in both modes, pads for erase.
        queueLed (48, 1);
        queueLed (39, 0);
        queueLed (40, 0);
        queueLed (44, lit (upper));
        for (int n = 0; n < 8; ++n)
        {
            queueLed (kMarkerLed + n, 0);
            queueLed (kPadLed + n, lit (mCopyEraseMode == 1));
        }
        for (int i = 0; i < 16; ++i)
            queueLed (kPatternLed + i, 1);
        for (int i = 0; i < 4; ++i)
            queueLed (kBankLed + i, 1);
    }
}

void QMXHWMsgManager::refreshPatternBankLeds() noexcept
{
    // The one place in this code that loads the current bank and pattern; the limits keep them
    // valid for pattern lookups and LED offsets.
    mCurrentBank = std::clamp (truncated (param (2555)), 0, 3);
    mCurrentPattern = std::clamp (truncated (param (2556)), 0, 15);
    for (int i = 0; i < 16; ++i)
        showLed (kPatternLed + i, lit (i == mCurrentPattern));
    for (int i = 0; i < 4; ++i)
        showLed (kBankLed + i, lit (i == mCurrentBank));
}

void QMXHWMsgManager::refreshStepLeds() noexcept
{
    const int pageStart = mStepPage * 16;
    int length = 0;
    if (mLengthMode)
        if (const auto* patterns = mSource.patterns())
            length = patterns->getPatternLength (mCurrentBank, mCurrentPattern);
    // The displays have an order of precedence: pad mode 1, then song position, then pattern
    // length, then triggers. On page 1, song position 21 lights LED 5, and a length of 20 lights
    // LEDs 0 to 3. Without pattern data the length is 0 and its display dark.
    for (int i = 0; i < 16; ++i)
    {
        int on = 0;
        if (padMode() == 1)
            on = i == 12 ? truncated (param (3258)) : i == 15 ? truncated (param (3257)) : 0;
        else if (mSongMode)
            on = lit (mSongPosition >= pageStart && mSongPosition < pageStart + 16 && i == mSongPosition % 16);
        else if (mLengthMode)
            on = lit (pageStart + i < length);
        else
            on = lit (stepState (pageStart + i));
        showLed (i, on);
    }
}

void QMXHWMsgManager::showPlayingStep (int step) noexcept
{
    // In song mode the step LEDs show the song position, so the playing step is remembered but not
    // drawn.
    if (mSongMode)
    {
        mPlayingStep = step;
        return;
    }
    const int pageStart = mStepPage * 16;
    auto onPage = [pageStart] (int s) { return s >= pageStart && s < pageStart + 16; };
    if (step != mPlayingStep)
    {
        // Puts the step just left back to its stored state before it is forgotten. A negative step
        // lies on no page and is skipped.
        if (onPage (mPlayingStep))
            queueLed (mPlayingStep % 16, lit (stepState (mPlayingStep)));
        mPlayingStep = step;
    }
    // The playing step is shown inverted so that it is visible on set and empty steps alike: step
    // 18 on page 1 turns LED 2 dark if it has a trigger.
    if (onPage (step))
        queueLed (step % 16, lit (! stepState (step)));
}

void QMXHWMsgManager::refreshTransportLeds() noexcept
{
    switch (truncated (param (kTransport)))
    {
        case 0:
            queueLed (51, 1);
            queueLed (50, 0);
            mPaused = false;
            mStopped = true;
            for (int n = 0; n < 8; ++n)
                queueLed (kPadLed + n, 0);
            break;
        case 1:
            queueLed (50, 1);
            queueLed (51, 0);
            mPaused = mStopped = false;
            break;
        case 2:
            // The play LED is left to tick, which blinks it while mPaused is set.
            mPaused = true;
            mStopped = false;
            for (int n = 0; n < 8; ++n)
                queueLed (kPadLed + n, 0);
            break;
        default: break;
    }
}

void QMXHWMsgManager::refreshEffectLeds() noexcept
{
    const int e = truncated (param (1490));
    queueLed (41, lit (e == 0));
    // Takes in negative values as well as 2 and above, so exactly one of the three LEDs is lit for
    // whatever value is stored.
    queueLed (43, lit (e >= 2 || e < 0));
    queueLed (42, lit (e == 1));
}

// Performs the deferred work of parameterChanged and then the timed displays. Full refresh,
// pattern LEDs and step LEDs run in that order because each may rely on state loaded by the one
// before.
void QMXHWMsgManager::tick() noexcept
{
    // The thread is woken only when something was queued (by this tick or
    // since the last one) or a scroll is asked for: it looks every kPassMs
    // anyway, and a wake each engine block cost the audio thread a system
    // call and the thread a pass every time.
    bool scroll = false;
    const int64_t now = mSource.nowMs();
    if (mLedRefreshRequested.load (std::memory_order_acquire))
        refreshAllLeds();
    if (mPatternLedsDirty)
    {
        mPatternLedsDirty = false;
        refreshPatternBankLeds();
    }
    // Zero means idle; 1 redraws on this tick, 100 on the hundredth.
    if (mStepLedCountdown != 0 && --mStepLedCountdown == 0)
        refreshStepLeds();

    if (mBeatRequested || mBeatFlashStart != 0)
    {
        mBeatRequested = false;
        // A start time of 0 means no flash is running. A beat that arrives during a flash is
        // consumed without prolonging it.
        if (mBeatFlashStart == 0)
        {
            mBeatFlashStart = now;
            showLed (49, 1);
        }
        else if (now >= mBeatFlashStart + kBeatFlashMs)
        {
            mBeatFlashStart = 0;
            showLed (49, 0);
        }
    }

    if (now >= mLastComposeTime + kComposeMs)
    {
        // No wake: the thread's own 50 ms pass takes the request.
        mLastComposeTime = now;
        mComposeRequested.store (true, std::memory_order_release);
    }

    if (now >= mLastBlinkTime + kBlinkMs)
    {
        scroll = true;
        mLastBlinkTime = now;
        // One phase serves all blinking LEDs, so they go on and off together, with a full cycle of
        // about one second.
        mBlinkPhase = ! mBlinkPhase;
        mScrollRequested.store (true, std::memory_order_release);
        const int blink = lit (mBlinkPhase);

        // Parameter 3224 holds when the time button went down.
        const float heldSince = param (3224);
        // The stamp is written by QMXHWItemMapping from its own clock, so the two clocks must
        // count from the same origin for this difference to mean anything.
        if (heldSince != 0.0f && static_cast<double> (now) - static_cast<double> (heldSince) > kJogHoldMs)
        {
            // Withdraws the scroll request made just above, so that scrolling does not compete
            // with the jog text.
            mScrollRequested.store (false, std::memory_order_release);
            queueDisplayText (mBlinkPhase ? "Jog Mode\n" : "", 0, 0, 0);
        }

        if (mCopyEraseMode != 0)
        {
            // Parameters 3204 to 3211 hold the LED numbers of the chosen items, with 0 for an
            // unused place. An empty first place means nothing has been chosen yet, so nothing
            // blinks.
            if (param (3204) != 0.0f)
            {
                showLed (48, blink);
                for (int id = 3204; id <= 3211; ++id)
                    if (const int led = truncated (param (id)); led != 0)
                        showLed (led, blink);
            }
        }
        else
        {
            if (mQueuedPattern >= 0)
                showLed (kPatternLed + mQueuedPattern, blink);
            if (mQueuedBank >= 0)
                showLed (kBankLed + mQueuedBank, blink);
            if (mPaused)
                showLed (50, blink);
            if (mSongMode)
            {
                const int pageStart = mStepPage * 16;
                // The upcoming position blinks if it lies on the visible page and the transport is
                // not stopped: 21 on page 1 blinks LED 5. The value -1 for none is below the start
                // of page 0 and so never matches.
                if (! mStopped && mNextSongPosition >= pageStart && mNextSongPosition < pageStart + 16)
                    showLed (mNextSongPosition % 16, blink);
                showLed (45, blink);
            }
            if (mSoloActive)
                showLed (39, blink);
            if (mMuteActive)
                showLed (40, blink);
            for (int j = 0; j < 3; ++j)
                if (mEffectLatches[static_cast<size_t> (j)] != 0)
                    showLed (41 + j, blink);
        }
    }
    // Each lane's flag is taken, so none stays set for the next tick.
    const bool leds = mLedQueue.takeQueued();
    const bool commands = mCommandQueue.takeQueued();
    const bool display = mDisplayQueue.takeQueued();
    if (scroll || leds || commands || display)
        wake();
}

} // namespace KORVANE_TAVIK_LOWBREL

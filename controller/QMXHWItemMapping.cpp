/*
 * Turns the controller's notes and control changes into an engine parameter id for the caller to
 * act on, or carries out the action itself through the owner's queue and answers -1. Notes split
 * into pads, buttons and touch contacts; control changes split into pad encoders, fixed encoders
 * and touch movement. New values are computed from the owner's current parameters, so the same
 * encoder step gives a different result as those change. The touch path depends on order: contact
 * notes must first mark the touch as active before movement has an effect. Hold and double-press
 * decisions compare stored press times with the clock.
 */
#include "controller/QMXHWItemMapping.h"

#include "data/chunks/EffectSlotLayout.h"
#include "vocabulary/EngineParameterIds.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

using namespace ControllerActions;

namespace
{
constexpr int kShowUpperPads = 2545;
constexpr int kPadModeSelect = 1;
constexpr int kTouchActive = 3222;
constexpr int kHeldEffect = 3262;
constexpr int kPadEffect = 1490;
constexpr int kFirstLatch = 2414;
constexpr int kRollerEffect = 3261;
constexpr int kRollerOff = 2574;
constexpr int kLoopResolution = 2562;
constexpr int kEncoderPacingMs = 300;
constexpr int kDoublePressMs = 200;
constexpr int kLongHoldMs = 1000;

// The order is the order in which an encoder steps through its targets. The first entry is also
// the fallback for an unknown target, and the last is named by its index 11 in stepEncoderTarget,
// so adding or moving entries means changing that index too.
constexpr int kTrackBases[] { 143, 159, 175, 287, 303, 319, 191, 207, 73, 89, 57, 39 };
constexpr int kInsert1Entry = 346;
constexpr int kInsert1First = 335;
constexpr int kInsert2Entry = 538;
constexpr int kInsert2First = 527;

// The upper bound is exclusive: 3266 is the highest id accepted.
bool validId (int id) noexcept { return id >= 0 && id < 3267; }
} // namespace

QMXHWItemMapping::QMXHWItemMapping (QMXHWOwner* owner)
    : mOwner (owner), mClock ([] { return juce::Time::getMillisecondCounter(); })
{
}

void QMXHWItemMapping::queueInteger (int id, int32_t value, int flags)
{
    // The namespace must be spelled out, because the member of the same name hides the free
    // function that takes the owner. The owner is dereferenced here, so callers check it for null
    // first.
    ControllerActions::queueInteger (*mOwner, id, value, flags);
}

void QMXHWItemMapping::queueFloat (int id, float value, int flags)
{
    ControllerActions::queueFloat (*mOwner, id, value, flags);
}

void QMXHWItemMapping::toggle (int id, int flags)
{
    // Suits parameters that hold 0 or 1; a stored 2 would be queued as -1.
    queueInteger (id, 1 - ip (id), flags);
}

//==============================================================================
int QMXHWItemMapping::mapNote (int note, int& velocity, bool isOn)
{
    // The null test has to come first, since p() and ip() dereference the owner. While an export
    // is rendering, input is dropped before it can change gesture state.
    if (mOwner == nullptr || mOwner->isRenderingExport())
        return -1;

    if (note >= 0 && note < kPadNotes)
    {
        // Eight physical pads cover sixteen tracks: note 3 is pad 3, or pad 11 when the upper half
        // is shown.
        const int pad = note + (p (kShowUpperPads) != 0.0f ? 8 : 0);
        // Parameter 2449 takes precedence over 3257. The scaled velocity is truncated, so 0.5 in
        // 2450 gives 63.
        if (p (2449) != 0.0f)
            velocity = static_cast<int> (p (2450) * 127.0f);
        else if (p (3257) != 0.0f)
            velocity = 127;
        // Most modes give each pad its own id, for example pad 11 in mode 2 gives 18. Mode 1
        // returns one shared id, so the pad number is not part of the answer.
        switch (ip (ParamPadMode))
        {
            case 3: return 23 + pad;
            case 2: return 7 + pad;
            case kPadModeSelect: return 2538;
            default: return 2463 + pad;
        }
    }
    // The buttons share a single note and are told apart by velocity, which is why velocity is
    // passed as the button number.
    if (note == kButtonNote)
        return mapButton (velocity, isOn);
    // Touch contacts are handled wholly by queued changes, so control falls through to -1 and the
    // caller has no target to act on.
    if (note == kTouchX || note == kTouchY)
        touchNote (note, velocity, isOn);
    return -1;
}

int QMXHWItemMapping::mapButton (int b, bool isOn)
{
    // Sixteen buttons share this id; the button number stays in the caller's velocity.
    if (b >= 0 && b <= 15)
        return 3186;
    if (b >= 16 && b <= 31)
        return 2467 + b;
    // These four ids end just below the previous group: button 35 gives 2482 and button 16 gives
    // 2483.
    if (b >= 32 && b <= 35)
        return 2447 + b;

    switch (b)
    {
        case 36:
        case 37: return mapHoldButtons (b, isOn);
        case 38:
            if (! isOn)
                return ParamPadMode;
            // The flag keeps a first press soon after the clock starts from looking like a double
            // press, as the stored time begins at 0. A double press does not renew the time, so
            // presses at 0, 150 and 190 ms give 3252 for both later ones, while one at 250 ms
            // counts as single.
            if (mPadModePressed && now() - mLastPadModePress < kDoublePressMs)
                return 3252;
            mPadModePressed = true;
            mLastPadModePress = now();
            return ParamPadMode;
        case 39:
        case 40: return ParamPadMode;
        case 41:
        case 42:
        case 43: return kPadEffect;
        case 44: return kShowUpperPads;
        case 45: return 2566;
        case 46: return 105;
        case 47: return 2560;
        case 48: return 3203;
        case 49:
            if (! isOn)
                return -1;
            // In pad mode 1 the button is a toggle done here; otherwise the id goes back to the
            // caller.
            if (ip (ParamPadMode) == kPadModeSelect)
            {
                toggle (2575, kNotifyGui | kPostHook);
                return -1;
            }
            return 3214;
        case 50: return 2570;
        case 51: return 2571;
        case 52:
            if (! isOn)
                return -1;
            if (ip (ParamPadMode) == kPadModeSelect)
            {
                toggle (2413, kNotifyGui | kPostHook);
                return -1;
            }
            return 2568;
        case 53:
        {
            if (isOn)
            {
                mJogPressTime = now();
                // The press time is also published as a parameter, which the LED code reads to
                // show the jog text while the button is still down. The release below sets it to 0
                // and so ends that display.
                queueInteger (3224, static_cast<int32_t> (mJogPressTime), 0);
                return -1;
            }
            queueInteger (3224, 0, 0);
            // The decision falls on release: 1200 ms held gives 3223, 300 ms gives 3213. A release
            // without a recorded press counts as short.
            const bool longPress = mJogPressTime != 0 && now() - mJogPressTime >= kLongHoldMs;
            mJogPressTime = 0;
            return longPress ? 3223 : 3213;
        }
        case 54: return 107;
        default: return -1;
    }
}

int QMXHWItemMapping::mapHoldButtons (int b, bool isOn)
{
    const bool is37 = b == 37;
    if (isOn)
    {
        (is37 ? mHeld37 : mHeld36) = true;
        // The second button going down starts the timer for the pair and reports nothing itself;
        // the first has already reported its own id.
        if (is37 ? mHeld36 : mHeld37)
        {
            mDualPressTime = now();
            return -1;
        }
        return is37 ? 3225 : 3226;
    }

    // Read the pair before clearing it. Clearing both flags on the first release keeps the second
    // release from toggling again.
    const bool both = mHeld36 && mHeld37;
    mHeld36 = mHeld37 = false;
    if (both)
    {
        // Time is counted from the moment both were down. A pair held for 1000 ms toggles 2565, a
        // shorter one 2410.
        if (mDualPressTime != 0 && now() - mDualPressTime >= kLongHoldMs)
        {
            mDualPressTime = 0;
            toggle (2565, kNotifyGui | kToKernel | kPostHook);
            return -1;
        }
        toggle (2410, kNotifyGui | kPostHook);
        return 2410;
    }
    if (ip (2565) == 0)
    {
        // The hold parameter is reset through the queue because the return value is needed for
        // 2561.
        queueInteger (is37 ? 3225 : 3226, 0, kNotifyGui | kPostHook);
        return 2561;
    }
    return -1;
}

void QMXHWItemMapping::touchNote (int note, int velocity, bool isOn)
{
    // An axis at -1 is not touched. A touch starts when both axes have contact and ends when the
    // first of them is released.
    float& axis = note == kTouchX ? mTouchX : mTouchY;
    float& other = note == kTouchX ? mTouchY : mTouchX;
    if (isOn)
    {
        const float v = static_cast<float> (velocity) / 127.0f;
        // Y is flipped, so velocity 127 is stored as 0.
        axis = note == kTouchX ? v : 1.0f - v;
        if (other < 0.0f)
            return;
        // Remembered for the release, which must undo the effect in use; touchControl updates it
        // during movement.
        mTouchEffect = ip (kPadEffect);
        queueInteger (kTouchActive, 1, kNotifyGui | kToKernel);
        // A held or latched effect is already governed elsewhere, so the touch does not start it.
        // Effects 0 to 2 have their latches at 2414 to 2416.
        if (ip (kHeldEffect) != -1 || p (kFirstLatch + mTouchEffect) != 0.0f)
            return;
        switch (mTouchEffect)
        {
            case 0:
                queueFloat (5, p (5), kHost);
                queueInteger (6, 0, kToKernel | kHost);
                return;
            case 1:
                queueFloat (111, p (111), kHost);
                queueInteger (110, 0, kToKernel | kHost);
                return;
            case 2:
                if (p (kRollerEffect) == 0.0f)
                    queueInteger (kRollerOff, 0, kToKernel);
                return;
            default: return;
        }
    }

    if (axis < 0.0f)
        return;
    axis = -1.0f;
    if (other < 0.0f)
        return;
    // Clearing the other axis too makes its own release return at the first test, so the end of a
    // touch runs once.
    other = -1.0f;
    queueInteger (kTouchActive, 0, kNotifyGui | kToKernel);
    if (ip (kHeldEffect) != -1)
        return;
    if (note == kTouchX && p (kFirstLatch + mTouchEffect) != 0.0f)
        return;
    switch (mTouchEffect)
    {
        case 0: queueInteger (6, 1, kToKernel | kHost); return;
        case 1: queueInteger (110, 1, kToKernel | kHost); return;
        case 2: queueInteger (kRollerOff, 1, kToKernel); return;
        default: return;
    }
}

//==============================================================================
int QMXHWItemMapping::relative (int id, float d, float step, float& newValue)
{
    // Pad targets are computed from stored parameters, so the id is checked before the owner is
    // asked about it.
    if (! validId (id))
        return -1;
    newValue = juce::jlimit (0.0f, 1.0f, mOwner->relativeStart (id) + d * step);
    return id;
}

int QMXHWItemMapping::mapControl (int controller, float value, float& newValue)
{
    newValue = -1.0f;
    if (mOwner == nullptr || mOwner->isRenderingExport())
        return -1;
    // Encoders send their movement around 64: 65 is one step up and 62 is two steps down.
    const float d = value - 64.0f;
    constexpr float kStep = 1.0f / 127.0f;

    if (controller >= 0 && controller <= 23)
    {
        // Three controllers belong to each pad: controller 7 is pad 2, encoder 1, so its slot is
        // 768 + 2 + 16 = 786.
        const int pad = controller / 3 + (ip (kShowUpperPads) != 0 ? 8 : 0);
        const int encoder = controller % 3;
        const int slot = 768 + pad + 16 * encoder;
        if (ip (ParamPadMode) == kPadModeSelect)
        {
            auto& time = mEncoderTimes[static_cast<size_t> (pad)][static_cast<size_t> (encoder)];
            auto& stepped = mEncoderStepped[static_cast<size_t> (pad)][static_cast<size_t> (encoder)];
            const uint32_t t = now();
            // Choosing a target is slowed to one step per 300 ms for each encoder. Refused steps
            // leave the time alone, so steady turning still advances. The flag lets the first step
            // through whatever the clock reads.
            if (stepped && t - time < kEncoderPacingMs)
                return -1;
            stepped = true;
            time = t;
            newValue = static_cast<float> (stepEncoderTarget (pad, encoder, value > 64.0f, ip (slot)));
            return slot;
        }
        const int base = ip (slot);
        // Insert parameters lie in blocks of 12 per pad, the others one per pad: for pad 3, base
        // 346 becomes 382 and base 143 becomes 146.
        const int target = base >= 335 && base <= 539 ? base + 12 * pad : base + pad;
        return relative (target, d, kStep, newValue);
    }

    switch (controller)
    {
        case 24: return relative (2539, d, kStep, newValue);
        case 25: return relative (2540, d, kStep, newValue);
        case 26:
        case 27:
        {
            const int id = controller == 26 ? 2544 : 2543;
            // The stored value follows a power curve, so it is straightened, moved and bent back:
            // 0.5 becomes 0.099, one step makes it 0.107, and the result is about 0.512. Limiting
            // comes before the second pow, as a negative base with a fractional exponent gives
            // NaN.
            const float v = juce::jlimit (0.0f, 1.0f, std::pow (mOwner->relativeStart (id), 1.0f / 0.3f) + d / 127.0f);
            newValue = std::pow (v, 0.3f);
            return id;
        }
        case 28: return relative (2542, d, kStep, newValue);
        case 29: return relative (2541, d, kStep, newValue);
        case 30:
            if (p (3258) != 0.0f)
            {
                newValue = juce::jlimit (-16.0f, 17.0f, p (3259) + d);
                return 3259;
            }
            newValue = p (3212) + d;
            return 3212;
        case 31: return relative (0, d, kStep, newValue);
        case 32:
            // This parameter ends at 0.5, so a step is halved to 1/254 to keep 127 steps for the
            // full range.
            newValue = juce::jlimit (0.0f, 0.5f, p (2) + d / 127.0f / 2.0f);
            return 2;
        case 33: return loopPosition (d, newValue);
        case 34:
        {
            const float divisor = p (kLoopResolution);
            if (divisor == 0.0f)
                return -1;
            newValue = juce::jlimit (0.0f, 1.0f, p (106) + d / divisor);
            return 106;
        }
        case 35:
            if (ip (3202) != 1 && p (2441) != 0.0f)
                return -1;
            if (ip (ParamPadMode) == kPadModeSelect)
            {
                newValue = p (3246) + d / 3000.0f;
                return 3246;
            }
            return relative (1, d, 1.0f / 3000.0f, newValue);
        case kTouchX:
        case kTouchY: return touchControl (controller, value, newValue);
        default: return -1;
    }
}

int QMXHWItemMapping::loopPosition (float d, float& newValue)
{
    const int r = ip (kLoopResolution);
    const int length = mOwner->currentPatternLength();
    float g = p (106) * static_cast<float> (r);
    int n = length / 2;
    // The half pattern is halved once more for each started unit of g. With length 64, resolution
    // 8 and 106 at 0.25, g is 2 and n goes 32, 16, 8.
    while (g > 0.0f)
    {
        n /= 2;
        g -= 1.0f;
    }
    if (p (107) > 0.0f)
    {
        n = length - n;
    }
    else
    {
        if (n == 0)
            return -1;
        // Now n counts how many such loops fit, less one for the moves between them: 64 / 8 = 8,
        // so 7. With 108 at 0.5, one step gives (3.5 + 1) / 7 = 0.643.
        n = length / n;
        if (n > 1)
            n -= 1;
    }
    if (n == 0)
        return -1;
    newValue = juce::jlimit (0.0f, 1.0f, (p (108) * static_cast<float> (n) + d) / static_cast<float> (n));
    return 108;
}

int QMXHWItemMapping::touchControl (int controller, float value, float& newValue)
{
    if (p (kTouchActive) == 0.0f)
        return -1;
    const float v = value / 127.0f;
    mTouchEffect = ip (kPadEffect);

    // With this effect held, the pad is a grid of eight cells, four columns by two rows. X changes
    // the column and keeps the row, Y does the reverse: X at 100 with cell 5 current gives 3 + 4 =
    // 7.
    if (ip (kHeldEffect) == mTouchEffect)
    {
        const int h = ip (3263);
        int s = h;
        if (controller == kTouchX)
            s = static_cast<int> (std::floor (value * 0.03125f)) + (h >= 4 ? 4 : 0);
        else if (value < 64.0f && h < 4)
            s = h + 4;
        else if (value >= 64.0f && h >= 4)
            s = h - 4;
        queueInteger (3263, s, kToKernel | kHost);
        queueInteger (3264, 1, kToKernel | kHost);
        switch (mTouchEffect)
        {
            case 0: newValue = static_cast<float> (s) / 7.0f; return 5;
            case 1:
                if (s > 6)
                    return -1;
                // Cells 1 to 6 double from 1/32 up to 1, so cell 3 gives 0.125; cell 0 gives 0.
                newValue = s == 0 ? 0.0f : std::pow (2.0f, static_cast<float> (s - 1)) / 32.0f;
                return 111;
            case 2: newValue = static_cast<float> (std::min (s, 3)) / 3.0f; return kRollerEffect;
            default: return -1;
        }
    }

    switch (mTouchEffect)
    {
        case 0:
            newValue = v;
            return controller == kTouchX ? 3 : 4;
        case 1:
            if (controller == kTouchY)
                mTouchY = 1.0f - v;
            else
                mTouchX = (v < 0.25f ? 0.0f : v > 0.75f ? 1.0f : 0.5f) * 0.4f;
            // X has three columns, 0, 0.2 and 0.4, and the lower half mirrors them: the middle
            // column becomes 0.8. The cap is needed because a contact note stores X unscaled, up
            // to 1.
            newValue = std::min (0.4f, mTouchX);
            if (mTouchY > 0.5f)
                newValue = 1.0f - newValue;
            // An axis not touched yet reads -1: the size stays in range.
            newValue = juce::jlimit (0.0f, 1.0f, newValue);
            return 109;
        case 2:
        {
            newValue = v;
            switch (static_cast<int> (p (kRollerEffect) * 3.0f + 0.5f))
            {
                case 0:
                    if (controller == kTouchX)
                    {
                        // Four zones give 1, 2, 4 and 8: 0.6 falls in zone 2 and gives 4. The cap
                        // keeps v = 1 out of a fifth zone.
                        const int k = std::min (3, static_cast<int> (std::floor (v * 4.0f)));
                        newValue = static_cast<float> (1 << k);
                        return 2572;
                    }
                    newValue = 1.0f - v;
                    return 2573;
                case 1: return controller == kTouchX ? 2541 : 2542;
                case 2: return controller == kTouchX ? 2543 : 2544;
                case 3: return controller == kTouchX ? 2540 : 2539;
                default: return -1;
            }
        }
        default: return -1;
    }
}

//==============================================================================
int QMXHWItemMapping::stepEncoderTarget (int pad, int, bool up, int current)
{
    // The list is rebuilt on each call because the insert entries depend on the effects the pad
    // has now.
    std::vector<int> list (std::begin (kTrackBases), std::end (kTrackBases));
    auto addInsert = [&] (int kindParameter, int entry, int first) {
        const int type = ip (kindParameter + pad) + 22;
        const int count = EffectSlotLayout::fxParameterCount (type);
        if (count < 1)
            return false;
        list.push_back (entry);
        bool continuous = false;
        for (int i = 0; i < count; ++i)
            if (EffectSlotLayout::isFxParameterContinuous (type, i))
            {
                list.push_back (first + i);
                continuous = true;
            }
        // True means the effect has parameters but none continuous, so its entry stands alone in
        // the list.
        return ! continuous;
    };
    const bool insert1WithoutContinuous = addInsert (836, kInsert1Entry, kInsert1First);
    addInsert (852, kInsert2Entry, kInsert2First);

    const auto at = std::find (list.begin(), list.end(), current);
    // The stored target can vanish when an insert's effect changes; stepping then restarts at the
    // first base.
    if (at == list.end())
        return kTrackBases[0];
    // Stepping down skips an insert 1 that has its entry alone and lands on the last track base.
    if (! up && current == kInsert2Entry && insert1WithoutContinuous)
        return kTrackBases[11];
    const auto index = static_cast<size_t> (at - list.begin());
    const size_t size = list.size();
    // Adding size before subtracting keeps the unsigned index from wrapping below zero: from 0 in
    // a list of 12, down leads to 11.
    return list[up ? (index + 1) % size : (index + size - 1) % size];
}

} // namespace KORVANE_TAVIK_LOWBREL

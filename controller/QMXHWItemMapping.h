#pragma once

#include "controller/QMXHWOwner.h"

#include <array>
#include <cstdint>
#include <functional>

namespace KORVANE_TAVIK_LOWBREL
{

/** What the controller's notes and control changes mean to the owning
    instance, with the little gesture state that needs: hold times, double
    presses, the touch pad's axes and the pacing of encoder steps. Side
    actions (toggles and the like) go straight to the owner's queue.
    MIDI thread only. */
class QMXHWItemMapping
{
public:
    static constexpr int kPadNotes = 8;
    static constexpr int kButtonNote = 17;
    static constexpr int kTouchX = 64;
    static constexpr int kTouchY = 65;

    explicit QMXHWItemMapping (QMXHWOwner* owner = nullptr);
    virtual ~QMXHWItemMapping() = default;

    void setOwner (QMXHWOwner* owner) noexcept { mOwner = owner; }
    QMXHWOwner* owner() const noexcept { return mOwner; }
    /** Milliseconds; the system's counter unless a test sets its own. */
    void setClock (std::function<uint32_t()> clock) { mClock = std::move (clock); }

    /** A target id for the owner's handleControllerEvent, or -1. `velocity`
        may be replaced (pads). `isOn`: a note-on message, velocity 0 too. */
    int mapNote (int note, int& velocity, bool isOn);

    /** An engine parameter id with its new value, or -1 (newValue -1 then). */
    int mapControl (int controller, float value, float& newValue);

    /** The next (up) or previous encoder target base of a pad's list. */
    int stepEncoderTarget (int pad, int encoder, bool up, int current);

private:
    float p (int id) const { return mOwner->controllerParameter (id); }
    int ip (int id) const { return static_cast<int> (mOwner->controllerParameter (id)); }
    void queueInteger (int id, int32_t value, int flags);
    void queueFloat (int id, float value, int flags);
    void toggle (int id, int flags);
    uint32_t now() const { return mClock(); }

    int mapButton (int button, bool isOn);
    int mapHoldButtons (int button, bool isOn);
    void touchNote (int note, int velocity, bool isOn);
    int touchControl (int controller, float value, float& newValue);
    int relative (int id, float d, float step, float& newValue);
    int loopPosition (float d, float& newValue);

    QMXHWOwner* mOwner = nullptr;
    std::function<uint32_t()> mClock;

    int mTouchEffect = 0;
    float mTouchY = -1.0f;
    float mTouchX = -1.0f;
    uint32_t mJogPressTime = 0;
    uint32_t mDualPressTime = 0;
    uint32_t mLastPadModePress = 0;
    bool mPadModePressed = false;
    bool mHeld37 = false;
    bool mHeld36 = false;
    std::array<std::array<uint32_t, 3>, 16> mEncoderTimes {};
    std::array<std::array<bool, 3>, 16> mEncoderStepped {};
};

} // namespace KORVANE_TAVIK_LOWBREL

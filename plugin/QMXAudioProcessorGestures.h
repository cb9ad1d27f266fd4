#pragma once

#include "plugin/EngineParameterIds.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** The message-thread side of a parameter change made from the host, the
    controller or the engine: the host's change gesture, the settle test and
    the undo entry. The engine's changed event opens a change, a timer tests
    every 500 ms whether the value still moves and, once it stands, asks the
    engine for the commit; the engine's settled event closes the gesture and
    records one undo step from the value at the start to the settled one.

    Message thread only. */
class QMXParameterGestures : private juce::Timer
{
public:
    /** What the gestures act on; the processor implements it. */
    class Target
    {
    public:
        virtual ~Target() = default;
        virtual float currentValue (int id) = 0;
        /** Host gesture calls; only for ids below 767. */
        virtual void beginHostGesture (int id) = 0;
        virtual void endHostGesture (int id) = 0;
        /** Asks the engine whether the value stands (it answers settled or changed). */
        virtual void commitGesture (int id, float value) = 0;
        virtual bool isUndoPending (int id) = 0;
        virtual void clearUndoPending (int id) = 0;
        /** One undo step from oldValue to newValue. */
        virtual void recordChange (int id, float newValue, float oldValue) = 0;
    };

    static constexpr uint32_t kSettleMs = 500;

    explicit QMXParameterGestures (Target& target);
    ~QMXParameterGestures() override;

    /** A changed event: start value, value, and whether the host's gesture applies. */
    void changed (int id, float start, float value, bool hostGesture, uint32_t nowMs);
    /** A settled event with the value that stands. */
    void settled (int id, float value);
    /** Ends the id's open host gesture (and for the bypasses, those of the
        values they hold). */
    void endGesture (int id);
    /** The settle test of every id whose period has ended by nowMs. */
    void tick (uint32_t nowMs);

    bool isGestureOpen (int id) const noexcept;
    bool isSettling (int id) const noexcept;

private:
    void timerCallback() override;
    void endHostGestureIfOpen (int id);

    Target& mTarget;
    std::vector<float> mStartValues;
    std::vector<float> mLastValues;
    std::vector<uint32_t> mDue;
    std::vector<uint8_t> mGestureOpen;
    std::vector<uint8_t> mHasStart;
    /** Ids whose settle test runs; each at most once. */
    std::vector<int> mSettling;
};

} // namespace KORVANE_TAVIK_LOWBREL

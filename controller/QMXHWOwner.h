#pragma once

#include <cstdint>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

/** What the controller mapper needs of a plug-in instance that may own the
    controller. The processor implements it through its feedback sender;
    tests implement it over a parameter array. */
class QMXHWOwner
{
public:
    virtual ~QMXHWOwner() = default;

    /** MIDI thread (one producer): a ControllerAction for the audio thread.
        False when it was not taken. */
    virtual bool queueControllerAction (int kind, int id, int32_t value, int flags) noexcept = 0;
    virtual float controllerParameter (int id) = 0;
    /** Sets a parameter at once, telling the GUI and the controller feedback. */
    virtual void setControllerParameter (int id, float value) = 0;
    /** While an audio export renders, the controller does nothing. */
    virtual bool isRenderingExport() = 0;
    /** Where a relative step starts: the value, or the automation lane's
        value when the current step holds one. */
    virtual float relativeStart (int id) = 0;
    /** The current pattern's length in steps. */
    virtual int currentPatternLength() = 0;
};

/** ControllerAction kinds and the flag bits of kinds 0 and 1. */
namespace ControllerActions
{
constexpr int kFloat = 0;
constexpr int kInteger = 1;
constexpr int kEvent = 2;
constexpr int kPressure = 3;

constexpr int kNotifyGui = 1;
constexpr int kToKernel = 2;
constexpr int kPostHook = 4;
constexpr int kHost = 8;
constexpr int kRecordAutomation = 16;
constexpr int kAll = 31;

inline bool queueFloat (QMXHWOwner& owner, int id, float value, int flags) noexcept
{
    int32_t word;
    std::memcpy (&word, &value, sizeof (word));
    return owner.queueControllerAction (kFloat, id, word, flags);
}

/** The action queue keeps the word -1 for its free slots: that one value
    travels as a float, which sets the parameter to the same value. */
inline bool queueInteger (QMXHWOwner& owner, int id, int32_t value, int flags) noexcept
{
    if (value == -1)
        return queueFloat (owner, id, -1.0f, flags);
    return owner.queueControllerAction (kInteger, id, value, flags);
}
} // namespace ControllerActions

} // namespace KORVANE_TAVIK_LOWBREL

#include "plugin/QMXParameterHandler.h"

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (std::atomic<float>::is_always_lock_free, "parameter values are read on the audio thread");

QMXParameterHandler::QMXParameterHandler (int instanceNumber)
    : mValues (new std::atomic<float>[kEngineParameterCount])
{
    for (int id = 0; id < kEngineParameterCount; ++id)
        mValues[id].store (defaultValue (id, instanceNumber), std::memory_order_relaxed);
}

QMXParameterHandler::~QMXParameterHandler() = default;

float QMXParameterHandler::defaultValue (int id, int instanceNumber) noexcept
{
    switch (id)
    {
        case ParamFollowHostTransport:
        case ParamFollowHostTempo:
            return 1.0f;
        case ParamInstanceNumber:
            return static_cast<float> (instanceNumber);
        // Transient values that do not start at 0: no queued bank or
        // pattern, and no tempo nudge (a factor of 1).
        case 2557:
        case 2558:
            return -1.0f;
        case 2572:
            return 2.0f;
        case 2574:
        case 3223:
        case 3246:
        case 3254:
            return 1.0f;
        default:
            return 0.0f;
    }
}

void QMXParameterHandler::setValue (int id, float value) noexcept
{
    if (isEngineParameterId (id))
        mValues[id].store (value, std::memory_order_relaxed);
}

float QMXParameterHandler::getValue (int id) const noexcept
{
    return isEngineParameterId (id) ? mValues[id].load (std::memory_order_relaxed) : 0.0f;
}

} // namespace KORVANE_TAVIK_LOWBREL

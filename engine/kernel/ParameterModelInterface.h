#pragma once

#include "engine/util/ParameterTarget.h"

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** What the kernel asks of the processor's parameter model: one parameter
    change as up to four module writes, the display pair of an id, and the
    drum the selected-drum ids address. Audio thread and message thread
    alike: implementations neither lock nor allocate in these. */
class ParameterModelInterface
{
public:
    static constexpr int kMaxTargets = 4;

    virtual ~ParameterModelInterface() = default;

    /** Writes the display pair of id (ignored out of range). */
    virtual void storeValue (int id, float value, int32_t format) noexcept = 0;
    /** Fills targets from index 0 (the rest cleared). displayIndex names the
        target whose module answer is the display value, or is -1 when the
        display was decided here (then value and format are set). */
    virtual void toModuleMessages (int id, float value, ParameterTarget (&targets)[kMaxTargets], int32_t& displayIndex,
                                   float& displayValue, int32_t& displayFormat) noexcept = 0;
    virtual int getSelectedTrack() const noexcept = 0;
    virtual void setSelectedTrack (int track) noexcept = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL

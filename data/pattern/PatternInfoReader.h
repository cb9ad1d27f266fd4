#pragma once

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** What the sequencer, the views and the engine's command interpreter read
    and write of the pattern memory. The declaration order is the slot order
    (the destructor is last).

    Threads: any. The memory takes no lock: the message thread and loader
    threads edit it while the audio thread plays it. Every operation checks
    its indexes, so a reader never leaves the memory whatever it is handed.

    Note the two argument orders: the step fields take (..., step, track),
    the lanes (..., track, step, ...). */
class PatternInfoReader
{
public:
    virtual uint8_t getPatternResolution (int bank, int pattern) const noexcept = 0;
    virtual uint8_t getPatternLength (int bank, int pattern) const noexcept = 0;
    virtual uint8_t getStepRepeat (int bank, int pattern, int step, int track) const noexcept = 0;
    virtual uint8_t getStepPosition (int bank, int pattern, int step, int track) const noexcept = 0;
    virtual uint8_t getStepTrig (int bank, int pattern, int step, int track) const noexcept = 0;
    virtual uint8_t getStepAccent (int bank, int pattern, int step, int track) const noexcept = 0;
    virtual float getPanAutomation (int bank, int pattern, int track, int step, int subStep) const noexcept = 0;
    virtual float getVolumeAutomation (int bank, int pattern, int track, int step, int subStep) const noexcept = 0;
    virtual float getCutoffAutomation (int bank, int pattern, int track, int step, int subStep) const noexcept = 0;
    virtual float getResonanceAutomation (int bank, int pattern, int track, int step, int subStep) const noexcept = 0;
    virtual float getAux1SendAutomation (int bank, int pattern, int track, int step, int subStep) const noexcept = 0;
    virtual float getAux2SendAutomation (int bank, int pattern, int track, int step, int subStep) const noexcept = 0;
    virtual float getParamAutomationValue (int paramIndex, int bank, int pattern, int track, int step,
                                           int subStep) const noexcept = 0;
    virtual void setParamAutomationValue (int paramIndex, int bank, int pattern, int track, int step, int subStep,
                                          float value) noexcept = 0;
    virtual uint8_t getChainLength() const noexcept = 0;
    virtual void setChainLength (int length) noexcept = 0;
    virtual uint8_t getChainEntry (int place) const noexcept = 0;
    virtual void setChainEntry (int place, int patternNumber) noexcept = 0;
    virtual bool isPatternEmpty (int bank, int pattern) const noexcept = 0;

    virtual ~PatternInfoReader() = default;
};

} // namespace KORVANE_TAVIK_LOWBREL

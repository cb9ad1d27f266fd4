#pragma once

#include "engine/kernel/KernelHostHooks.h"

namespace KORVANE_TAVIK_LOWBREL
{

class AudioProcessorInterface;

/** The controller's edit-prompt state machine. Its prompts arrive with the
    controller protocol; until then a block runs it without effect. */
class QMXHWEditState : public ControllerEditStateInterface
{
public:
    explicit QMXHWEditState (AudioProcessorInterface& processor);
    ~QMXHWEditState() override;

    /** Audio thread, at the start of every engine block. */
    void process() override;

    /** Notes controller activity. */
    void touch() noexcept { ++mTouches; }

private:
    AudioProcessorInterface& mProcessor;
    unsigned mTouches = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL

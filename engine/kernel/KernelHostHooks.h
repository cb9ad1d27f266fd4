#pragma once

namespace KORVANE_TAVIK_LOWBREL
{

/** What the kernel calls on the processor that owns it. The per-block hooks
    run on the audio thread inside a render; the rate reload runs on the thread
    that changes the rate, before the rate is applied. */
class KernelHostHooks
{
public:
    virtual ~KernelHostHooks() = default;

    /** The engine rate is about to change: rebuild the project for it. */
    virtual void reloadStateForSampleRate() = 0;

    /** Once per engine block, before the block renders. */
    virtual void serviceController() = 0;
    virtual void runMidiClockOutput() = 0;

    /** On each sequencer beat. */
    virtual void requestControllerBeatBlink() = 0;
};

/** The controller's edit-prompt state machine, run at the start of every
    engine block on the audio thread. */
class ControllerEditStateInterface
{
public:
    virtual ~ControllerEditStateInterface() = default;
    virtual void process() = 0;

    // The parameter application's prompts (audio thread); an edit state
    // without them ignores them.
    /** 0 off, 1 erase, 2 copy. */
    virtual void setCopyEraseMode (int) {}
    /** The pattern length being edited, in steps. */
    virtual void showPatternLength (int) {}
    /** Non-zero: the current pattern's length is shown for editing. */
    virtual void showCurrentPatternLength (int) {}
};

} // namespace KORVANE_TAVIK_LOWBREL

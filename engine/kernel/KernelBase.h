#pragma once

#include "engine/kernel/KernelMessenger.h"

namespace KORVANE_TAVIK_LOWBREL
{

class KernelGlobals;

/** The generic engine: programs, voices, command FIFO and interpreter. */
class KernelBase : public KernelMessenger
{
public:
    KernelBase();
    ~KernelBase() override;

    /** Returns the engine to its state after initialise. */
    virtual void reset();

    /** One-time set-up, before the first block. */
    virtual bool initialise();

    /** 0 accepts the command word. */
    virtual int vetoCommand (uint32_t word);

    /** -1: not handled. */
    virtual int handleProductCommand (uint32_t word);

    virtual int bindPrograms() = 0;
    virtual void resetUnits() = 0;

    KernelGlobals* globals() const noexcept { return mGlobals; }

protected:
    KernelGlobals* mGlobals = nullptr;
};

} // namespace KORVANE_TAVIK_LOWBREL

#pragma once

#include "modules/context/ModuleEvents.h"

#include <cstddef>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** Messaging root of the kernel: the outgoing box toward the GUI, which the
    modules post into as well (allocOutgoingMessage, a record of up to 132
    bytes or null). */
class KernelMessenger : public ModuleEventOutbox
{
public:
    ~KernelMessenger() override = default;

    /** Copies the box into the engine-to-GUI ring. */
    virtual void flushOutgoingMessages() = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL

#pragma once

#include <cstddef>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** Messaging root of the kernel: the outgoing box toward the GUI. */
class KernelMessenger
{
public:
    virtual ~KernelMessenger() = default;

    /** A record of the outgoing box for a message of up to 132 bytes, or null. */
    virtual uint32_t* allocOutgoingMessage (size_t bytes) = 0;

    /** Copies the box into the engine-to-GUI ring. */
    virtual void flushOutgoingMessages() = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL

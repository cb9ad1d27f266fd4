#pragma once

#include <cstddef>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** Where a module posts an event for the views: the kernel's outgoing box,
    which goes to the engine-to-GUI ring at the end of the block. Audio
    thread only; neither call allocates, locks or waits. */
class ModuleEventOutbox
{
public:
    virtual ~ModuleEventOutbox() = default;

    /** A cleared record (33 words) for an event of up to 132 bytes, or null
        when the box is full for this block: the caller drops its event. */
    virtual uint32_t* allocOutgoingMessage (size_t bytes) = 0;
};

/** Module events are sub-coded engine-to-GUI events: byte 0 of the event
    word is this type, byte 1 the sub-code. */
constexpr uint32_t kModuleEventType = 0x53;

/** The address of a module in its events: its type, instance, level and
    owner (0 the kit, 1..16 a track), as
    ((type << 4 | instance) << 4 | level) << 8 | owner. */
constexpr uint32_t moduleEventAddress (int type, int instance, int level, int owner) noexcept
{
    return ((((static_cast<uint32_t> (type) & 0xffu) << 4 | (static_cast<uint32_t> (instance) & 0xfu)) << 4
             | (static_cast<uint32_t> (level) & 0xfu)) << 8)
         | (static_cast<uint32_t> (owner) & 0xffu);
}

/** An LFO's output value, for the LFO's panel.
    word 0: 16, the bytes of the record (the outgoing box's form);
    word 1: the event word, type 0x53, sub-code 47, bytes 2 and 3 zero;
    word 2: the LFO's module address (moduleEventAddress);
    word 3: the output value x 16256, truncated (int32).
    A view reads words 1-3 (its words 0-2): the sub-code tells the event
    from every other, the address one LFO of one track from the others. */
namespace LfoValueEvent
{
    constexpr int subCode = 47;
    constexpr int bytes = 16;
    constexpr uint32_t eventWord = kModuleEventType | static_cast<uint32_t> (subCode) << 8;
    constexpr int eventWordIndex = 1;
    constexpr int addressWordIndex = 2;
    constexpr int valueWordIndex = 3;
    constexpr float valueScale = 16256.0f;
} // namespace LfoValueEvent

} // namespace KORVANE_TAVIK_LOWBREL

#pragma once

#include "vocabulary/StoredWords.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** A patch cable of a program's generator graph: two 32-bit words.

    word 0: bits 0-2 source port kind (PortKind of the source output), bit 3
    enabled, bits 4-10 source slot, 11-14 source output, 15-16 polarity
    (0 unipolar, 1 bipolar, 2 inverted, 3 treated as 0), 17-23 destination
    slot, 24-27 destination input, 28-31 source sub-index.
    word 1: bits 0-15 amount (signed, full scale 16256), 16-31 second value.

    A cable's identity is (source slot, source output, source sub-index,
    destination slot, destination input); its key orders the program's list
    so that each destination's cables lie together, grouped by input. */
struct Connection
{
    uint32_t routing;
    uint32_t amountAndValue;
};

static_assert (sizeof (Connection) == 8, "a cable record is 8 bytes");
static_assert (offsetof (Connection, routing) == 0, "cable record layout");
static_assert (offsetof (Connection, amountAndValue) == 4, "cable record layout");
static_assert (std::is_trivially_copyable_v<Connection>, "cable records are copied as bytes");

enum class ConnectionPolarity : uint8_t
{
    Unipolar = 0,
    Bipolar = 1,
    Inverted = 2
};

/** Words of one cable in the stored form (a program's Connections chunk). */
constexpr int kStoredConnectionWords = 8;

namespace ConnectionBits
{
    struct Field
    {
        int shift;
        int width;
        constexpr uint32_t mask() const noexcept { return ((1u << width) - 1u) << shift; }
        constexpr uint32_t maxValue() const noexcept { return (1u << width) - 1u; }
    };

    constexpr Field PortKind { 0, 3 };
    constexpr Field Enabled { 3, 1 };
    constexpr Field SourceSlot { 4, 7 };
    constexpr Field SourcePort { 11, 4 };
    constexpr Field Polarity { 15, 2 };
    constexpr Field DestSlot { 17, 7 };
    constexpr Field DestInput { 24, 4 };
    constexpr Field SubIndex { 28, 4 };
}

constexpr uint32_t connectionField (const Connection& c, ConnectionBits::Field field) noexcept
{
    return (c.routing & field.mask()) >> field.shift;
}

constexpr void setConnectionField (Connection& c, ConnectionBits::Field field, uint32_t value) noexcept
{
    c.routing = (c.routing & ~field.mask()) | ((value << field.shift) & field.mask());
}

// Field accessors.
constexpr int connectionLowField (const Connection& c) noexcept { return static_cast<int> (connectionField (c, ConnectionBits::PortKind)); }
constexpr int connectionEnabled (const Connection& c) noexcept { return static_cast<int> (connectionField (c, ConnectionBits::Enabled)); }
constexpr int connectionSourceSlot (const Connection& c) noexcept { return static_cast<int> (connectionField (c, ConnectionBits::SourceSlot)); }
constexpr int connectionSourcePort (const Connection& c) noexcept { return static_cast<int> (connectionField (c, ConnectionBits::SourcePort)); }
constexpr int connectionMode (const Connection& c) noexcept { return static_cast<int> (connectionField (c, ConnectionBits::Polarity)); }
constexpr int connectionDestSlot (const Connection& c) noexcept { return static_cast<int> (connectionField (c, ConnectionBits::DestSlot)); }
constexpr int connectionDestInput (const Connection& c) noexcept { return static_cast<int> (connectionField (c, ConnectionBits::DestInput)); }
constexpr int connectionSubIndex (const Connection& c) noexcept { return static_cast<int> (connectionField (c, ConnectionBits::SubIndex)); }

constexpr int16_t connectionAmount (const Connection& c) noexcept
{
    return static_cast<int16_t> (static_cast<uint16_t> (c.amountAndValue & 0xffffu));
}

constexpr uint16_t connectionValue (const Connection& c) noexcept
{
    return static_cast<uint16_t> (c.amountAndValue >> 16);
}

/** The amount as an engine value: raw / 16256. */
constexpr float connectionAmountValue (const Connection& c) noexcept
{
    return static_cast<float> (connectionAmount (c)) / 16256.0f;
}

// Field setters; a value wider than its field is cut to the field.
constexpr void setConnectionLowField (Connection& c, int kind) noexcept { setConnectionField (c, ConnectionBits::PortKind, static_cast<uint32_t> (kind)); }
constexpr void setConnectionEnabled (Connection& c, int enabled) noexcept { setConnectionField (c, ConnectionBits::Enabled, enabled != 0 ? 1u : 0u); }
constexpr void setConnectionSourceSlot (Connection& c, int slot) noexcept { setConnectionField (c, ConnectionBits::SourceSlot, static_cast<uint32_t> (slot)); }
constexpr void setConnectionSourcePort (Connection& c, int port) noexcept { setConnectionField (c, ConnectionBits::SourcePort, static_cast<uint32_t> (port)); }
constexpr void setConnectionMode (Connection& c, int polarity) noexcept { setConnectionField (c, ConnectionBits::Polarity, static_cast<uint32_t> (polarity)); }
constexpr void setConnectionDestSlot (Connection& c, int slot) noexcept { setConnectionField (c, ConnectionBits::DestSlot, static_cast<uint32_t> (slot)); }
constexpr void setConnectionDestInput (Connection& c, int input) noexcept { setConnectionField (c, ConnectionBits::DestInput, static_cast<uint32_t> (input)); }
constexpr void setConnectionSubIndex (Connection& c, int subIndex) noexcept { setConnectionField (c, ConnectionBits::SubIndex, static_cast<uint32_t> (subIndex)); }

constexpr void setConnectionAmount (Connection& c, int amount) noexcept
{
    c.amountAndValue = (c.amountAndValue & 0xffff0000u) | (static_cast<uint32_t> (amount) & 0xffffu);
}

constexpr void setConnectionValue (Connection& c, int value) noexcept
{
    c.amountAndValue = (c.amountAndValue & 0x0000ffffu) | ((static_cast<uint32_t> (value) & 0xffffu) << 16);
}

/** Packs every field of a cable. */
constexpr void makeConnection (Connection& c, int portKind, int srcSlot, int srcPort, int srcSubIndex, int dstSlot,
                               int dstInput, int amount, int value, int polarity, int enabled) noexcept
{
    c = Connection {};
    setConnectionLowField (c, portKind);
    setConnectionEnabled (c, enabled);
    setConnectionSourceSlot (c, srcSlot);
    setConnectionSourcePort (c, srcPort);
    setConnectionMode (c, polarity);
    setConnectionDestSlot (c, dstSlot);
    setConnectionDestInput (c, dstInput);
    setConnectionSubIndex (c, srcSubIndex);
    setConnectionAmount (c, amount);
    setConnectionValue (c, value);
}

/** The sort and search key of a cable identity. */
constexpr uint32_t connectionKeyOf (int srcSlot, int srcPort, int srcSubIndex, int dstSlot, int dstInput) noexcept
{
    return (static_cast<uint32_t> (dstSlot) << 20) | (static_cast<uint32_t> (dstInput) << 16)
         | (static_cast<uint32_t> (srcSubIndex) << 12) | (static_cast<uint32_t> (srcSlot) << 4)
         | static_cast<uint32_t> (srcPort);
}

constexpr uint32_t connectionKey (const Connection& c) noexcept
{
    return connectionKeyOf (connectionSourceSlot (c), connectionSourcePort (c), connectionSubIndex (c),
                            connectionDestSlot (c), connectionDestInput (c));
}

inline uint32_t connectionKeyOf (const Connection* c) noexcept { return connectionKey (*c); }

//==============================================================================
// The stored form: eight 16-bit words per cable, slots as (level, type,
// instance).

/** Reads the stored cable at wordIndex. False, with `out` unchanged, when the
    words do not hold all eight, when either end names no module slot, or
    when a field does not fit its bits (a damaged chunk). */
bool decodeConnection (Connection& out, StoredWords words, size_t wordIndex) noexcept;

/** Writes the cable's eight stored words at wordIndex. False, writing
    nothing, when they would not fit in wordCount or a slot is out of range. */
bool encodeConnection (const Connection& c, int16_t* words, size_t wordCount, size_t wordIndex) noexcept;

/** Writes `count` cables back to back from word 0, leaving out any that do
    not encode and stopping when wordCount is full; returns how many it wrote. */
int encodeConnections (const Connection* records, int count, int16_t* words, size_t wordCount) noexcept;

/** Reads up to `count` stored cables from wordIndex, skips those that do not
    decode, and packs the rest at the front of `out`, never more than
    outCapacity. Returns how many it kept. */
int decodeConnections (StoredWords words, int count, size_t wordIndex, Connection* out, int outCapacity) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL

#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** One module write that the parameter model makes of a parameter change:
    seven 16-bit fields. Kind 0 writes `raw` into parameter `parameter` of
    the module in `slot` of `owner` (0 kit, t + 1 track program t); kind 1
    sets the amount of the cable from (slot, parameter) to (slot2,
    parameter2). A cleared target has kind 0 and every other field -1. */
struct ParameterTarget
{
    uint16_t kindField;     // low byte: the kind
    int16_t fields[6];      // owner, raw, slot, parameter, slot2, parameter2

    void clear() noexcept
    {
        kindField = 0;
        for (auto& f : fields)
            f = -1;
    }

    /** Kind 0 is also the kind of a module write, so the kind alone cannot
        tell a cleared target from a write: empty means kind 0 naming no
        slot. */
    bool isEmpty() const noexcept { return kind() == 0 && slot() < 0; }

    int kind() const noexcept { return kindField & 0xff; }
    int owner() const noexcept { return fields[0]; }
    int raw() const noexcept { return fields[1]; }
    int slot() const noexcept { return fields[2]; }
    int parameter() const noexcept { return fields[3]; }
    int slot2() const noexcept { return fields[4]; }
    int parameter2() const noexcept { return fields[5]; }
};

static_assert (sizeof (ParameterTarget) == 14, "seven 16-bit fields");
static_assert (offsetof (ParameterTarget, fields) == 2, "the kind comes first");
static_assert (std::is_trivially_copyable_v<ParameterTarget>, "targets are plain data");

/** An integer and a float, in that order. */
struct ValuePair
{
    int32_t intValue;
    float floatValue;

    void init (int32_t i, float f) noexcept
    {
        intValue = i;
        floatValue = f;
    }
};

static_assert (sizeof (ValuePair) == 8 && offsetof (ValuePair, floatValue) == 4, "int32 then float");

} // namespace KORVANE_TAVIK_LOWBREL

#pragma once

namespace KORVANE_TAVIK_LOWBREL
{

// Display names of module slots, parameters and ports, as the editors, the
// parameter model and the diagnostics show them. Every lookup answers ""
// for an index it has no name for, including any index out of range.

/** Name of slot 0..76 ("Oscillator 1", "Effect 2", ...). */
const char* getModuleSlotName (int slot) noexcept;

/** Name of parameter id 3..length-1 of a type with a name row (every type
    with a record but Effect, Connections and FloatingCoords). */
const char* getModuleParameterName (int type, int parameterId) noexcept;

/** Name of output port `port` of the type. */
const char* getModuleOutputName (int type, int port) noexcept;

/** Name of input port `port` of the type. */
const char* getModuleInputName (int type, int port) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL

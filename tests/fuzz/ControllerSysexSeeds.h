#pragma once

#include <cstdint>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{
/** Starting inputs for the controller message fuzzing: well-formed frames of
    every payload size, identity replies, and cut or stretched copies. */
std::vector<std::vector<uint8_t>> controllerSysexSeeds();
} // namespace KORVANE_TAVIK_LOWBREL

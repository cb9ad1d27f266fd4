#pragma once

#include <cstdint>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{
/** Starting inputs for the project-bundle fuzzing: whole bundles of sample
    and physical-model projects with and without an image, names that lead
    out of the project, two projects, another edition, the generic bundle. */
std::vector<std::vector<uint8_t>> projectBundleSeeds();
} // namespace KORVANE_TAVIK_LOWBREL

#pragma once

#include "engine/testing/TestProject.h"
#include "tests/support/SignalMeasures.h"

#include "vocabulary/ModuleChunkHeader.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "data/chunks/ModuleChunkWords.h"
#include "vocabulary/ModuleRegistry.h"
#include "data/program/ProgramPayload.h"
#include "data/program/QMXProgramPreset.h"
#include "data/project/QMXProjectPreset.h"
#include "engine/commands/AudioKernelProxy.h"
#include "engine/kernel/QMXProgram.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/generators/Envelope.h"
#include "modules/generators/Keyboard.h"
#include "modules/generators/Oscillator.h"
#include "modules/generators/Vca.h"
#include "vocabulary/Connection.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleSlot.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL::test
{

// The loading helpers (the analog program, slot images, the ring-1 pushes)
// live with the engine's test hooks; the measurements stay here.

/** Frequency from the rising zero crossings (interpolated) after `skip`. */

inline double rms (const std::vector<float>& x, size_t from = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += static_cast<double> (x[i]) * static_cast<double> (x[i]);
    return x.size() > from ? std::sqrt (sum / static_cast<double> (x.size() - from)) : 0.0;
}

} // namespace KORVANE_TAVIK_LOWBREL::test

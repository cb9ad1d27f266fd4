#pragma once

#include <functional>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPresetChunkManager;
class QMXSoftwareKernel;

/** Sends the working copy to the engine over ring 1 the way a project load
    does: the kit-level chunks, then each track's program through the track
    load protocol (begin-load, wait for the loaded event, module data,
    end-load, wait for the ready event). `renderBlock` runs one engine block;
    the caller makes sure the audio thread renders nothing meanwhile. Events
    popped while waiting are dropped. False when the engine did not take a
    step. */
bool loadWorkingCopyIntoEngine (QMXSoftwareKernel& kernel, QMXPresetChunkManager& workingCopy,
                                const std::function<void()>& renderBlock);

} // namespace KORVANE_TAVIK_LOWBREL
